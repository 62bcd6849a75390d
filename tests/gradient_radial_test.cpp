// Radial gradients: the worked example (sizes, first disc, placement), the
// ramp-run walks of the three spread methods, every raster pixel against the
// parameter of the circle (or cone) of the family through it solved in
// double, the degenerate inputs, and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <cstring>
#include <vector>

#include "brush/brush.h"
#include "conversion_test.h"
#include "gradient_support.h"
#include "geometry/geometry.h"

namespace {

using gradienttest::GrayStop;
using gradienttest::SrgbStop;

constexpr AffineMatrix kId = {1, 0, 0, 1, 0, 0};

class Radial : public testhost::ConversionTest {
 protected:
  GradientStop stops[2] = {GrayStop(0, 0), GrayStop(1, 255)};
  RadialGradientInput Input(float cx, float cy, float ox, float oy, float rx, float ry,
                            uint32_t spread) {
    RadialGradientInput in = {};
    in.Center[0] = cx;
    in.Center[1] = cy;
    in.Origin[0] = ox;
    in.Origin[1] = oy;
    in.Radii[0] = rx;
    in.Radii[1] = ry;
    in.RasterFormat = OUT_GRAY;
    in.StopFormat = OUT_GRAY;
    in.Spread = spread;
    in.Stops = stops;
    in.StopCount = 2;
    in.Resolution = 288.0f;
    in.Element = kId;
    in.BrushTransform = kId;
    return in;
  }
};

TEST_F(Radial, WorkedExample) {
  RadialGradientInput in = Input(50, 50, 50, 50, 10, 10, SPREAD_PAD);
  const float box[4] = {40, 40, 60, 60};
  std::memcpy(in.Box, box, sizeof box);
  RadialGradientRaster r;
  ASSERT_EQ(BuildRadialGradientRaster(&in, &r, ctx), RADIAL_PAINTED);
  EXPECT_EQ(r.Width, 64u);
  EXPECT_EQ(r.Height, 64u);
  EXPECT_EQ(r.FirstColumn, -30);
  EXPECT_EQ(r.FirstRow, -30);
  EXPECT_EQ(r.RampLength, 31u);
  const FloatPoint p = TransformPoint(&r.Transform, 0, 0);
  EXPECT_NEAR(p.x, 50, 1e-4);
  EXPECT_NEAR(p.y, 50, 1e-4);
  const FloatPoint q = TransformPoint(&r.Transform, -30, 30);
  EXPECT_NEAR(q.x, 40, 1e-4);
  EXPECT_NEAR(q.y, 60, 1e-4);
  EXPECT_FLOAT_EQ(r.Viewbox[2], 64 * 96.0f / 288);
  EXPECT_FLOAT_EQ(r.Viewbox[3], 64 * 96.0f / 288);
  EXPECT_FLOAT_EQ(r.Viewport[0], -30);
  EXPECT_FLOAT_EQ(r.Viewport[1], -30);
  EXPECT_FLOAT_EQ(r.Viewport[2], 60);
  EXPECT_FLOAT_EQ(r.Viewport[3], 60);
  // The centre pixel has parameter 0, the corners beyond the circle Pad's 1.
  EXPECT_EQ(r.Pixels[30 * 64 + 30], 0);
  EXPECT_EQ(r.Pixels[0], 255);
  ReleaseRadialGradientRaster(&r, ctx);

  // The first disc of the example: radius 30 about row 0.
  std::vector<SpanPair> spans(64);
  EXPECT_EQ(ComputeCircleSpans(spans.data(), 64, -30, 0.0f, 30.0f, -30, 30, 64), 3u);
  EXPECT_EQ(spans[0].x0, 30u);
  EXPECT_EQ(spans[0].x1, 31u);
  EXPECT_EQ(spans[30].x0, 0u);
  EXPECT_EQ(spans[30].x1, 61u);
  EXPECT_EQ(spans[60].x0, 30u);
}

TEST_F(Radial, EllipseAndHugeRadii) {
  struct Case {
    float rx, ry;
    float m11, m22;  // circle space to device: bx / k, by / k
    const char* why;
  };
  const Case cases[] = {
      {10, 20, (60.0f / 90) / 3, (120.0f / 90) / 3, "r = ceil(45), bx and by around it"},
      {1e9f, 1e9f, 3e9f / 10000 / 3, 3e9f / 10000 / 3, "a radius above 1e8 becomes 10000"},
  };
  for (const Case& c : cases) {
    RadialGradientInput in = Input(50, 50, 50, 50, c.rx, c.ry, SPREAD_PAD);
    const float box[4] = {40, 40, 60, 60};
    std::memcpy(in.Box, box, sizeof box);
    RadialGradientRaster r;
    ASSERT_EQ(BuildRadialGradientRaster(&in, &r, ctx), RADIAL_PAINTED) << c.why;
    EXPECT_NEAR(r.Transform.m11, c.m11, 1e-5 * c.m11) << c.why;
    EXPECT_NEAR(r.Transform.m22, c.m22, 1e-5 * c.m22) << c.why;
    ReleaseRadialGradientRaster(&r, ctx);
  }
}

TEST_F(Radial, Refusals) {
  const float box[4] = {40, 40, 60, 60};
  struct Case {
    uint32_t format;
    float rx, ry;
    AffineMatrix brush;
    RadialResult want;
    const char* why;
  };
  const Case cases[] = {
      {OUT_RGB_FLOAT, 10, 10, kId, RADIAL_FAILED, "float raster format"},
      {OUT_RGBA_FLOAT, 10, 10, kId, RADIAL_FAILED, "float raster format"},
      {12, 10, 10, kId, RADIAL_FAILED, "ContextColor format"},
      {OUT_GRAY, 10, 10, {1, 1, 1, 1, 0, 0}, RADIAL_FAILED, "singular transform"},
      {OUT_GRAY, 10, 10, {1e-9f, 0, 0, -1e-9f, 0, 0}, RADIAL_FAILED, "columns cancel"},
      {OUT_GRAY, 0, 10, kId, RADIAL_ONE_COLOUR, "RadiusX 0"},
      {OUT_GRAY, 10, -1, kId, RADIAL_ONE_COLOUR, "negative RadiusY"},
      {OUT_GRAY, NAN, 10, kId, RADIAL_ONE_COLOUR, "NaN radius"},
      {OUT_GRAY, INFINITY, 10, kId, RADIAL_ONE_COLOUR, "infinite radius"},
  };
  for (const Case& c : cases) {
    RadialGradientInput in = Input(50, 50, 50, 50, c.rx, c.ry, SPREAD_REFLECT);
    in.RasterFormat = c.format;
    in.BrushTransform = c.brush;
    std::memcpy(in.Box, box, sizeof box);
    RadialGradientRaster r;
    const uint64_t before = testhost::Ledger().attempts;
    EXPECT_EQ(BuildRadialGradientRaster(&in, &r, ctx), c.want) << c.why;
    EXPECT_EQ(testhost::Ledger().attempts, before) << "nothing allocated: " << c.why;
    EXPECT_EQ(r.Pixels, nullptr);
  }
  // An origin 2e6 units from the centre needs a ramp of 6e6 entries (one a
  // row of the distance): refused before anything is built; 1e6 units, 3e6
  // entries, is still drawn.
  for (float distance : {2e6f, 1e6f}) {
    RadialGradientInput in = Input(50, 50, 50 + distance, 50, 20, 20, SPREAD_REPEAT);
    std::memcpy(in.Box, box, sizeof box);
    RadialGradientRaster r;
    const uint64_t before = testhost::Ledger().attempts;
    const RadialResult got = BuildRadialGradientRaster(&in, &r, ctx);
    if (distance > 1.5e6f) {
      EXPECT_EQ(got, RADIAL_FAILED);
      EXPECT_EQ(testhost::Ledger().attempts, before) << "nothing allocated";
    } else {
      EXPECT_EQ(got, RADIAL_PAINTED);
      ReleaseRadialGradientRaster(&r, ctx);
    }
  }
}

TEST(RadialRampRun, WalksOfTheThreeModes) {
  const uint8_t ramp[6] = {10, 20, 20, 20, 30, 40};
  struct Case {
    uint32_t mode, index, direction;
    uint32_t advance, index_after, direction_after;
    const char* why;
  };
  const Case cases[] = {
      {SPREAD_PAD, 3, 0, 3, 0, 0, "a run of three equal entries, then 10"},
      {SPREAD_PAD, 1, 0, 1, 0, 0, "next entry differs"},
      {SPREAD_PAD, 0, 0, 1, 0, 0, "Pad stays at entry 0"},
      {SPREAD_REFLECT, 0, 0, 1, 0, 1, "Reflect turns at 0: entry 0 twice"},
      {SPREAD_REFLECT, 5, 1, 1, 5, 0, "Reflect turns at L - 1"},
      {SPREAD_REFLECT, 1, 1, 3, 4, 1, "up across the run"},
      {SPREAD_REFLECT, 3, 0, 3, 0, 0, "down to 0, which differs"},
      {SPREAD_REPEAT, 0, 0, 1, 5, 0, "Repeat: entry L - 1 follows entry 0"},
      {SPREAD_REPEAT, 2, 0, 2, 0, 0, "down to the differing entry 0"},
      {0, 2, 0, 0, 2, 0, "no spread method"},
  };
  for (const Case& c : cases) {
    uint32_t index = c.index, direction = c.direction;
    EXPECT_EQ(MeasureRampRun(c.mode, ramp, &index, 6, &direction, 1), c.advance) << c.why;
    EXPECT_EQ(index, c.index_after) << c.why;
    EXPECT_EQ(direction, c.direction_after) << c.why;
  }
  const uint8_t flat[31] = {};
  uint32_t index = 30, direction = 0;
  EXPECT_EQ(MeasureRampRun(SPREAD_PAD, flat, &index, 31, &direction, 1), 30u) << "one run";
  EXPECT_EQ(MeasureRampRun(SPREAD_PAD, flat, &index, 31, &direction, 1), 1u);
  uint8_t rgb[9] = {1, 2, 3, 1, 2, 3, 1, 2, 4};
  index = 2;
  EXPECT_EQ(MeasureRampRun(SPREAD_REPEAT, rgb, &index, 3, &direction, 3), 1u)
      << "entries compare on all w bytes";
  EXPECT_EQ(MeasureRampRun(SPREAD_REPEAT, rgb, &index, 3, &direction, 3), 2u)
      << "equal to entry 0, then round to L - 1";
  EXPECT_EQ(index, 2u);
}

// The oracle: the parameter of a circle-space point is the t of the circle
// of the family through it (centre (0, d(1 - t)), radius r t), solved in
// double; with the origin on or outside the circle the smallest t whose
// circle-and-apex hull holds the point, none outside the cone. Its row
// distance from the origin j = t (d + r) gives the expected ramp entry.
struct OracleCase {
  float center[2], origin[2], radii[2];
  uint32_t spread;
  AffineMatrix brush;
  float box[4];
  const char* why;
};

TEST_F(Radial, EveryPixelMatchesItsCircle) {
  const OracleCase cases[] = {
      {{50, 50}, {50, 50}, {20, 20}, SPREAD_PAD, kId, {20, 20, 80, 80}, "concentric Pad"},
      {{50, 50}, {45, 58}, {20, 20}, SPREAD_PAD, kId, {10, 10, 90, 90}, "inner focus Pad"},
      {{50, 50}, {47, 53}, {16, 16}, SPREAD_REFLECT, kId, {0, 0, 100, 100},
       "inner focus Reflect"},
      {{50, 50}, {47, 53}, {16, 16}, SPREAD_REPEAT, kId, {0, 0, 100, 100}, "inner focus Repeat"},
      {{50, 50}, {50, 85}, {20, 20}, SPREAD_PAD, kId, {10, 10, 90, 120}, "outer focus Pad"},
      {{50, 50}, {50, 85}, {10, 10}, SPREAD_REFLECT, kId, {10, 10, 90, 120},
       "outer focus Reflect"},
      {{50, 50}, {90, 60}, {10, 10}, SPREAD_REPEAT, kId, {10, 10, 110, 100},
       "outer focus Repeat"},
      {{50, 50}, {50, 60.5f}, {10.5f, 10.5f}, SPREAD_REFLECT, kId, {20, 10, 81, 55},
       "origin on a circle of radius 31.5 rows, Reflect"},
      {{50, 50}, {50, 60.5f}, {10.5f, 10.5f}, SPREAD_REPEAT, kId, {20, 10, 81, 55},
       "origin on a circle of radius 31.5 rows, Repeat"},
      {{0, 0}, {0, 1e-6f}, {20, 20}, SPREAD_REFLECT, kId, {-10, -10, 10, 120},
       "origin a hair off the centre, a tall box"},
      {{0, 0}, {0, 0.25f}, {20, 20}, SPREAD_REPEAT, kId, {-10, -10, 10, 120},
       "origin within a row of the centre"},
      {{50, 50}, {52, 51}, {40, 4}, SPREAD_PAD, kId, {0, 30, 100, 70}, "10:1 ellipse"},
      {{50, 50}, {55, 50}, {20, 20}, SPREAD_REFLECT, {0.8f, 0.6f, -0.6f, 0.8f, 10, 5},
       {0, 0, 110, 110}, "rotated brush"},
  };
  for (const OracleCase& c : cases) {
    RadialGradientInput in = Input(c.center[0], c.center[1], c.origin[0], c.origin[1],
                                   c.radii[0], c.radii[1], c.spread);
    in.BrushTransform = c.brush;
    std::memcpy(in.Box, c.box, sizeof c.box);
    RadialGradientRaster r;
    ASSERT_EQ(BuildRadialGradientRaster(&in, &r, ctx), RADIAL_PAINTED) << c.why;
    const uint32_t length = r.RampLength;
    std::vector<uint8_t> ramp(length);
    BuildGradientRamp(ramp.data(), static_cast<float>(length), 1, stops, 2);

    // d and r as the raster was built: the origin is the circle-space point
    // (0, d), the ellipse the circle of radius r.
    AffineMatrix to_circle;
    ASSERT_TRUE(InvertMatrix(&r.Transform, &to_circle));
    AffineMatrix a;
    MultiplyMatrix(&c.brush, &kId, &a);
    const FloatPoint od = TransformPoint(&a, c.origin[0], c.origin[1]);
    const FloatPoint cd = TransformPoint(&a, c.center[0], c.center[1]);
    const FloatPoint og = TransformPoint(&to_circle, od.x, od.y);
    const FloatPoint cg = TransformPoint(&to_circle, cd.x, cd.y);
    ASSERT_NEAR(cg.x, 0, 1e-2) << c.why;
    ASSERT_NEAR(cg.y, 0, 1e-2) << c.why;
    // Pad paints the family of the origin's row rounded up.
    const double d = c.spread == SPREAD_PAD ? std::ceil(og.y) : og.y;
    const float k = 3.0f;
    const float rx = k * c.radii[0], ry = k * c.radii[1];
    const double rr = rx == ry ? rx : std::ceil((rx + ry) * 0.5f);

    // (d^2 - r^2) t^2 + 2 d (y - d) t + x^2 + (y - d)^2 = 0; false outside
    // the cone of an outer origin.
    auto solve = [&](double x, double y, double* t) {
      const double qa = d * d - rr * rr, qb = 2 * d * (y - d), qc = x * x + (y - d) * (y - d);
      if (std::fabs(qa) < 1e-9) {
        *t = -qc / qb;
        return *t >= 0;
      }
      const double disc = qb * qb - 4 * qa * qc;
      if (disc < 0) return false;
      *t = (-qb - std::sqrt(disc)) / (2 * qa);
      return !(qa > 0 && *t < 0);
    };
    const int64_t len = length;
    // The entry of a point: its row distance from the origin j = t (d + r),
    // one entry per row, mapped by the spread method beyond the ellipse.
    auto expected = [&](double x, double y) -> int64_t {
      double t = 0;
      if (!solve(x, y, &t)) return c.spread == SPREAD_REFLECT ? 0 : len - 1;
      const double j = t * (d + rr);
      if (c.spread == SPREAD_PAD) {
        const auto e = static_cast<int64_t>(std::floor(j + (len - 1) - d - std::floor(rr)));
        return std::clamp<int64_t>(e, 0, len - 1);
      }
      if (j <= d + rr) return static_cast<int64_t>(j);
      const auto m = static_cast<int64_t>(j - d - rr);
      if (c.spread == SPREAD_REPEAT) return m % len;
      const int64_t u2 = m % (2 * len);
      return u2 < len ? std::min<int64_t>(len - u2, len - 1) : u2 - len + 1;
    };
    // A circle's top and bottom rows are single pixels (h = 0) that stand
    // one row out of the round; two pixels of slack cover them.
    const int kSlack = 2;
    // With the origin on or outside, radii are whole rows (floor), and one row of
    // radius is (d + r) / r entries.
    const int64_t spread_slack =
        d >= rr ? static_cast<int64_t>(std::ceil((d + rr) / rr)) : 1;
    uint64_t checked = 0, off = 0, crowded = 0;
    for (uint32_t v = 0; v < r.Height; ++v) {
      for (uint32_t u = 0; u < r.Width; ++u) {
        const double x = r.FirstColumn + static_cast<double>(u);
        const double y = r.FirstRow + static_cast<double>(v);
        double t = 0;
        const bool in_cone = solve(x, y, &t);
        // Near the cone's edges the hull's tangent lines are drawn by row
        // slopes; pixels within two of an edge are left out of the count.
        bool edge = false;
        for (int dy = -2; dy <= 2 && !edge; dy += 2) {
          for (int dx = -2; dx <= 2 && !edge; dx += 2) {
            double unused;
            edge = solve(x + dx, y + dy, &unused) != in_cone;
          }
        }
        if (edge) continue;
        // Where rings are narrower than a pixel (the origin's side of an
        // inner focus), the raster can only show one of them per pixel.
        double jlo = 1e30, jhi = -1e30;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            double tn = 0;
            solve(x + dx, y + dy, &tn);
            jlo = std::min(jlo, tn * (d + rr));
            jhi = std::max(jhi, tn * (d + rr));
          }
        }
        if (jhi - jlo > 8.0) {  // above four entries a pixel
          ++crowded;
          continue;
        }
        // The pixel may show the entry of any point within kSlack pixels of
        // it, give or take spread_slack entries.
        const uint8_t got = r.Pixels[static_cast<uint64_t>(v) * r.Width + u];
        bool near = false;
        for (int dy = -kSlack; dy <= kSlack && !near; ++dy) {
          for (int dx = -kSlack; dx <= kSlack && !near; ++dx) {
            const int64_t want = expected(x + dx, y + dy);
            for (int64_t dj = -spread_slack; dj <= spread_slack && !near; ++dj) {
              int64_t e = want + dj;
              if (c.spread == SPREAD_REPEAT) e = ((e % len) + len) % len;
              e = std::clamp<int64_t>(e, 0, len - 1);
              near = ramp[e] == got;
            }
          }
        }
        ++checked;
        if (!near) ++off;
      }
    }
    EXPECT_GT(checked, crowded) << c.why;
    EXPECT_EQ(off, 0u) << c.why << ": pixels off their circle's entry, of " << checked;
    ReleaseRadialGradientRaster(&r, ctx);
  }
}

