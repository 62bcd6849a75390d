// Linear gradients: the axis verdicts (a table and a brush-space oracle over
// random transforms), stop trimming, and the ramp tile: sizes, placement and
// every entry against the colour its axis parameter gives.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "brush/brush.h"
#include "conversion_test.h"
#include "gradient_support.h"
#include "geometry/geometry.h"

namespace {

using gradienttest::GrayStop;
using gradienttest::SrgbStop;

// One call of ComputeLinearGradientAxis and its expected results. The box is left, top, right,
// bottom in device space, while start and end are in brush space and reach the device through m.
struct AxisCase {
  float start[2], end[2];
  AffineMatrix m;
  float box[4];
  uint32_t verdict;
  float s, p, q;  // s checked unless verdict 1 or 2
  const char* why;
};

// The transform that changes nothing, so brush and device coordinates agree. The tile tests pass
// it for both of their matrices.
constexpr AffineMatrix kId = {1, 0, 0, 1, 0, 0};

// With kId and an axis from 0 to 100, a device x of 25 is parameter 0.25. In "the example" the box
// runs from -25 to 50, so the parameters run from -0.25 to 0.5: s is the 0.25 before the start, p
// is held at 0 and q is 0.5. When both ends are passed, s is the larger overshoot: -10 to 150
// gives 0.1 and 0.5, so 0.5.
const AxisCase kAxes[] = {
    {{0, 0}, {100, 0}, kId, {110, 0, 150, 10}, AXIS_AFTER_END, 0, 0, 1, "wholly past the end"},
    {{0, 0}, {100, 0}, kId, {-50, 0, -10, 10}, AXIS_BEFORE_START, 0, 0, 1, "wholly before"},
    {{5, 5}, {5, 5}, kId, {0, 0, 10, 10}, AXIS_AFTER_END, 0, 0, 1, "the axis collapses"},
    {{0, 0}, {100, 0}, {0, 0, 0, 0, 3, 3}, {0, 0, 10, 10}, AXIS_AFTER_END, 0, 0, 1,
     "both ends map to one device point"},
    {{0, 0}, {100, 0}, kId, {-25, 0, 50, 10}, AXIS_BEFORE_ONLY, 0.25f, 0, 0.5f, "the example"},
    {{0, 0}, {100, 0}, kId, {20, 0, 60, 10}, AXIS_INSIDE, 0, 0.2f, 0.6f, "inside"},
    {{0, 0}, {100, 0}, kId, {20, 0, 130, 10}, AXIS_BEYOND_END, 0.3f, 0.2f, 1, "past the end"},
    {{0, 0}, {100, 0}, kId, {-10, 0, 150, 10}, AXIS_BEYOND_BOTH, 0.5f, 0, 1,
     "both sides: the longer"},
    {{0, 0}, {0, 50}, {2, 0, 0, 2, 0, 0}, {0, -50, 10, 150}, AXIS_BEYOND_BOTH, 0.5f, 0, 1,
     "uniform scale, vertical axis"},
    {{0, 0}, {50, 0}, {2, 0, 0, 1, 0, 0}, {-25, 0, 50, 10}, AXIS_BEFORE_ONLY, 0.25f, 0, 1,
     "unequal axes: p and q stay 0 and 1"},
};

TEST(LinearAxis, VerdictTable) {
  for (const AxisCase& c : kAxes) {
    // -9 matches no expected value, so an output that is left unwritten fails the checks below.
    float s = -9, p = -9, q = -9;
    EXPECT_EQ(ComputeLinearGradientAxis(c.start, c.end, &c.m, c.box, &s, &p, &q), c.verdict)
        << c.why;
    // A box wholly outside the axis has no s, p or q to compare; the numbers in those rows are
    // fillers.
    if (c.verdict == AXIS_AFTER_END || c.verdict == AXIS_BEFORE_START) continue;
    EXPECT_NEAR(s, c.s, 1e-5) << c.why;
    EXPECT_NEAR(p, c.p, 1e-5) << c.why;
    EXPECT_NEAR(q, c.q, 1e-5) << c.why;
  }
}

// The parameter of a device point is its brush-space parameter (through the
// inverse transform); for similarity transforms and for transforms with
// unequal axes the verdict and s follow from it.
TEST(LinearAxis, MatchesBrushSpaceParameters) {
  // The fixed seed repeats the same sequence with the same standard library, so a trial number in
  // a failure message can be run again.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  int checked = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    AffineMatrix m;
    const bool similarity = trial % 2 == 0;
    if (similarity) {
      // Even trials rotate by up to 3 radians and scale both axes by the same 0.5 to 2.5, so
      // angles and the ratio of lengths survive the transform.
      const float a = u(rng) * 3.0f, sc = 0.5f + 2.0f * std::fabs(u(rng));
      m = {sc * std::cos(a), sc * std::sin(a), -sc * std::sin(a), sc * std::cos(a), 50 * u(rng),
           50 * u(rng)};
    } else {
      m = {2 * u(rng), 2 * u(rng), 2 * u(rng), 2 * u(rng), 50 * u(rng), 50 * u(rng)};
      // Squared device lengths of the two brush unit vectors. Near-equal lengths are skipped so
      // that the odd trials stay clearly in the unequal-axes case.
      const float lx = m.m11 * m.m11 + m.m12 * m.m12, ly = m.m21 * m.m21 + m.m22 * m.m22;
      if (std::fabs(lx - ly) < 0.05f) continue;
      // A determinant near zero flattens the plane, and its inverse would magnify rounding errors
      // in the oracle.
      if (std::fabs(m.m11 * m.m22 - m.m12 * m.m21) < 0.2f) continue;
    }
    const float start[2] = {100 * u(rng), 100 * u(rng)};
    const float end[2] = {100 * u(rng), 100 * u(rng)};
    // Both differences must be at least 1, which keeps the slope below finite and nonzero; it is
    // computed by a division and then divided by.
    if (std::fabs(start[0] - end[0]) < 1 || std::fabs(start[1] - end[1]) < 1) continue;
    float box[4] = {200 * u(rng), 200 * u(rng), 0, 0};
    box[2] = box[0] + 100 * std::fabs(u(rng));
    box[3] = box[1] + 100 * std::fabs(u(rng));
    // D is snapped to an axis when nearly parallel to it; keep away from that.
    const float slope = (start[1] - end[1]) / (start[0] - end[0]);
    // The device image of (1, -1/slope), the brush direction perpendicular to the axis, along
    // which the colour is constant. With slope 2 and no transform it is (1, -0.5).
    const float dx = m.m11 - m.m21 / slope, dy = m.m12 - m.m22 / slope;
    if (!similarity && (std::fabs(dx) < 0.05f || std::fabs(dy) < 0.05f)) continue;

    AffineMatrix inv;
    ASSERT_TRUE(InvertMatrix(&m, &inv));
    // The bounds start reversed, so the first corner replaces both.
    double lo = 1e30, hi = -1e30;
    const double ex = end[0] - start[0], ey = end[1] - start[1];
    // Bit 0 of c picks the x side and bit 1 the y side, so c = 2 is left, bottom. The parameter is
    // affine in x and y, so its extremes over the box lie at corners and four points are enough.
    for (int c = 0; c < 4; ++c) {
      const float x = c & 1 ? box[2] : box[0], y = c & 2 ? box[3] : box[1];
      const double bx = double(inv.m11) * x + double(inv.m21) * y + inv.dx - start[0];
      const double by = double(inv.m12) * x + double(inv.m22) * y + inv.dy - start[1];
      // Projection onto the axis divided by its squared length: 0 at start, 1 at end.
      const double t = (bx * ex + by * ey) / (ex * ex + ey * ey);
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    if (std::fabs(lo) < 1e-3 || std::fabs(hi) < 1e-3 || std::fabs(lo - 1) < 1e-3 ||
        std::fabs(hi - 1) < 1e-3) {
      continue;  // a corner on a boundary: single precision may go either way
    }
    // The order of the branches matters: once the wholly outside and inside cases are gone, lo >=
    // 0 implies hi > 1. For lo = -0.3 and hi = 1.2 the last branch gives want_s = max(0.3, 0.2) =
    // 0.3.
    uint32_t want;
    double want_s = 0;
    if (hi < 0) want = AXIS_BEFORE_START;
    else if (lo > 1) want = AXIS_AFTER_END;
    else if (lo >= 0 && hi <= 1) want = AXIS_INSIDE;
    else if (lo < 0 && hi <= 1) want = AXIS_BEFORE_ONLY, want_s = -lo;
    else if (lo >= 0) want = AXIS_BEYOND_END, want_s = hi - 1;
    else want = AXIS_BEYOND_BOTH, want_s = std::max(-lo, hi - 1);
    float s = 0, p = 0, q = 1;
    const uint32_t got = ComputeLinearGradientAxis(start, end, &m, box, &s, &p, &q);
    ASSERT_EQ(got, want) << "trial " << trial;
    if (want != AXIS_BEFORE_START && want != AXIS_AFTER_END) {
      // The tolerance grows with s, since a far box corner carries a larger absolute rounding
      // error: at s = 4 it is 0.005.
      EXPECT_NEAR(s, want_s, 1e-3 * (1 + want_s)) << "trial " << trial;
    }
    // p and q are compared for similarities only, because with unequal axes they stay 0 and 1 even
    // when the box covers less.
    if (similarity && want == AXIS_INSIDE) {
      EXPECT_NEAR(p, lo, 1e-3) << "trial " << trial;
      EXPECT_NEAR(q, hi, 1e-3) << "trial " << trial;
    }
    ++checked;
  }
  // Guards against the skips above discarding so many trials that the test passes without testing
  // much.
  EXPECT_GT(checked, 1000);
}

// Stops are pairs of offset and gray level, before and after trimming to the range p to q.
struct TrimCase {
  std::vector<std::pair<float, uint8_t>> in;
  float p, q;
  std::vector<std::pair<float, uint8_t>> out;
  const char* why;
};

// Offsets are rescaled as (o - p) / (q - p), and colours at the cuts are interpolated and
// truncated. In the third row the cut at 0.25 lies 0.15 into the 0.9 between the last two stops:
// 100 + 100 / 6 = 116.67, stored as 116.
const TrimCase kTrims[] = {
    {{{0, 0}, {1, 200}}, 0.25f, 0.75f, {{0, 50}, {1, 150}}, "the example"},
    {{{0, 0}, {0.5f, 100}, {1, 200}}, 0.25f, 0.75f, {{0, 50}, {0.5f, 100}, {1, 150}},
     "a stop inside is rescaled"},
    {{{0, 0}, {0.1f, 100}, {1, 200}}, 0.25f, 0.75f, {{-1, 0}, {0, 116}, {1, 172}},
     "a stop before p is dropped with Offset -1"},
    {{{0, 0}, {0.5f, 100}, {0.9f, 180}, {1, 200}}, 0.25f, 0.75f,
     {{0, 50}, {0.5f, 100}, {1, 150}, {1.5f, 200}}, "the stop after the cut moves past 1"},
    {{{0.6f, 0}, {0.8f, 100}}, 0.2f, 0.5f, {{4.0f / 3.0f, 0}, {2, 100}},
     "stops wholly past q keep rescaled offsets above 1"},
};

TEST(LinearTrim, Table) {
  for (const TrimCase& c : kTrims) {
    std::vector<GradientStop> stops;
    for (auto [o, g] : c.in) stops.push_back(GrayStop(o, g));
    float start[2] = {0, 0}, end[2] = {100, 40};
    ASSERT_EQ(TrimGradientStops(OUT_GRAY, c.p, c.q, start, end, stops.data(),
                                static_cast<uint32_t>(stops.size()), OUT_GRAY - 1),
              1)
        << c.why;
    // Trimming works in place and keeps the number of stops, so in and out have equal length and
    // match index by index.
    for (size_t j = 0; j < c.out.size(); ++j) {
      EXPECT_NEAR(stops[j].Offset, c.out[j].first, 1e-5) << c.why << " stop " << j;
      EXPECT_EQ(stops[j].Channels.Bytes[0], c.out[j].second) << c.why << " stop " << j;
    }
    // The end points move along the axis with the cut: p = 0.25 and q = 0.75 turn (0, 0)-(100, 40)
    // into (25, 10)-(75, 30).
    EXPECT_FLOAT_EQ(start[0], 100 * c.p);
    EXPECT_FLOAT_EQ(start[1], 40 * c.p);
    EXPECT_FLOAT_EQ(end[0], 100 * c.q);
    EXPECT_FLOAT_EQ(end[1], 40 * c.q);
  }
  GradientStop two[2] = {GrayStop(0, 0), GrayStop(1, 1)};
  float s[2] = {0, 0}, e[2] = {1, 1};
  EXPECT_EQ(TrimGradientStops(6, 0.25f, 0.75f, s, e, two, 2, 5), 0) << "ContextColor format";
  EXPECT_EQ(s[0], 0.0f) << "nothing changed";
}

// Supplies the ctx that the tile tests hand to both build and release.
class LinearTile : public testhost::ConversionTest {};

// n counts the entries of the ramp proper, pad those added on each side, so entries = n + 2 * pad.
struct TileCase {
  uint32_t spread;
  float s;
  uint32_t n, pad, entries, tile_mode;
  const char* why;
};

TEST_F(LinearTile, SizesAndPlacement) {
  const TileCase cases[] = {
      {SPREAD_REPEAT, 0.0f, 300, 0, 300, TILE_TILE, "Repeat: one ramp"},
      {SPREAD_REFLECT, 0.0f, 300, 0, 300, TILE_FLIP_X, "Reflect: mirrored by the tile"},
      {SPREAD_PAD, 0.5f, 300, 151, 602, TILE_TILE, "Pad with s = 0.5"},
      {SPREAD_PAD, 0.0f, 300, 1, 302, TILE_TILE, "Pad always has one entry each side"},
  };
  // The axis is 96 units long, one inch, so at 300 dots per inch the ramp has 300 entries. Pad
  // with s = 0.5 adds 150 + 1 on each side, 602 in all.
  GradientStop stops[2] = {GrayStop(0, 10), GrayStop(1, 250)};
  const float start[2] = {0, 0}, end[2] = {96, 0};
  for (const TileCase& c : cases) {
    LinearGradientTile t;
    ASSERT_EQ(BuildLinearGradientTile(start, end, OUT_GRAY, OUT_GRAY, c.spread, stops, 2, 300.0f,
                                      &kId, &kId, c.s, &t, ctx),
              1)
        << c.why;
    EXPECT_EQ(t.RampEntries, c.n) << c.why;
    EXPECT_EQ(t.PadEntries, c.pad) << c.why;
    EXPECT_EQ(t.Entries, c.entries) << c.why;
    EXPECT_EQ(t.TileMode, c.tile_mode) << c.why;
    // Entries turned back into brush units at 96 per inch: 300 entries are 96 units, 602 are
    // 192.64.
    const float width = c.entries * 96.0f / 300.0f;
    EXPECT_FLOAT_EQ(t.Viewbox[2], width);
    EXPECT_FLOAT_EQ(t.Viewbox[3], 1.0f);
    EXPECT_FLOAT_EQ(t.Viewport[2], width);
    EXPECT_FLOAT_EQ(t.Viewport[3], 100.0f);
    // The tile starts pad entries before StartPoint along the axis.
    EXPECT_NEAR(t.Transform.dx, -(c.pad * 96.0f / 300.0f), 1e-4) << c.why;
    EXPECT_NEAR(t.Transform.m11, 1.0f, 1e-6);
    // Both ends of the row hold the exact end colours, whether they are pad entries or the ramp's
    // own first and last.
    EXPECT_EQ(t.Ramp[0], 10);
    EXPECT_EQ(t.Ramp[c.entries - 1], 250);
    ReleaseLinearGradientTile(&t, ctx);
  }
}

// Every entry of a tile, at the device point where the placement puts it,
// shows the colour of that point's axis parameter (within one level of the
// truncated byte, or one entry of position).
TEST_F(LinearTile, EntriesFollowTheAxisParameter) {
  GradientStop stops[3] = {GrayStop(0, 0), GrayStop(0.4f, 220), GrayStop(1, 30)};
  const float start[2] = {10, 20}, end[2] = {70, 60};
  const AffineMatrix brush = {1, 0.3f, -0.2f, 1.5f, 5, -4};
  const AffineMatrix element = {2, 0, 0, 2, 30, 10};
  AffineMatrix t_all;
  // Brush first, then element: t_all takes brush space to device space. The build call below takes
  // the same two matrices in the opposite order, element before brush.
  MultiplyMatrix(&brush, &element, &t_all);
  // The expected gray, held at the end colours outside 0 to 1: t = 0.2 gives 110 and t = 0.7 gives
  // 125.
  auto colour_at = [&](double t) {
    if (t <= 0) return 0.0;
    if (t >= 1) return 30.0;
    if (t < 0.4) return 220.0 * t / 0.4;
    return 220.0 + (30.0 - 220.0) * (t - 0.4) / 0.6;
  };
  for (uint32_t spread : {SPREAD_PAD, SPREAD_REPEAT}) {
    LinearGradientTile tile;
    ASSERT_EQ(BuildLinearGradientTile(start, end, OUT_GRAY, OUT_GRAY, spread, stops, 3, 300.0f,
                                      &element, &brush, 0.25f, &tile, ctx),
              1);
    AffineMatrix inv;
    ASSERT_TRUE(InvertMatrix(&t_all, &inv));
    const double ex = end[0] - start[0], ey = end[1] - start[1];
    const float step = tile.Viewbox[2] / tile.Entries;
    for (uint32_t j = 0; j < tile.Entries; ++j) {
      // The middle of entry j, a little way across the axis.
      const FloatPoint dev = TransformPoint(&tile.Transform, (j + 0.5f) * step, 37.0f);
      // Going back through the inverse checks the placement and the colours together: a misplaced
      // tile shows the wrong gray at this point.
      const FloatPoint b = TransformPoint(&inv, dev.x, dev.y);
      const double t = ((b.x - start[0]) * ex + (b.y - start[1]) * ey) / (ex * ex + ey * ey);
      // The best match among this position and one ramp entry to either side; the limit of 1.5
      // below leaves room for the truncated byte.
      double best = 1e9;
      for (int dj = -1; dj <= 1; ++dj) {
        const double tt = t + dj / static_cast<double>(tile.RampEntries);
        best = std::min(best, std::fabs(tile.Ramp[j] - colour_at(tt)));
      }
      ASSERT_LT(best, 1.5) << "spread " << spread << " entry " << j << " t " << t;
    }
    ReleaseLinearGradientTile(&tile, ctx);
  }
}

// Each bad input must return 0, and a refused build is not followed by a release.
TEST_F(LinearTile, Refusals) {
  GradientStop stops[2] = {GrayStop(0, 0), GrayStop(1, 255)};
  LinearGradientTile t;
  const float s0[2] = {0, 0};
  const float far[2] = {2e9f, 0}, wide[2] = {20000, 0}, ok[2] = {96, 0};
  EXPECT_EQ(BuildLinearGradientTile(s0, far, OUT_GRAY, OUT_GRAY, SPREAD_PAD, stops, 2, 300, &kId,
                                    &kId, 0, &t, ctx),
            0)
      << "axis above 1e9";
  // 20000 units * 300 / 96 = 62500 entries; Repeat adds no pads, so the ramp alone is too wide.
  EXPECT_EQ(BuildLinearGradientTile(s0, wide, OUT_GRAY, OUT_GRAY, SPREAD_REPEAT, stops, 2, 300,
                                    &kId, &kId, 0, &t, ctx),
            0)
      << "62500 entries: wider than a placed row";
  // The ramp itself is a modest 300 entries, but 200 * 300 asks for about 60000 more on each side.
  EXPECT_EQ(BuildLinearGradientTile(s0, ok, OUT_GRAY, OUT_GRAY, SPREAD_PAD, stops, 2, 300, &kId,
                                    &kId, 200.0f, &t, ctx),
            0)
      << "pads beyond the row limit";
  // Float is refused as the third argument; the loop below passes it as the fourth.
  EXPECT_EQ(BuildLinearGradientTile(s0, ok, OUT_RGB_FLOAT, OUT_GRAY, SPREAD_PAD, stops, 2, 300,
                                    &kId, &kId, 0, &t, ctx),
            0)
      << "a float ramp format";
  EXPECT_EQ(BuildLinearGradientTile(s0, ok, OUT_GRAY, OUT_GRAY, 0, stops, 2, 300, &kId, &kId, 0,
                                    &t, ctx),
            0)
      << "no spread method";
  // Ordered comparisons with NaN are false, so a plain upper-limit test would not catch it.
  EXPECT_EQ(BuildLinearGradientTile(s0, ok, OUT_GRAY, OUT_GRAY, SPREAD_PAD, stops, 2, 300, &kId,
                                    &kId, NAN, &t, ctx),
            0)
      << "NaN ramp offset";
  // Fails the first, second and third allocation attempt of a build in turn, counting from the
  // attempts already made.
  for (uint64_t nth = 1; nth <= 3; ++nth) {
    testhost::FailAttempt(testhost::Ledger().attempts + nth);
    // A fresh copy for every pass keeps the offsets of stops, while the colours are rewritten as
    // scRGB black and white.
    GradientStop f[2] = {stops[0], stops[1]};
    f[0].ColorKind = f[1].ColorKind = COLOR_SCRGB;
    f[0].Channels.Slots[0] = f[0].Channels.Slots[1] = f[0].Channels.Slots[2] = 0;
    f[1].Channels.Slots[0] = f[1].Channels.Slots[1] = f[1].Channels.Slots[2] = 1;
    const int r = BuildLinearGradientTile(s0, ok, OUT_GRAY, OUT_RGB_FLOAT, SPREAD_PAD, f, 2, 300,
                                          &kId, &kId, 0, &t, ctx);
    testhost::FailAttempt(0);
    // The result is not asserted, since a build that makes fewer than nth attempts can succeed;
    // its tile then has to be released.
    if (r) ReleaseLinearGradientTile(&t, ctx);
  }
}

}  // namespace
