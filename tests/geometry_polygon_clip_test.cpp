// The polygon clippers against a rectangle: exact outputs of the cases that
// fix the corner walk, and random polygons checked by an independent winding
// number computation at sample points inside the rectangle (the clipped
// polygon must wind around every such point exactly as the input does).
#include <cmath>
#include <random>
#include <vector>

#include "geometry_test_support.h"
#include "scan/polygon_clip.h"

namespace {

constexpr int32_t kRect[4] = {10 * 256, 20 * 256, 50 * 256, 60 * 256};  // x0 y0 x1 y1

struct P {
  double x, y;
};

// Winding number of the closed polygon v around (px, py).
int Winding(const std::vector<P>& v, double px, double py) {
  int w = 0;
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    P a = v[i], b = v[i + 1];
    double cross = (b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y);
    if (a.y <= py) {
      if (b.y > py && cross > 0) ++w;
    } else if (b.y <= py && cross < 0) {
      --w;
    }
  }
  return w;
}

double DistanceToSegment(P a, P b, double px, double py) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  double ex = a.x + t * dx - px, ey = a.y + t * dy - py;
  return std::sqrt(ex * ex + ey * ey);
}

bool NearAnEdge(const std::vector<P>& v, double px, double py, double eps) {
  for (size_t i = 0; i + 1 < v.size(); ++i)
    if (DistanceToSegment(v[i], v[i + 1], px, py) < eps) return true;
  return false;
}

class GeometryPolygonClipTest : public geomtest::GeometryTest {
 protected:
  void TearDown() override {
    HostFreeBlock(out, ctx);
    geomtest::GeometryTest::TearDown();
  }
  // Pixel points -> both clippers; returns the outputs in pixels.
  std::vector<P> ClipInt(const std::vector<P>& in) {
    std::vector<FixedPoint> fixed;
    for (P p : in) fixed.push_back({int32_t(std::lround(p.x * 256)), int32_t(std::lround(p.y * 256))});
    uint32_t count = 99;
    EXPECT_EQ(ClipPolygonToRect(fixed.data(), uint32_t(fixed.size()), &out, &capacity, kRect,
                                &count, ctx),
              1);
    return Pixels(count);
  }
  std::vector<P> ClipFloat(const std::vector<P>& in) {
    std::vector<FloatPoint> f;
    for (P p : in) f.push_back({float(p.x), float(p.y)});
    uint32_t count = 99;
    EXPECT_EQ(ClipPolygonToRectFloat(f.data(), uint32_t(f.size()), &out, &capacity, kRect, &count,
                                     ctx),
              1);
    return Pixels(count);
  }
  std::vector<P> Pixels(uint32_t count) {
    std::vector<P> r;
    for (uint32_t i = 0; i < count; ++i) r.push_back({out[i].x / 256.0, out[i].y / 256.0});
    return r;
  }
  FixedPoint* out = nullptr;
  uint32_t capacity = 0;
};

std::vector<P> Closed(std::vector<P> v) {
  v.push_back(v.front());
  return v;
}

// Every output point inside or on the border; closed; same winding as the
// input at sample points inside the rectangle away from the input's edges.
void ExpectEquivalent(const std::vector<P>& in, const std::vector<P>& clipped, const char* what,
                      bool rules_only = false) {
  double x0 = kRect[0] / 256.0, y0 = kRect[1] / 256.0, x1 = kRect[2] / 256.0, y1 = kRect[3] / 256.0;
  if (!clipped.empty()) {
    EXPECT_GE(clipped.size(), 3u) << what;
    EXPECT_EQ(clipped.front().x, clipped.back().x) << what;
    EXPECT_EQ(clipped.front().y, clipped.back().y) << what;
  }
  for (P p : clipped) {
    EXPECT_TRUE(p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) << what << " " << p.x << "," << p.y;
  }
  int checked = 0;
  for (double py = y0 + 0.31; py < y1; py += 1.7) {
    for (double px = x0 + 0.43; px < x1; px += 1.3) {
      if (NearAnEdge(in, px, py, 0.02)) continue;
      int want = Winding(in, px, py);
      int got = clipped.empty() ? 0 : Winding(clipped, px, py);
      ++checked;
      if (rules_only) {
        // Beyond four turns between two border points the corners are
        // reduced: both fill rules still agree.
        want = want == 0 ? 0 : 2 - (want & 1);
        got = got == 0 ? 0 : 2 - (got & 1);
      }
      if (want != got) {
        ADD_FAILURE() << what << ": winding at " << px << "," << py << " is " << got << ", want "
                      << want;
        return;
      }
    }
  }
  EXPECT_GT(checked, 100) << what;
}

