// Strokes compared with references computed here, independently of the
// stroker: round joins and caps against the distance of each pixel square from
// the centre line (within the one-pixel band of pen flattening), miter and
// bevel joins against the outline built from intersected offset lines (within
// the 24.8 rounding of the vertices). Circular pens and elliptical ones that
// happen to be round (rotations) both run.
#include "stroke/stroker.h"
#include "stroke_support.h"

namespace stroketest {
namespace {

class StrokeReferenceTest : public StrokeTest {};

struct PenTransform {
  AffineMatrix m;
  double scale;  // device length of one user unit
  const char* why;
};

const PenTransform kTransforms[] = {
    {{1, 0, 0, 1, 0, 0}, 1, "identity"},
    {{3, 0, 0, 3, 0, 0}, 3, "uniform scale (circular pen)"},
    {{0, 2, -2, 0, 0, 0}, 2, "quarter turn with scale (circular pen, axes swapped)"},
    {{0.8660254f, 0.5f, -0.5f, 0.8660254f, 0, 0}, 1, "30 degrees (elliptical pen)"},
    {{1.7320508f, -1.0f, 1.0f, 1.7320508f, 0, 0}, 2, "-30 degrees, scale 2 (elliptical pen)"},
};

std::string PathText(const std::vector<Vec>& line, bool closed = false) {
  std::string s;
  char buf[64];
  for (size_t i = 0; i < line.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s%.4f,%.4f ", i == 0 ? "M " : (i == 1 ? "L " : ""),
                  line[i].x, line[i].y);
    s += buf;
  }
  if (closed) s += "Z";
  return s;
}

// Distance of the pixel square from the polyline; segments whose box lies
// farther than `cutoff` are passed over (the result is then at least cutoff).
double PolylineDistance(const std::vector<Vec>& line, int x, int y, double cutoff) {
  double best = cutoff;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    Vec a = line[i], b = line[i + 1];
    if (std::min(a.x, b.x) > x + 1 + cutoff || std::max(a.x, b.x) < x - cutoff ||
        std::min(a.y, b.y) > y + 1 + cutoff || std::max(a.y, b.y) < y - cutoff)
      continue;
    best = std::min(best, SegmentSquareDistance(a, b, x, y));
  }
  return best;
}

// Every pixel that lies well inside the disk-widened centre line is drawn and
// nothing that lies well outside it.
void ExpectRoundStroke(const PixelSet& px, const std::vector<Vec>& centre, double radius,
                       const std::string& why) {
  ASSERT_FALSE(px.empty()) << why;
  int missing = 0, extra = 0;
  std::string first;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) {
      double d = PolylineDistance(centre, x, y, radius + 2);
      bool drawn = px.count({x, y}) != 0;
      if (d <= radius - 1 && !drawn && !missing++)
        first = "missing (" + std::to_string(x) + "," + std::to_string(y) + ")";
      if (d > radius + 1 && drawn && !extra++)
        first += " extra (" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
  EXPECT_EQ(missing, 0) << why << ": " << first;
  EXPECT_EQ(extra, 0) << why << ": " << first;
}

TEST_F(StrokeReferenceTest, RoundJoinsAndCapsCoverTheWidenedCentreLine) {
  const std::vector<Vec> lines[] = {
      {{60, 300}, {140, 80}, {200, 320}, {330, 300}, {340, 120}},  // sharp and shallow turns
      {{50, 50}, {300, 60}, {60, 70}},                              // nearly doubling back
      {{100, 200}, {300, 200}, {300, 201}, {100, 202}},             // short reversal
      {{80, 150}, {310, 150}, {80, 150}},                           // exact reversal
      {{150, 60}, {150, 330}, {150, 60}},                           // exact reversal, upright
  };
  for (const PenTransform& t : kTransforms) {
    for (const auto& line : lines) {
      for (float thickness : {3.0f, 14.0f}) {
        StrokePen pen = DefaultPen();
        pen.Thickness = thickness;
        pen.Transform = t.m;
        pen.LineJoin = LINE_ROUND;
        pen.StartLineCap = pen.EndLineCap = LINE_ROUND;
        PixelSet px = StrokePixels(pen, PathText(line).c_str());
        ExpectRoundStroke(px, line, thickness * 0.5 * t.scale,
                          std::string(t.why) + " t=" + std::to_string(thickness));
      }
    }
  }
}

