// Matrix product and inverse, degree sines, exact float scaling, and cubic
// flattening and subdivision.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "geometry_test_support.h"

namespace {

// Checks the matrix, degree-sine, float-scaling and cubic-flattening helpers against values worked
// out by hand or with the standard math functions. Most matrix results are compared exactly, while
// curve points are held to small tolerances. The scaling tests compare bit patterns, because ==
// treats +0 and -0 as equal and the sign of a zero result matters there. Flattening works in
// place: the control points go into the front of a buffer that returns holding the polyline, and a
// count of 0 means failure.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

// Scaling then shifting takes (1, 1) to (2, 3) and on to (12, 23). In the other order it goes to
// (11, 21) and then (22, 63).
TEST(GeometryMatrixTest, ProductAppliesTheFirstMatrixFirst) {
  const AffineMatrix scale = {2, 0, 0, 3, 0, 0};
  const AffineMatrix shift = {1, 0, 0, 1, 10, 20};
  AffineMatrix out;
  MultiplyMatrix(&scale, &shift, &out);
  FloatPoint p = TransformPoint(&out, 1, 1);
  EXPECT_EQ(p.x, 12.0f);
  EXPECT_EQ(p.y, 23.0f);
  MultiplyMatrix(&shift, &scale, &out);
  p = TransformPoint(&out, 1, 1);
  EXPECT_EQ(p.x, 22.0f);
  EXPECT_EQ(p.y, 63.0f);
}

// The same matrix is both operands and the result. If m11 were stored as 7 before m12 was
// computed, m12 would come out as 7 * 2 + 2 * 4 = 22 instead of 10.
TEST(GeometryMatrixTest, InPlaceSquareUsesTheOldValues) {
  AffineMatrix m = {1, 2, 3, 4, 5, 6};
  MultiplyMatrixInPlace(&m, &m);
  const AffineMatrix want = {7, 10, 15, 22, 28, 40};
  EXPECT_EQ(std::memcmp(&m, &want, sizeof m), 0);
}

TEST(GeometryMatrixTest, Inverse) {
  const AffineMatrix m = {2, 0, 0, 4, 10, 20};
  AffineMatrix out;
  ASSERT_EQ(InvertMatrix(&m, &out), 1);
  EXPECT_EQ(out.m11, 0.5f);
  EXPECT_EQ(out.m12, 0.0f);
  EXPECT_EQ(out.m21, 0.0f);
  EXPECT_EQ(out.m22, 0.25f);
  EXPECT_EQ(out.dx, -5.0f);
  EXPECT_EQ(out.dy, -5.0f);

  const AffineMatrix singular[] = {{0, 0, 0, 0, 5, 5}, {1e-20f, 0, 0, 1e-19f, 0, 0}};  // det 1e-39: subnormal
  for (const AffineMatrix& s : singular) {
    AffineMatrix untouched = {9, 9, 9, 9, 9, 9};
    // A determinant below the normal float range counts as singular. The call returns 0 and leaves
    // the output as it was.
    EXPECT_EQ(InvertMatrix(&s, &untouched), 0);
    EXPECT_EQ(untouched.m11, 9.0f);
  }
  // A result that overflows is replaced by 0, never reported.
  const AffineMatrix tiny = {1e-18f, 0, 0, 1e-18f, 1e30f, 0};
  ASSERT_EQ(InvertMatrix(&tiny, &out), 1);
  // The determinant 1e-36 is still normal and m11 becomes about 1e18, but dx would be near -1e48,
  // beyond float range.
  EXPECT_EQ(out.dx, 0.0f);
  EXPECT_TRUE(std::isfinite(out.m11));
}

TEST(GeometryMatrixTest, DegreeSinesAndCosines) {
  EXPECT_EQ(SinDegrees(90), 1.0f);
  EXPECT_EQ(SinDegrees(-90), -1.0f);
  EXPECT_EQ(CosDegrees(90), 0.0f);
  EXPECT_EQ(CosDegrees(-450), 0.0f);
  EXPECT_EQ(SinDegrees(180), 0.0f);
  EXPECT_EQ(CosDegrees(180), -1.0f);
  // An angle that is not a whole degree is converted to radians in single precision and only then
  // passed to the double sine, so the expected value must round in the same order.
  EXPECT_EQ(SinDegrees(30.5f), float(std::sin(double(30.5f * 0.017453292f))));
  // At the ends of the range the angle is about 16.56 million, below 2^24, so each whole degree is
  // exact as a float and must reduce to 30.
  for (int k = -46000; k <= 46000; k += 997) {
    float a = float(360 * k + 30);
    EXPECT_EQ(SinDegrees(a), SinDegrees(30)) << k;
  }
  for (int i = 0; i < 360; ++i) EXPECT_NEAR(kDegreeSineTable[i], std::sin(i * M_PI / 180), 5e-7) << i;
  EXPECT_TRUE(std::isnan(SinDegrees(NAN)));
  // 3e9 does not fit in a 32-bit signed integer, so this angle must not depend on such a
  // conversion.
  EXPECT_TRUE(std::isfinite(SinDegrees(3e9f)));
}

// One input with its expected value times 256, divided by 256 and halved. Halving has its own
// rules at the extremes, so its column can differ in sign or size from plain division.
struct ScaleCase {
  float x;
  float up, down, half;
  const char* why;
};

TEST(GeometryMatrixTest, ExponentScaling) {
  const float min_normal = FLT_MIN, min_sub = std::numeric_limits<float>::denorm_min();
  const ScaleCase cases[] = {
      {1.5f, 384.0f, 1.5f / 256, 0.75f, "normal"},
      {-3.0f, -768.0f, -3.0f / 256, -1.5f, "negative"},
      {0.0f, 0.0f, 0.0f, 0.0f, "zero"},
      {FLT_MAX, INFINITY, FLT_MAX / 256, FLT_MAX / 2, "overflow multiplies"},
      {min_normal, min_normal * 256, min_normal / 256, min_normal / 2, "to subnormal"},
      {min_sub, min_sub * 256, 0.0f, 0.0f, "smallest subnormal halves to +0"},
      {-min_sub, -min_sub * 256, -0.0f, 0.0f, "negative subnormal halves to +0"},
      {INFINITY, INFINITY, INFINITY, 0.0f, "infinity halves to 0"},
  };
  for (const ScaleCase& c : cases) {
    EXPECT_TRUE(SameBits(ScaleFloatUp256(c.x), c.up)) << c.why;
    EXPECT_TRUE(SameBits(ScaleFloatDown256(c.x), c.down)) << c.why;
    EXPECT_TRUE(SameBits(HalveFloat(c.x), c.half)) << c.why << " " << HalveFloat(c.x);
  }
  EXPECT_EQ(HalveFloat(NAN), 0.0f);
  // Three units shifted right give one. Rounding to nearest even would give two.
  EXPECT_TRUE(SameBits(HalveFloat(3 * min_sub), min_sub)) << "the low mantissa bit is dropped";
}

// Holds the point buffer, used for input and output, and the work stack. Run rewrites the four
// control points, so one static instance can be reused and its arrays stay off the call stack.
struct FlattenFixture {
  FloatPoint points[kFlattenCapacity];
  FloatPoint stack[kFlattenStackPoints];
  uint32_t Run(FloatPoint p0, FloatPoint p1, FloatPoint p2, FloatPoint p3, float t, uint32_t cap) {
    points[0] = p0;
    points[1] = p1;
    points[2] = p2;
    points[3] = p3;
    return FlattenCubicBezier(points, stack, t, cap);
  }
};

// Zero when c lies on the line through a and b. The value grows with the length of a-b: for the
// 60-unit tangents below, 1e-3 means a distance of about 0.00002.
double Cross(FloatPoint a, FloatPoint b, FloatPoint c) {
  return double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x);
}