std::string Text(const std::vector<P>& v) {
  std::string s;
  for (P p : v) {
    s += '(';
    s += std::to_string(int(std::lround(p.x)));
    s += ',';
    s += std::to_string(int(std::lround(p.y)));
    s += ')';
  }
  return s;
}

TEST_F(GeometryPolygonClipTest, TriangleInside) {
  std::vector<P> tri = Closed({{20, 30}, {40, 30}, {30, 50}});
  EXPECT_EQ(Text(ClipInt(tri)), "(20,30)(40,30)(30,50)(20,30)");
  EXPECT_EQ(Text(ClipFloat(tri)), "(20,30)(40,30)(40,30)(30,50)(30,50)(20,30)(20,30)")
      << "the float clipper writes inner vertices twice";
}

struct SurroundCase {
  int turns;  // signed: positive clockwise on the page
  const char* expect;
  const char* why;
};

const SurroundCase kSurround[] = {
    {1, "(10,20)(50,20)(50,60)(10,60)(10,20)", "once clockwise: the rectangle"},
    {-1, "(10,20)(10,60)(50,60)(50,20)(10,20)", "counterclockwise: the corners the other way"},
    {5, "(10,20)(50,20)(50,60)(10,60)(10,20)", "five turns reduce to one"},
    {4,
     "(10,20)(50,20)(50,60)(10,60)(10,20)(50,20)(50,60)(10,60)(10,20)(50,20)(50,60)(10,60)(10,20)"
     "(50,20)(50,60)(10,60)(10,20)",
     "four turns keep 16 corners"},
};

TEST_F(GeometryPolygonClipTest, SurroundingPolygons) {
  for (const SurroundCase& c : kSurround) {
    // A square around the rectangle, walked |turns| times.
    std::vector<P> square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    std::vector<P> in;
    int n = c.turns < 0 ? -c.turns : c.turns;
    for (int t = 0; t < n; ++t)
      for (int i = 0; i < 4; ++i) in.push_back(c.turns > 0 ? square[i] : square[(4 - i) % 4]);
    in = Closed(in);
    EXPECT_EQ(Text(ClipInt(in)), c.expect) << c.why;
    EXPECT_EQ(Text(ClipFloat(in)), c.expect) << c.why << " (float)";
  }
}

TEST_F(GeometryPolygonClipTest, MissingAndTouchingGiveNothing) {
  std::vector<P> away = Closed({{60, 0}, {90, 0}, {90, 10}});
  std::vector<P> touch = Closed({{50, 60}, {70, 70}, {70, 80}});  // meets the corner C2 only
  for (const auto& in : {away, touch}) {
    EXPECT_TRUE(ClipInt(in).empty()) << Text(in);
    EXPECT_TRUE(ClipFloat(in).empty()) << Text(in);
  }
}

// From above the rectangle to its right side outside: corner C1 is inserted
// when the polygon next reaches the border.
TEST_F(GeometryPolygonClipTest, CornerInsertion) {
  std::vector<P> in = Closed({{30, 40}, {30, 10}, {80, 25}});
  std::vector<P> got = ClipInt(in);
  EXPECT_EQ(Text(got), "(30,40)(30,20)(50,20)(50,34)(30,40)");
  ExpectEquivalent(in, got, "corner");
  ExpectEquivalent(in, ClipFloat(in), "corner (float)");
}

// An edge that passes within one 24.8 unit of a corner: its truncated
// crossing with the left border lands on the top border's row, level with its
// crossing of the top border. Along the edge the top crossing comes first, so
// the polygon leaves by the left border and the corner walk below the
// rectangle starts there (C3), not back at C0.
TEST_F(GeometryPolygonClipTest, CrossingsLevelAlongTheEdgeKeepTheirOrder) {
  std::vector<P> in = Closed({{50, 6899 / 256.0},
                              {6845 / 256.0, -871 / 256.0},
                              {-5864 / 256.0, 16898 / 256.0},
                              {36205 / 256.0, 13431 / 256.0}});
  ExpectEquivalent(in, ClipInt(in), "past the corner C0");
  ExpectEquivalent(in, ClipFloat(in), "past the corner C0 (float)");
}