TEST_F(StrokeReferenceTest, ClosedRoundFigureHasNoCapsAndNoGap) {
  const std::vector<Vec> tri = {{80, 80}, {320, 100}, {150, 330}};
  for (const PenTransform& t : kTransforms) {
    StrokePen pen = DefaultPen();
    pen.Thickness = 9;
    pen.Transform = t.m;
    pen.LineJoin = LINE_ROUND;
    PixelSet px = StrokePixels(pen, PathText(tri, true).c_str());
    std::vector<Vec> loop = tri;
    loop.push_back(tri[0]);
    ExpectRoundStroke(px, loop, 4.5 * t.scale, t.why);
  }
}

TEST_F(StrokeReferenceTest, CurvesFollowTheirFlattenedCentreLine) {
  // The centre line is the cubic flattened at the stroke's tolerance; the
  // stroker widens its pieces and joins them round.
  for (const PenTransform& t : kTransforms) {
    FloatPoint pts[kFlattenCapacity], stack[kFlattenStackPoints];
    pts[0] = {60, 320};
    pts[1] = {60, 40};
    pts[2] = {340, 40};
    pts[3] = {340, 320};
    uint32_t n = FlattenCubicBezier(pts, stack, ComputeStrokeTolerance(10, 1, &t.m),
                                    kFlattenCapacity);
    ASSERT_GT(n, 3u);
    std::vector<Vec> centre;
    for (uint32_t i = 0; i < n; ++i) centre.push_back({pts[i].x, pts[i].y});
    StrokePen pen = DefaultPen();
    pen.Thickness = 10;
    pen.Transform = t.m;
    pen.StartLineCap = pen.EndLineCap = LINE_ROUND;
    PixelSet px = StrokePixels(pen, "M 60,320 C 60,40 340,40 340,320");
    ExpectRoundStroke(px, centre, 5 * t.scale, t.why);
  }
}

// Distance, in the pen's user space, between the pixel square of (x, y) and the
// polyline: both are mapped back through the inverse of the pen's linear part
// (the square becomes a parallelogram). A pixel belongs to the stroke of an
// elliptical pen when this distance is at most h.
double UserDistance(const std::vector<Vec>& line_user, const AffineMatrix& m, int x, int y,
                    double cutoff) {
  double det = double(m.m11) * m.m22 - double(m.m12) * m.m21;
  auto back = [&](Vec p) {
    return Vec{(m.m22 * p.x - m.m21 * p.y) / det, (m.m11 * p.y - m.m12 * p.x) / det};
  };
  Vec q[4] = {back({double(x), double(y)}), back({x + 1.0, double(y)}),
              back({x + 1.0, y + 1.0}), back({double(x), y + 1.0})};
  auto inside = [&](Vec v) {
    int pos = 0, neg = 0;
    for (int i = 0; i < 4; ++i) {
      double c = Cross(q[(i + 1) % 4] - q[i], v - q[i]);
      pos += c >= 0;
      neg += c <= 0;
    }
    return pos == 4 || neg == 4;
  };
  auto seg_dist = [](Vec p, Vec a, Vec b) {
    Vec d = b - a;
    double len = Dot(d, d);
    double t = len > 0 ? std::clamp(Dot(p - a, d) / len, 0.0, 1.0) : 0.0;
    return Norm(p - (a + d * t));
  };
  auto segs_cross = [](Vec a, Vec b, Vec c, Vec d) {
    double d1 = Cross(b - a, c - a), d2 = Cross(b - a, d - a);
    double d3 = Cross(d - c, a - c), d4 = Cross(d - c, b - c);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
  };
  Vec centre = (q[0] + q[2]) * 0.5;
  double reach = Norm(q[2] - q[0]) + Norm(q[3] - q[1]);
  double best = cutoff;
  for (size_t i = 0; i + 1 < line_user.size(); ++i) {
    Vec a = line_user[i], b = line_user[i + 1];
    if (seg_dist(centre, a, b) > cutoff + reach) continue;
    if (inside(a) || inside(b)) return 0;
    for (int k = 0; k < 4; ++k) {
      if (segs_cross(a, b, q[k], q[(k + 1) % 4])) return 0;
      best = std::min(best, seg_dist(q[k], a, b));
      best = std::min({best, seg_dist(a, q[k], q[(k + 1) % 4]), seg_dist(b, q[k], q[(k + 1) % 4])});
    }
  }
  return best;
}