TEST(GeometryFlattenTest, FlatShortCurveIsSubdividedOnce) {
  static FlattenFixture f;
  // Even a perfectly straight curve is split once, giving the start, the midpoint and the end.
  ASSERT_EQ(f.Run({0, 0}, {1, 0}, {2, 0}, {3, 0}, 0.25f, kFlattenCapacity), 3u);
  EXPECT_EQ(f.points[1].x, 1.5f);
  EXPECT_EQ(f.points[2].x, 3.0f);
}

TEST(GeometryFlattenTest, LongStraightCurveKeepsChordsAtMost12) {
  static FlattenFixture f;
  uint32_t n = f.Run({0, 0}, {33, 0}, {66, 0}, {100, 0}, 0.25f, kFlattenCapacity);
  ASSERT_GE(n, 5u);
  // P0, Q1 of the first piece, piece ends, Q2 of the last piece, P3.
  std::vector<float> ends = {0.0f};
  // Skips points 1 and n - 2, which are control points rather than piece ends. Writing i + 2 < n
  // avoids unsigned wraparound for small n.
  for (uint32_t i = 2; i + 2 < n; ++i) ends.push_back(f.points[i].x);
  ends.push_back(100.0f);
  for (size_t i = 1; i < ends.size(); ++i) EXPECT_LE(ends[i] - ends[i - 1], 12.0f) << i;
  EXPECT_EQ(f.points[n - 1].x, 100.0f);
}