// An origin inside the ellipse but within a row of its edge takes the
// nested-circle path; the raster is still every pixel's nearest entry.
TEST_F(Radial, OriginWithinARowOfTheEdge) {
  for (uint32_t spread : {SPREAD_REFLECT, SPREAD_REPEAT, SPREAD_PAD}) {
    RadialGradientInput in = Input(50, 50, 50, 50 + 9.9f, 10.1f, 10.1f, spread);
    const float box[4] = {20, 20, 80, 80};
    std::memcpy(in.Box, box, sizeof box);
    RadialGradientRaster r;
    ASSERT_EQ(BuildRadialGradientRaster(&in, &r, ctx), RADIAL_PAINTED) << spread;
    // The origin shows parameter 0 (black), the centre about 1 (near white).
    AffineMatrix to_circle;
    ASSERT_TRUE(InvertMatrix(&r.Transform, &to_circle));
    auto pixel = [&](float x, float y) {
      const FloatPoint c = TransformPoint(&to_circle, x, y);
      const int u = static_cast<int>(std::lround(c.x)) - r.FirstColumn;
      const int v = static_cast<int>(std::lround(c.y)) - r.FirstRow;
      return r.Pixels[static_cast<size_t>(v) * r.Width + u];
    };
    EXPECT_LT(pixel(50, 59.9f), 40) << spread;
    EXPECT_GT(pixel(50, 50), 100) << spread;
    ReleaseRadialGradientRaster(&r, ctx);
  }
}