TEST_F(StrokeReferenceTest, EllipticalPensWidenByTheirEllipse) {
  struct Pen {
    AffineMatrix m;
    const char* why;
  };
  const Pen pens[] = {
      {{2, 0, 0, 1, 0, 0}, "wide in x"},
      {{1, 0, 0, 3, 0, 0}, "tall in y"},
      {{1.5f, 0.5f, 0.2f, 0.8f, 0, 0}, "sheared"},
      {{0, 1.2f, -2.5f, 0, 0, 0}, "axes swapped, unequal"},
  };
  const std::vector<Vec> line = {{60, 300}, {140, 80}, {200, 320}, {330, 300}, {340, 120}};
  for (const Pen& p : pens) {
    const AffineMatrix& m = p.m;
    double det = double(m.m11) * m.m22 - double(m.m12) * m.m21;
    std::vector<Vec> user;
    for (Vec v : line) user.push_back({(m.m22 * v.x - m.m21 * v.y) / det, (m.m11 * v.y - m.m12 * v.x) / det});
    // One device pixel is at most this long in user units.
    double a = double(m.m11) * m.m11 + double(m.m12) * m.m12;
    double b = double(m.m21) * m.m21 + double(m.m22) * m.m22;
    double c = double(m.m11) * m.m21 + double(m.m12) * m.m22;
    double smallest = std::sqrt((a + b - std::sqrt((a - b) * (a - b) + 4 * c * c)) / 2);
    double band = 1.0 / smallest;
    for (float thickness : {4.0f, 12.0f}) {
      StrokePen pen = DefaultPen();
      pen.Thickness = thickness;
      pen.Transform = m;
      pen.LineJoin = LINE_ROUND;
      pen.StartLineCap = pen.EndLineCap = LINE_ROUND;
      PixelSet px = StrokePixels(pen, PathText(line).c_str());
      double h = thickness * 0.5;
      int missing = 0, extra = 0;
      std::string first;
      for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) {
          double d = UserDistance(user, m, x, y, h + band + 1);
          bool drawn = px.count({x, y}) != 0;
          if (d <= h - band && !drawn && !missing++)
            first += " missing (" + std::to_string(x) + "," + std::to_string(y) + ")";
          if (d > h + band && drawn && !extra++)
            first += " extra (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
      EXPECT_EQ(missing, 0) << p.why << " t=" << thickness << first;
      EXPECT_EQ(extra, 0) << p.why << " t=" << thickness << first;
    }
  }
}