TEST(GeometryFlattenTest, PolylineFollowsTheEndTangentsAndTheCurve) {
  static FlattenFixture f;
  FloatPoint p0 = {0, 0}, p1 = {0, 60}, p2 = {80, 60}, p3 = {80, 0};
  uint32_t n = f.Run(p0, p1, p2, p3, 0.1f, kFlattenCapacity);
  ASSERT_GT(n, 5u);
  EXPECT_NEAR(Cross(p0, p1, f.points[1]), 0.0, 1e-3) << "Q1 of the first piece on P0-P1";
  EXPECT_NEAR(Cross(p2, p3, f.points[n - 2]), 0.0, 1e-3) << "Q2 of the last piece on P2-P3";
  // Piece ends lie on the curve: distance to the densely sampled curve.
  for (uint32_t i = 2; i + 2 < n; ++i) {
    double best = 1e9;
    for (int k = 0; k <= 4000; ++k) {
      double t = k / 4000.0, u = 1 - t;
      // Terms whose control coordinate is 0 are left out: x needs only P2 and P3, y only P1 and
      // P2.
      double x = 3 * u * t * t * 80 + t * t * t * 80;
      double y = 3 * u * u * t * 60 + 3 * u * t * t * 60;
      best = std::fmin(best, std::hypot(x - f.points[i].x, y - f.points[i].y));
    }
    // The curve moves at most 180 units per unit of t, so samples are no more than 0.045 apart and
    // their spacing alone cannot exceed this limit.
    EXPECT_LT(best, 0.05) << i;
  }
}

TEST(GeometryFlattenTest, FourEqualPointsGiveFivePoints) {
  static FlattenFixture f;
  ASSERT_EQ(f.Run({7, 7}, {7, 7}, {7, 7}, {7, 7}, 0.5f, kFlattenCapacity), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.points[i].x, 7.0f);
}

TEST(GeometryFlattenTest, CapacityAndDepthLimitsFail) {
  static FlattenFixture f;
  EXPECT_EQ(f.Run({0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}, 0.1f, 8), 0u);
  EXPECT_EQ(f.Run({0, 0}, {1, 0}, {2, 0}, {3, 0}, 0.25f, 2), 0u) << "capacity below 3";
  // Tolerance 0 on a curved piece never accepts: the 22nd pending half fails.
  EXPECT_EQ(f.Run({0, 0}, {0, 10}, {10, 10}, {10, 0}, 0.0f, kFlattenCapacity), 0u);
  // Non-finite points end (through the halving that zeroes them).
  uint32_t n = f.Run({0, 0}, {INFINITY, NAN}, {-INFINITY, 5}, {10, 0}, 0.5f, kFlattenCapacity);
  // What matters is that the call returns within the buffer. Any count up to the capacity is
  // accepted, 0 included.
  EXPECT_LE(n, kFlattenCapacity);
}

TEST(GeometryFlattenTest, SubdivisionWritesTheMidpointAndTheEnd) {
  FloatPoint p[4] = {{0, 0}, {0, 8}, {8, 8}, {8, 0}};
  // The midpoint weighs the points 1, 3, 3, 1 over 8: x = (24 + 8) / 8 = 4 and y = (24 + 24) / 8 =
  // 6. It replaces p[1] and the end point moves to p[2].
  EXPECT_EQ(SubdivideCubicBezier(p), 3u);
  EXPECT_EQ(p[1].x, 4.0f);
  EXPECT_EQ(p[1].y, 6.0f);
  EXPECT_EQ(p[2].x, 8.0f);
  EXPECT_EQ(p[2].y, 0.0f);
}

}  // namespace