TEST_F(Radial, HugeBoxesAreCutToTheClip) {
  RadialGradientInput in = Input(50, 50, 50, 50, 20, 20, SPREAD_PAD);
  const float box[4] = {-1e7f, -1e7f, 1e7f, 1e7f};
  std::memcpy(in.Box, box, sizeof box);
  RadialGradientRaster r;
  EXPECT_EQ(BuildRadialGradientRaster(&in, &r, ctx), RADIAL_FAILED) << "no clip box to cut to";
  const int32_t clip[4] = {0, 0, 99 * 256, 99 * 256};
  in.ClipBox = clip;
  ASSERT_EQ(BuildRadialGradientRaster(&in, &r, ctx), RADIAL_PAINTED);
  EXPECT_LE(r.Width, 304u);
  EXPECT_LE(r.Height, 304u);
  ReleaseRadialGradientRaster(&r, ctx);
}

TEST_F(Radial, AllocationFailuresLeaveNothing) {
  GradientStop f[2] = {};
  f[0].ColorKind = f[1].ColorKind = COLOR_SCRGB;
  f[1].Channels.Slots[0] = f[1].Channels.Slots[1] = f[1].Channels.Slots[2] = 1;
  f[1].Offset = 1;
  for (uint64_t nth = 1; nth <= 6; ++nth) {
    RadialGradientInput in = Input(50, 50, 45, 55, 20, 20, SPREAD_REFLECT);
    in.StopFormat = OUT_RGB_FLOAT;
    in.Stops = f;
    const float box[4] = {20, 20, 80, 80};
    std::memcpy(in.Box, box, sizeof box);
    RadialGradientRaster r;
    testhost::FailAttempt(testhost::Ledger().attempts + nth);
    const RadialResult got = BuildRadialGradientRaster(&in, &r, ctx);
    testhost::FailAttempt(0);
    if (got == RADIAL_PAINTED) ReleaseRadialGradientRaster(&r, ctx);
    if (nth <= 4) {
      EXPECT_EQ(got, RADIAL_FAILED) << nth;
    }
  }
}

