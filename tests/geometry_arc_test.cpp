// Elliptical arcs: the pieces, the centre and the exact end point, checked by
// sampling the appended cubics against the circle or ellipse they must follow.
#include <cmath>
#include <vector>

#include "geometry_test_support.h"

using geomtest::Dump;

namespace {

struct Pt {
  double x, y;
};

// Points of every cubic piece of g at t = 0, 1/4, ... 1 (the start of each
// piece is the item before its three items).
std::vector<Pt> SampleCubics(GeometryObject* g) {
  std::vector<Pt> out;
  uint32_t n = g->Ops->GetPathItemCount(g);
  for (uint32_t i = 1; i + 2 < n + 0; ++i) {
    const PathItem* a = g->Ops->GetPathItemAt(i, g);
    if (a->kind != PATH_CUBIC) continue;
    const PathItem* p0 = g->Ops->GetPathItemAt(i - 1, g);
    const PathItem* b = g->Ops->GetPathItemAt(i + 1, g);
    const PathItem* c = g->Ops->GetPathItemAt(i + 2, g);
    for (int k = 0; k <= 4; ++k) {
      double t = k / 4.0, u = 1 - t;
      out.push_back({u * u * u * p0->x + 3 * u * u * t * a->x + 3 * u * t * t * b->x + t * t * t * c->x,
                     u * u * u * p0->y + 3 * u * u * t * a->y + 3 * u * t * t * b->y + t * t * t * c->y});
    }
    i += 2;
  }
  return out;
}

double MaxRadiusError(const std::vector<Pt>& pts, Pt centre, double r) {
  double worst = 0;
  for (Pt p : pts) worst = std::fmax(worst, std::fabs(std::hypot(p.x - centre.x, p.y - centre.y) - r));
  return worst;
}

// Signed angle swept by the samples around the centre, in degrees
// (counterclockwise on the page positive: y points down).
double Swept(const std::vector<Pt>& pts, Pt c) {
  double total = 0;
  for (size_t i = 1; i < pts.size(); ++i) {
    double a0 = std::atan2(-(pts[i - 1].y - c.y), pts[i - 1].x - c.x);
    double a1 = std::atan2(-(pts[i].y - c.y), pts[i].x - c.x);
    double d = a1 - a0;
    while (d > M_PI) d -= 2 * M_PI;
    while (d < -M_PI) d += 2 * M_PI;
    total += d;
  }
  return total * 180 / M_PI;
}

class GeometryArcTest : public geomtest::GeometryTest {
 protected:
  GeometryObject* Arc(const char* text) {
    GeometryObject* g = CreatePathGeometry(ctx);
    EXPECT_EQ(ParseAbbreviatedGeometry(text, g, ctx), 1) << text;
    return g;
  }
};

struct QuarterCase {
  uint8_t sweep;
  Pt centre;
  double swept;
};

TEST_F(GeometryArcTest, QuarterCircleIsThreeCubicItemsEndingExactly) {
  const QuarterCase cases[] = {{0, {10, 0}, 90}, {1, {0, 10}, -90}};
  for (const QuarterCase& c : cases) {
    GeometryObject* g = CreatePathGeometry(ctx);
    const char* text = c.sweep ? "M 0 0 A 10 10 0 0 1 10 10" : "M 0 0 A 10 10 0 0 0 10 10";
    ASSERT_EQ(ParseAbbreviatedGeometry(text, g, ctx), 1);
    ASSERT_EQ(g->Ops->GetPathItemCount(g), 4u) << Dump(g);
    for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(g->Ops->GetPathItemAt(i, g)->kind, PATH_CUBIC);
    const PathItem* end = g->Ops->GetLastPathItem(g);
    EXPECT_EQ(end->x, 10.0f);
    EXPECT_EQ(end->y, 10.0f);
    std::vector<Pt> s = SampleCubics(g);
    EXPECT_LT(MaxRadiusError(s, c.centre, 10), 0.01) << "sweep " << int(c.sweep) << ": " << Dump(g);
    EXPECT_NEAR(Swept(s, c.centre), c.swept, 0.01);
    DestroyGeometry(g, ctx);
  }
}

TEST_F(GeometryArcTest, SmallRadiiAreScaledToReachTheEndPoint) {
  GeometryObject* g = Arc("M 0 0 A 5 5 0 0 1 20 0");
  std::vector<Pt> s = SampleCubics(g);
  ASSERT_FALSE(s.empty());
  EXPECT_LT(MaxRadiusError(s, {10, 0}, 10), 0.01) << Dump(g);
  EXPECT_NEAR(std::fabs(Swept(s, {10, 0})), 180, 0.01);
  EXPECT_EQ(g->Ops->GetLastPathItem(g)->x, 20.0f);
  DestroyGeometry(g, ctx);
}

// The two flag pairs that share a centre trace the whole circle together;
// flipping only the sweep reflects the centre through the chord's midpoint.
TEST_F(GeometryArcTest, FlagsChooseTheCentre) {
  const Pt upper = {5, 8.660254}, lower = {5, -8.660254};
  struct FlagCase {
    const char* text;
    Pt centre;
    double swept;
  } cases[] = {
      {"M 0 0 A 10 10 0 1 0 10 0", upper, 300},
      {"M 0 0 A 10 10 0 0 1 10 0", upper, -60},
      {"M 0 0 A 10 10 0 0 0 10 0", lower, 60},
      {"M 0 0 A 10 10 0 1 1 10 0", lower, -300},
  };
  for (const FlagCase& c : cases) {
    GeometryObject* g = Arc(c.text);
    std::vector<Pt> s = SampleCubics(g);
    EXPECT_LT(MaxRadiusError(s, c.centre, 10), 0.02) << c.text << " " << Dump(g);
    EXPECT_NEAR(Swept(s, c.centre), c.swept, 0.05) << c.text;
    EXPECT_EQ(g->Ops->GetLastPathItem(g)->x, 10.0f) << c.text;
    EXPECT_EQ(g->Ops->GetLastPathItem(g)->y, 0.0f) << c.text;
    DestroyGeometry(g, ctx);
  }
}

TEST_F(GeometryArcTest, DegenerateArcsAreLines) {
  struct LineCase {
    const char* text;
    const char* items;
    const char* why;
  } cases[] = {
      {"M 1 1 A 0 5 0 0 0 5 5", "M 1 1|L 5 5", "rx = 0"},
      {"M 1 1 A 5 0 0 0 0 5 5", "M 1 1|L 5 5", "ry = 0"},
  };
  for (const LineCase& c : cases) {
    GeometryObject* g = Arc(c.text);
    EXPECT_EQ(Dump(g), c.items) << c.why;
    DestroyGeometry(g, ctx);
  }
  GeometryObject* g = CreatePathGeometry(ctx);
  EXPECT_EQ(AppendEllipticalArc(0, 0, 5, 5, 0, 0, 0, 1, g, ctx), 0) << "no current point";
  ASSERT_EQ(AppendMoveTo(3, 4, g, ctx), 1);
  EXPECT_EQ(AppendEllipticalArc(3, 4, 5, 5, 0, 0, 0, 1, g, ctx), 1);
  EXPECT_EQ(Dump(g), "M 3 4|L 3 4") << "end point equal to the current point";
  DestroyGeometry(g, ctx);
}

TEST_F(GeometryArcTest, ArcOf350DegreesSplitsAtQuarters) {
  // From 5 degrees to 355 degrees (counterclockwise on the page) around (0, 0).
  double a0 = 5 * M_PI / 180, a1 = 355 * M_PI / 180;
  GeometryObject* g = CreatePathGeometry(ctx);
  ASSERT_EQ(AppendMoveTo(float(100 * std::cos(a0)), float(-100 * std::sin(a0)), g, ctx), 1);
  float ex = float(100 * std::cos(a1)), ey = float(-100 * std::sin(a1));
  ASSERT_EQ(AppendEllipticalArc(ex, ey, 100, 100, 0, 1, 0, 1, g, ctx), 1);
  uint32_t n = g->Ops->GetPathItemCount(g);
  EXPECT_TRUE(n == 1 + 12 || n == 1 + 15) << Dump(g);
  EXPECT_EQ(g->Ops->GetLastPathItem(g)->x, ex);
  EXPECT_EQ(g->Ops->GetLastPathItem(g)->y, ey);
  std::vector<Pt> s = SampleCubics(g);
  EXPECT_LT(MaxRadiusError(s, {0, 0}, 100), 0.05);
  EXPECT_NEAR(Swept(s, {0, 0}), 350, 0.05);
  DestroyGeometry(g, ctx);
}

// The final piece from 90 to 90.5 degrees would start less than one unit from
// the end point: it is left out and a line reaches the exact end point.
TEST_F(GeometryArcTest, ShortFinalPieceBecomesALineToTheEndPoint) {
  double a0 = 10 * M_PI / 180, a1 = 90.5 * M_PI / 180;
  GeometryObject* g = CreatePathGeometry(ctx);
  ASSERT_EQ(AppendMoveTo(float(10 * std::cos(a0)), float(-10 * std::sin(a0)), g, ctx), 1);
  float ex = float(10 * std::cos(a1)), ey = float(-10 * std::sin(a1));
  ASSERT_EQ(AppendEllipticalArc(ex, ey, 10, 10, 0, 0, 0, 1, g, ctx), 1);
  ASSERT_EQ(g->Ops->GetPathItemCount(g), 5u) << Dump(g);
  const PathItem* last = g->Ops->GetLastPathItem(g);
  EXPECT_EQ(last->kind, PATH_LINE);
  EXPECT_EQ(last->x, ex);
  EXPECT_EQ(last->y, ey);
  const PathItem* piece_end = g->Ops->GetPathItemBack(1, g);
  EXPECT_NEAR(piece_end->x, 0.0, 1e-4);
  EXPECT_NEAR(piece_end->y, -10.0, 1e-4);
  DestroyGeometry(g, ctx);
}

// Under a transform the arc is solved in the geometry's own coordinates and
// still ends exactly at the transformed end point.
TEST_F(GeometryArcTest, TransformedArcEndsAtTheTransformedEndPoint) {
  GeometryObject* g = CreatePathGeometry(ctx);
  g->Transform = {0.0f, 2.0f, -2.0f, 0.0f, 100.0f, 50.0f};  // rotate 90, scale 2
  ASSERT_EQ(ParseAbbreviatedGeometry("M 0 0 A 10 10 0 0 0 10 10 a 10 10 0 0 0 -10 -10", g, ctx), 1);
  const PathItem* mid = g->Ops->GetPathItemAt(3, g);
  FloatPoint e = TransformPoint(&g->Transform, 10, 10);
  EXPECT_EQ(mid->x, e.x);
  EXPECT_EQ(mid->y, e.y);
  const PathItem* last = g->Ops->GetLastPathItem(g);
  EXPECT_EQ(last->x, 100.0f);
  EXPECT_EQ(last->y, 50.0f);
  // The centre (10, 0) maps to (100, 70); the device radius is 20.
  std::vector<Pt> s = SampleCubics(g);
  std::vector<Pt> first(s.begin(), s.begin() + 5);
  EXPECT_LT(MaxRadiusError(first, {100, 70}, 20), 0.02) << Dump(g);
  DestroyGeometry(g, ctx);
}

TEST_F(GeometryArcTest, SingularTransformGivesALine) {
  GeometryObject* g = CreatePathGeometry(ctx);
  g->Transform = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  ASSERT_EQ(ParseAbbreviatedGeometry("M 0 0 A 10 10 0 0 0 10 10 a 5 5 0 0 0 5 5", g, ctx), 1);
  EXPECT_EQ(Dump(g), "M 0 0|L 10 0|L 15 0");
  DestroyGeometry(g, ctx);
  // A transform with a NaN has no usable inverse either.
  g = CreatePathGeometry(ctx);
  g->Transform = {1.0f, 0.0f, 0.0f, 1.0f, NAN, 0.0f};
  ASSERT_EQ(ParseAbbreviatedGeometry("M 0 0 A 10 10 0 0 0 10 10", g, ctx), 1);
  EXPECT_EQ(g->Ops->GetPathItemCount(g), 2u);
  EXPECT_EQ(g->Ops->GetLastPathItem(g)->kind, PATH_LINE);
  DestroyGeometry(g, ctx);
}

// The centre offset squares the rotated half chord before multiplying it by
// the squared radii (rx^2 * (y1 * y1), not (rx^2 * y1) * y1). Along the 45
// degree axis with the radius at the rounded half chord, that rounding moves
// the start angle across 180 degrees and so decides where the quarters split:
// a short first piece up to 180, two quarters, and the line that reaches the
// end point once the final piece is left out.
TEST_F(GeometryArcTest, CentreOffsetSquaresTheHalfChordFirst) {
  const float r = float(std::sqrt(40.5));  // half the chord from (0, 0) to (9, 9)
  GeometryObject* g = CreatePathGeometry(ctx);
  ASSERT_EQ(AppendMoveTo(0, 0, g, ctx), 1);
  ASSERT_EQ(AppendEllipticalArc(9, 9, r, r, 45, 1, 0, 1, g, ctx), 1);
  ASSERT_EQ(g->Ops->GetPathItemCount(g), 11u) << Dump(g);
  const PathItem* first_end = g->Ops->GetPathItemAt(3, g);
  EXPECT_LT(std::fabs(first_end->x) + std::fabs(first_end->y), 0.01) << Dump(g);
  EXPECT_EQ(g->Ops->GetLastPathItem(g)->kind, PATH_LINE);
  std::vector<Pt> s = SampleCubics(g);
  EXPECT_LT(MaxRadiusError(s, {4.5, 4.5}, r), 0.01) << Dump(g);
  DestroyGeometry(g, ctx);
}

// A transform whose determinant overflows single precision has no usable
// inverse (it would come back as zeros and put the arc's start at the
// origin): the arc stays between its two end points instead of swinging
// round the wrong centre.
TEST_F(GeometryArcTest, OverflowingDeterminantKeepsTheArcAtItsEnds) {
  GeometryObject* g = CreatePathGeometry(ctx);
  g->Transform = {1e20f, 0.0f, 0.0f, 1e20f, -1e20f, -1e20f};  // (1, 1) -> (0, 0)
  ASSERT_EQ(ParseAbbreviatedGeometry("M 1 1 A 1 1 0 0 0 2 2", g, ctx), 1);
  // The true arc is a quarter circle from (0, 0) to (1e20, 1e20).
  uint32_t n = g->Ops->GetPathItemCount(g);
  for (uint32_t i = 0; i < n; ++i) {
    const PathItem* item = g->Ops->GetPathItemAt(i, g);
    EXPECT_TRUE(item->x >= 0.0f && item->x <= 1e20f && item->y >= 0.0f && item->y <= 1e20f)
        << Dump(g);
  }
  EXPECT_EQ(g->Ops->GetLastPathItem(g)->x, 1e20f);
  EXPECT_EQ(g->Ops->GetLastPathItem(g)->y, 1e20f);
  DestroyGeometry(g, ctx);
}

TEST_F(GeometryArcTest, EllipseWithRotationFollowsTheEllipse) {
  // Rotated 30 degrees, radii 20 and 10, from one end of the major axis to
  // the other through the large arc.
  double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  Pt centre = {50, 50};
  GeometryObject* g = CreatePathGeometry(ctx);
  ASSERT_EQ(AppendMoveTo(float(centre.x - 20 * c), float(centre.y - 20 * s), g, ctx), 1);
  ASSERT_EQ(AppendEllipticalArc(float(centre.x + 20 * c), float(centre.y + 20 * s), 20, 10, 30, 0, 1, 1, g, ctx), 1);
  std::vector<Pt> pts = SampleCubics(g);
  ASSERT_FALSE(pts.empty());
  for (Pt p : pts) {
    double dx = p.x - centre.x, dy = p.y - centre.y;
    double u = dx * c + dy * s, v = -dx * s + dy * c;  // into the ellipse frame
    EXPECT_NEAR(u * u / 400 + v * v / 100, 1.0, 0.01) << Dump(g);
  }
  DestroyGeometry(g, ctx);
}

}  // namespace