TEST_F(GeometryPolygonClipTest, RandomPolygonsKeepTheirWindingInside) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> coord(-20.0, 80.0);
  for (int trial = 0; trial < 300; ++trial) {
    int n = 3 + int(rng() % 12);
    std::vector<P> in;
    for (int i = 0; i < n; ++i) in.push_back({std::round(coord(rng) * 4) / 4, std::round(coord(rng) * 4) / 4});
    in = Closed(in);
    std::string what = "trial " + std::to_string(trial) + " " + Text(in);
    ExpectEquivalent(in, ClipInt(in), what.c_str());
    ExpectEquivalent(in, ClipFloat(in), (what + " float").c_str());
    if (HasFailure()) return;
  }
}

// Spirals that wind around the rectangle several times between two visits.
TEST_F(GeometryPolygonClipTest, RandomSpiralsKeepBothFillRules) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> radius(5.0, 90.0), step(0.1, 1.6);
  for (int trial = 0; trial < 200; ++trial) {
    double direction = (rng() & 1) ? 1.0 : -1.0;
    double turns = 1 + rng() % 7, a = 0;
    std::vector<P> in;
    while (a < turns * 6.2831853) {
      double r = radius(rng);
      in.push_back({30 + r * std::cos(direction * a), 40 + r * std::sin(direction * a)});
      a += step(rng);
    }
    in = Closed(in);
    std::string what = "spiral " + std::to_string(trial);
    ExpectEquivalent(in, ClipInt(in), what.c_str(), true);
    ExpectEquivalent(in, ClipFloat(in), (what + " float").c_str(), true);
    if (HasFailure()) return;
  }
}

// Coordinates far outside 24.8 range go through the float clipper; the
// result is exact at the border and never overflows an integer.
TEST_F(GeometryPolygonClipTest, FloatClipperWithHugeCoordinates) {
  std::vector<P> in = Closed({{-3e9, -3e9}, {3e9, -3e9}, {30, 3e9}});
  ExpectEquivalent(in, ClipFloat(in), "huge");
  EXPECT_FALSE(FitsIntegerClipper(2097153.0f));
  EXPECT_TRUE(FitsIntegerClipper(2097152.0f));
  EXPECT_TRUE(FitsIntegerClipper(-2097152.0f));
  EXPECT_FALSE(FitsIntegerClipper(NAN));
  EXPECT_FALSE(FitsIntegerClipper(INFINITY));
}

TEST_F(GeometryPolygonClipTest, NonFiniteInputIsBounded) {
  std::vector<FloatPoint> in = {{NAN, 5}, {30, INFINITY}, {-INFINITY, 40}, {30, 30}, {NAN, 5}};
  uint32_t count = 0;
  EXPECT_EQ(ClipPolygonToRectFloat(in.data(), uint32_t(in.size()), &out, &capacity, kRect, &count, ctx), 1);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_GE(out[i].x, kRect[0]);
    EXPECT_LE(out[i].x, kRect[2]);
  }
}

// The output grows from an empty buffer, and a failed growth is a clean 0.
TEST_F(GeometryPolygonClipTest, OutputGrowsAndFailsCleanly) {
  std::vector<P> star;
  for (int i = 0; i < 200; ++i) {
    double a = i * 2.39996, r = (i % 2) ? 60 : 5;
    star.push_back({30 + r * std::cos(a), 40 + r * std::sin(a)});
  }
  star = Closed(star);
  std::vector<P> got = ClipInt(star);
  EXPECT_GT(capacity, 16u);
  ExpectEquivalent(star, got, "star");
  std::vector<FixedPoint> fixed;
  for (P p : star) fixed.push_back({int32_t(p.x * 256), int32_t(p.y * 256)});
  for (uint64_t k = 1; k < 8; ++k) {
    FixedPoint* buffer = nullptr;
    uint32_t cap = 0, count = 0;
    testhost::FailAttempt(testhost::Ledger().attempts + k);
    int ok = ClipPolygonToRect(fixed.data(), uint32_t(fixed.size()), &buffer, &cap, kRect, &count, ctx);
    testhost::FailAttempt(0);
    HostFreeBlock(buffer, ctx);
    if (ok) break;
    EXPECT_EQ(k, testhost::Ledger().injected_failures) << "fails only on the injected attempt";
  }
}

}  // namespace