// Any ascending set of rows painted alone comes out as those rows of the
// whole raster: circles inside the ellipse and cones from an origin outside
// it, a far start (thousands of circles wider than the raster above it), a
// flat turned ellipse, a box two pixels wide (circles wider than the raster
// a few rows below their top), in all three spreads; every row, every
// seventh, one row at either end and in the middle, and a sparse random set.
TEST_F(Radial, RowsPaintedAloneMatchTheWholeRaster) {
  struct Case {
    float cx, cy, ox, oy, rx, ry;
    uint32_t spread;
    AffineMatrix brush;
    const char* why;
    float box[4] = {0, 0, 200, 200};
  };
  const AffineMatrix turned = {0.8f, 0.6f, -0.6f, 0.8f, 30, -10};
  const Case cases[] = {
      {100, 100, 100, 100, 80, 80, SPREAD_PAD, kId, "centred circle, Pad"},
      {100, 100, 70, 120, 60, 45, SPREAD_REFLECT, kId, "origin inside, Reflect"},
      {100, 100, 100, 20.5f, 80, 80, SPREAD_REPEAT, kId, "origin near the edge, far start"},
      {100, 100, 100, 19.9f, 80, 80, SPREAD_PAD, kId, "origin near the edge, Pad"},
      {100, 100, 260, 40, 50, 70, SPREAD_REFLECT, kId, "origin outside, Reflect"},
      {100, 100, 230, 180, 40, 40, SPREAD_PAD, kId, "origin outside, Pad"},
      {100, 100, 60, 40, 290, 2, SPREAD_REPEAT, turned, "flat turned ellipse"},
      {100, 100, 100, 90, 100, 100, SPREAD_REFLECT, kId, "narrow box", {100, 0, 102, 200}},
      {100, 100, 100, 30, 80, 80, SPREAD_PAD, kId, "narrow box, Pad", {99, 0, 100, 200}},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    RadialGradientInput in = Input(c.cx, c.cy, c.ox, c.oy, c.rx, c.ry, c.spread);
    in.BrushTransform = c.brush;
    std::memcpy(in.Box, c.box, sizeof c.box);
    RadialGradientRaster whole;
    ASSERT_EQ(BuildRadialGradientRaster(&in, &whole, ctx), RADIAL_PAINTED) << c.why;
    const uint32_t h = whole.Height;
    const uint64_t row = uint64_t(whole.Width) * whole.Planes;
    std::vector<std::vector<uint32_t>> sets(5);
    for (uint32_t v = 0; v < h; ++v) {
      sets[0].push_back(v);
      if (v % 7 == 3) sets[1].push_back(v);
      if (rng() % 10 == 0) sets[4].push_back(v);
    }
    sets[2] = {0, h - 1};
    sets[3] = {h / 2};
    for (const std::vector<uint32_t>& rows : sets) {
      std::vector<uint8_t> got(rows.size() * row + 1, 0xEE);
      ASSERT_EQ(PaintRadialGradientRows(&in, rows.data(), static_cast<uint32_t>(rows.size()),
                                        got.data(), ctx),
                RADIAL_PAINTED)
          << c.why;
      for (size_t m = 0; m < rows.size(); ++m)
        ASSERT_EQ(0, std::memcmp(got.data() + m * row, whole.Pixels + rows[m] * row, row))
            << c.why << ": raster row " << rows[m] << " of " << h << ", " << rows.size()
            << " rows painted";
      // The same rows (but all of them), each only between two columns (one
      // column, the first or last ones, or most of the row), packed.
      if (rows.size() == h) continue;
      const uint32_t wd = whole.Width, planes = whole.Planes;
      std::vector<uint32_t> windows;
      uint64_t packed = 0;
      for (size_t m = 0; m < rows.size(); ++m) {
        uint32_t c0 = rng() % wd, c1 = c0 + 1;
        switch (rng() % 4) {
          case 0: c0 = 0; c1 = 1 + rng() % wd; break;
          case 1: c1 = wd; break;
          case 2: break;
          default: c1 = c0 + 1 + rng() % (wd - c0);
        }
        windows.insert(windows.end(), {c0, c1});
        packed += uint64_t(c1 - c0) * planes;
      }
      std::vector<uint8_t> part(packed + 1, 0xEE);
      ASSERT_EQ(PaintRadialGradientRows(&in, rows.data(), static_cast<uint32_t>(rows.size()),
                                        part.data(), ctx, windows.data()),
                RADIAL_PAINTED)
          << c.why;
      EXPECT_EQ(part[packed], 0xEE) << c.why;
      const uint8_t* at = part.data();
      for (size_t m = 0; m < rows.size(); ++m) {
        const uint32_t c0 = windows[2 * m], c1 = windows[2 * m + 1];
        for (uint32_t p = 0; p < planes; ++p, at += c1 - c0)
          ASSERT_EQ(0, std::memcmp(at, whole.Pixels + rows[m] * row + p * wd + c0, c1 - c0))
              << c.why << ": raster row " << rows[m] << ", columns " << c0 << ".." << c1
              << ", plane " << p;
      }
    }
    ReleaseRadialGradientRaster(&whole, ctx);
  }
}