// Pixels whose square (shrunk by the rounding margin) meets the outline must
// be drawn; pixels whose grown square misses it must not.
void ExpectOutline(const PixelSet& px, const std::vector<Vec>& outline, const std::string& why) {
  ASSERT_FALSE(px.empty()) << why;
  const double margin = 0.02;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (Vec v : outline) {
    x0 = std::min(x0, v.x);
    y0 = std::min(y0, v.y);
    x1 = std::max(x1, v.x);
    y1 = std::max(y1, v.y);
  }
  int bx0 = int(std::floor(x0)) - 2, by0 = int(std::floor(y0)) - 2;
  int bx1 = int(std::floor(x1)) + 2, by1 = int(std::floor(y1)) + 2;
  int missing = 0, extra = 0;
  std::string first;
  for (const Pixel& p : px)
    if ((p.first < bx0 || p.first > bx1 || p.second < by0 || p.second > by1) && !extra++)
      first = "extra (" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
  for (int y = std::max(by0, 0); y <= std::min(by1, 399); ++y)
    for (int x = std::max(bx0, 0); x <= std::min(bx1, 399); ++x) {
      bool drawn = px.count({x, y}) != 0;
      if (!drawn && SquareMeetsPolygon(outline, x, y, -margin) && !missing++)
        first += " missing (" + std::to_string(x) + "," + std::to_string(y) + ")";
      if (drawn && !SquareMeetsPolygon(outline, x, y, margin) && !extra++)
        first += " extra (" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
  EXPECT_EQ(missing, 0) << why << ": " << first;
  EXPECT_EQ(extra, 0) << why << ": " << first;
}

TEST_F(StrokeReferenceTest, MiterAndBevelJoinsMatchTheOffsetOutline) {
  const std::vector<Vec> lines[] = {
      {{40, 200}, {200, 60}, {360, 200}},                 // a right angle, rotated
      {{40, 100}, {360, 100}, {60, 150}},                 // a sharp turn (about 171 degrees)
      {{40, 300}, {150, 300}, {250, 250}, {330, 120}},    // two shallow turns
      {{50.3, 50.7}, {350.2, 50.7}, {350.2, 350.1}},      // axis-parallel segments
  };
  struct Join {
    uint32_t code;
    float limit;
    const char* why;
  };
  const Join joins[] = {
      {LINE_MITER, 10, "miter 10"}, {LINE_MITER, 2, "miter 2"},   {LINE_MITER, 1.2f, "miter 1.2"},
      {LINE_BEVEL, 10, "bevel"},    {STROKE_KEYWORD_NONE, 4, "default join is miter"},
  };
  for (const PenTransform& t : kTransforms) {
    for (const auto& line : lines) {
      for (const Join& j : joins) {
        StrokePen pen = DefaultPen();
        pen.Thickness = 8;
        pen.Transform = t.m;
        pen.LineJoin = j.code;
        pen.MiterLimit = j.limit;
        PixelSet px = StrokePixels(pen, PathText(line).c_str());
        bool miter = j.code != LINE_BEVEL;
        auto outline = OffsetOutline(line, 4 * t.scale, miter, j.limit);
        ExpectOutline(px, outline, std::string(t.why) + ", " + j.why);
      }
    }
  }
}

TEST_F(StrokeReferenceTest, SquareAndFlatCapsMatchTheOffsetOutline) {
  const std::vector<Vec> line = {{80, 90}, {300, 310}};
  for (const PenTransform& t : kTransforms) {
    StrokePen pen = DefaultPen();
    pen.Thickness = 12;
    pen.Transform = t.m;
    PixelSet flat = StrokePixels(pen, PathText(line).c_str());
    ExpectOutline(flat, OffsetOutline(line, 6 * t.scale, true, 10), std::string(t.why) + " flat");
    pen.StartLineCap = pen.EndLineCap = LINE_SQUARE;
    PixelSet square = StrokePixels(pen, PathText(line).c_str());
    Vec d = line[1] - line[0];
    Vec e = d * (6 * t.scale / Norm(d));
    std::vector<Vec> longer = {line[0] - e, line[1] + e};
    ExpectOutline(square, OffsetOutline(longer, 6 * t.scale, true, 10),
                  std::string(t.why) + " square");
  }
}

TEST_F(StrokeReferenceTest, MiterTipDistances) {
  // Right angle, limit 10: the tip lies w * sqrt(2) from the corner.
  StrokePen pen = DefaultPen();
  pen.Thickness = 20;
  PixelSet px = StrokePixels(pen, "M 100,200 L 200,200 L 200,300");
  EXPECT_TRUE(px.count({209, 190}));
  EXPECT_FALSE(px.count({211, 190}) || px.count({209, 188}));
  // Two segments meeting at 20 degrees: ratio 1/sin(10) = 5.76 stays under
  // 10 (full miter); with limit 2 the tip is cut 2 w from the corner.
  const double pi = 3.14159265358979;
  Vec j{200, 200};
  Vec a = j + Vec{-150, 0};
  Vec b = j + Vec{-150 * std::cos(20 * pi / 180), 150 * std::sin(20 * pi / 180)};
  std::vector<Vec> line = {a, j, b};
  pen.Thickness = 6;
  for (float limit : {10.0f, 2.0f}) {
    pen.MiterLimit = limit;
    PixelSet p = StrokePixels(pen, PathText(line).c_str());
    double tip = 0;  // farthest drawn pixel centre to the right of the corner
    for (const Pixel& q : p)
      if (std::fabs(q.second + 0.5 - 200) < 3) tip = std::max(tip, q.first + 1 - j.x);
    double expect = limit == 10.0f ? 3 / std::sin(10 * pi / 180) : 2 * 3;
    EXPECT_NEAR(tip, expect, 1.5) << "limit " << limit;
  }
}

TEST_F(StrokeReferenceTest, MiterLimitsBelowOneActAsOne) {
  // A sharp corner, where every limit below the ratio cuts the tip: a limit
  // under 1 (or NaN) would cut it inside the join and leave a notch.
  StrokePen pen = DefaultPen();
  pen.Thickness = 12;
  const char* corner = "M 100,300 L 200,200 L 300,300";
  pen.MiterLimit = 1.0f;
  const PixelSet at_one = StrokePixels(pen, corner);
  float one_x, one_y;
  ComputeStrokeMargins(&pen.Transform, pen.Thickness, 1.0f, LINE_MITER, &one_x, &one_y);
  for (float limit : {0.5f, 0.0f, -3.0f, std::nanf("")}) {
    pen.MiterLimit = limit;
    EXPECT_EQ(StrokePixels(pen, corner), at_one) << "limit " << limit;
    float x, y;
    ComputeStrokeMargins(&pen.Transform, pen.Thickness, limit, LINE_MITER, &x, &y);
    EXPECT_EQ(x, one_x) << "limit " << limit;
    EXPECT_EQ(y, one_y) << "limit " << limit;
  }
}

TEST_F(StrokeReferenceTest, DoublingBackDrawsTheExtensionRectangle) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 4;
  pen.MiterLimit = 3;
  PixelSet px = StrokePixels(pen, "M 100,100.5 L 200,100.5 L 150,100.5");
  // The incoming segment extended by limit * w = 6 beyond the turn.
  EXPECT_TRUE(px.count({205, 100}));
  EXPECT_FALSE(px.count({207, 100}));
}

}  // namespace
}  // namespace stroketest

namespace stroketest {
namespace {

class StrokeEllipticalJoinTest : public StrokeTest {};

// Under an elliptical pen every piece is the image of the user-space piece: the
// device outline is the user-space offset outline mapped through the pen.
TEST_F(StrokeEllipticalJoinTest, MiterAndBevelJoinsAreTheMappedUserOutline) {
  const AffineMatrix pens[] = {
      {2, 0, 0, 1, 0, 0}, {1.5f, 0.5f, 0.2f, 0.8f, 0, 0}, {0, 1.2f, -2.5f, 0, 0, 0}};
  const std::vector<Vec> line = {{40, 200}, {200, 60}, {360, 210}, {250, 330}};
  for (const AffineMatrix& m : pens) {
    double det = double(m.m11) * m.m22 - double(m.m12) * m.m21;
    std::vector<Vec> user;
    for (Vec v : line)
      user.push_back({(m.m22 * v.x - m.m21 * v.y) / det, (m.m11 * v.y - m.m12 * v.x) / det});
    for (int miter = 0; miter < 2; ++miter) {
      for (float limit : {10.0f, 1.5f}) {
        StrokePen pen = DefaultPen();
        pen.Thickness = 10;
        pen.Transform = m;
        pen.LineJoin = miter ? LINE_MITER : LINE_BEVEL;
        pen.MiterLimit = limit;
        PixelSet px = StrokePixels(pen, PathText(line).c_str());
        std::vector<Vec> outline;
        for (Vec v : OffsetOutline(user, 5, miter != 0, limit))
          outline.push_back({m.m11 * v.x + m.m21 * v.y, m.m12 * v.x + m.m22 * v.y});
        ExpectOutline(px, outline,
                      std::string(miter ? "miter " : "bevel ") + std::to_string(limit) +
                          " pen " + std::to_string(m.m11) + "," + std::to_string(m.m12));
      }
    }
  }
}

}  // namespace
}  // namespace stroketest