// An origin a hair inside the ellipse's edge starts the circles far above
// the raster: over a hundred thousand circles, each far wider than the
// raster, crossing only its last rows. Rows a circle spans whole cost no
// span each: the spans computed stay a few dozen per circle (a bisection
// for the whole-row run, then the rows the circle crosses partly), where
// they were every row the circle reaches (circles times rows: 10^9 spans
// and seconds for the first case at 288 dpi). The whole raster and kept
// rows alone (the same pixels), counted, not timed.
TEST_F(Radial, CirclesFarWiderThanTheRasterCostTheirEdgeRows) {
  struct Case {
    float cx, cy, ox, oy, rx, ry;
    uint32_t spread;
    AffineMatrix brush;
    float box[4];
    const char* why;
  };
  const AffineMatrix flipped = {-1.43148f, 0, 0, 0.396961f, 200, 0};
  const Case cases[] = {
      {123.527f, 56.1146f, 148.95f, 177.834f, 66.9915f, 131.561f, SPREAD_REFLECT, flipped,
       {58, 37, 359, 381}, "flipped ellipse, origin at the edge, Reflect"},
      {100, 100, 100, 20.05f, 80, 80, SPREAD_REPEAT, kId, {0, 0, 200, 200},
       "circle, origin 0.05 inside the top, Repeat"},
  };
  for (const Case& c : cases) {
    RadialGradientInput in = Input(c.cx, c.cy, c.ox, c.oy, c.rx, c.ry, c.spread);
    in.BrushTransform = c.brush;
    in.Resolution = 96.0f;
    std::memcpy(in.Box, c.box, sizeof c.box);
    uint64_t spans = RadialSpansComputed();
    RadialGradientRaster r;
    ASSERT_EQ(BuildRadialGradientRaster(&in, &r, ctx), RADIAL_PAINTED) << c.why;
    const uint64_t rings = r.Rings, computed = RadialSpansComputed() - spans;
    EXPECT_GT(rings, 50000u) << c.why;
    EXPECT_GE(r.Height, 200u) << c.why;
    EXPECT_LT(computed, 32 * rings) << c.why << ": " << rings << " rings, " << r.Height << " rows";

    std::vector<uint32_t> rows;
    for (uint32_t v = 2; v < r.Height; v += 5) rows.push_back(v);
    const uint64_t row = uint64_t(r.Width) * r.Planes;
    std::vector<uint8_t> got(rows.size() * row);
    spans = RadialSpansComputed();
    ASSERT_EQ(PaintRadialGradientRows(&in, rows.data(), static_cast<uint32_t>(rows.size()),
                                      got.data(), ctx),
              RADIAL_PAINTED)
        << c.why;
    EXPECT_LT(RadialSpansComputed() - spans, 32 * rings) << c.why << ", kept rows";
    for (size_t m = 0; m < rows.size(); ++m)
      ASSERT_EQ(0, std::memcmp(got.data() + m * row, r.Pixels + rows[m] * row, row))
          << c.why << ": raster row " << rows[m];
    ReleaseRadialGradientRaster(&r, ctx);
  }
}

}  // namespace
