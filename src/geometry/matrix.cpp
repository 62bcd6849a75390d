// The numeric kernel: affine matrix product and inverse, sines and cosines of
// angles in degrees (whole degrees from a table), exact scaling by 256 and by
// 1/2 through the exponent, and the flattening and subdivision of one cubic
// Bezier curve. Single precision throughout; nothing here allocates.
#include <cmath>
#include <cstring>

#include "geometry/geometry.h"

// Combines and inverts affine transforms that map a point as x*m11 + y*m21 + dx, and reduces a
// cubic curve to a run of chords. The degree functions try a compile-time table first and fall
// back to the math library for other angles. Flattening tests one piece at a time, halves it when
// it is too curved or too long, and parks the right halves on a caller-supplied stack, so points
// come out in order from start to end.
AffineMatrix* MultiplyMatrix(const AffineMatrix* a, const AffineMatrix* b, AffineMatrix* out) {
  // The result applies a first and then b. Fields of out are written while a and b are still being
  // read, so out must be separate from both.
  out->m11 = a->m11 * b->m11 + a->m12 * b->m21;
  out->m12 = a->m11 * b->m12 + a->m12 * b->m22;
  out->m21 = a->m21 * b->m11 + a->m22 * b->m21;
  out->m22 = a->m21 * b->m12 + a->m22 * b->m22;
  out->dx = a->dx * b->m11 + a->dy * b->m21 + b->dx;
  out->dy = a->dx * b->m12 + a->dy * b->m22 + b->dy;
  return out;
}

void MultiplyMatrixInPlace(AffineMatrix* a, const AffineMatrix* b) {
  AffineMatrix product;
  MultiplyMatrix(a, b, &product);
  *a = product;
}

// Infinities, NaN and subnormal quotients become 0, while a zero keeps its sign.
static float FiniteNormalOrZero(float v) {
  int c = std::fpclassify(v);
  return (c == FP_NORMAL || c == FP_ZERO) ? v : 0.0f;
}

int InvertMatrix(const AffineMatrix* m, AffineMatrix* out) {
  float det = m->m11 * m->m22 - m->m12 * m->m21;
  // A determinant smaller than the least normal float counts as singular, and out is then left
  // untouched.
  if (std::fabs(det) < 1.1754944e-38f) return 0;
  out->m11 = FiniteNormalOrZero(m->m22 / det);
  out->m12 = FiniteNormalOrZero(-m->m12 / det);
  out->m21 = FiniteNormalOrZero(-m->m21 / det);
  out->m22 = FiniteNormalOrZero(m->m11 / det);
  out->dx = FiniteNormalOrZero((m->dy * m->m21 - m->dx * m->m22) / det);
  out->dy = FiniteNormalOrZero((m->dx * m->m12 - m->m11 * m->dy) / det);
  return 1;
}

// ---------------------------------------------------------------------------
// Degree sines. The table is built at compile time from a Taylor series on
// the first quadrant and mirrored, so 0, 90, 180 and 270 are exact.

namespace {

constexpr double SineOfDegreesSeries(int degrees) {
  double x = degrees * 3.14159265358979323846 / 180.0;
  double term = x, sum = x;
  for (int n = 1; n < 20; ++n) {
    // Each term follows from the one before: for n = 1 the factor is -x*x / (2*3), which turns x
    // into -x^3/3!.
    term *= -x * x / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sum;
}

struct SineTable {
  float v[360];
};

constexpr SineTable BuildSineTable() {
  SineTable t{};
  for (int i = 0; i <= 90; ++i) {
    float s = i == 90 ? 1.0f : static_cast<float>(SineOfDegreesSeries(i));
    t.v[i] = s;
    t.v[180 - i] = s;
  }
  // The lower half circle is the upper one negated: i = 30 fills 210 and 330 from v[30]. Neither
  // loop reaches 270, which is why it is set by hand below.
  for (int i = 1; i < 90; ++i) {
    t.v[180 + i] = -t.v[i];
    t.v[360 - i] = -t.v[i];
  }
  t.v[0] = 0.0f;
  t.v[180] = 0.0f;
  t.v[270] = -1.0f;
  return t;
}

}  // namespace

constexpr SineTable kSines = BuildSineTable();
const float kDegreeSineTable[360] = {
#define S10(b)                                                                         \
  kSines.v[b], kSines.v[b + 1], kSines.v[b + 2], kSines.v[b + 3], kSines.v[b + 4],     \
      kSines.v[b + 5], kSines.v[b + 6], kSines.v[b + 7], kSines.v[b + 8], kSines.v[b + 9]
#define S60(b) S10(b), S10(b + 10), S10(b + 20), S10(b + 30), S10(b + 40), S10(b + 50)
    S60(0), S60(60), S60(120), S60(180), S60(240), S60(300),
#undef S60
#undef S10
};

// Whole degrees in the 32-bit integer range: the index of the angle mod 360.
static inline int WholeDegreeIndex(float angle, int* index) {
  // The negated form makes NaN fail too. The range must be checked before the cast, because
  // converting an out-of-range float to an integer is undefined.
  if (!(angle >= -2147483648.0f && angle < 2147483648.0f)) return 0;
  int32_t whole = static_cast<int32_t>(angle);
  if (static_cast<float>(whole) != angle) return 0;
  int32_t r = whole % 360;
  // The remainder takes the sign of the dividend: -450 % 360 is -90, which becomes index 270.
  if (r < 0) r += 360;
  *index = r;
  return 1;
}

float SinDegrees(float angle) {
  int i;
  if (WholeDegreeIndex(angle, &i)) return kDegreeSineTable[i];
  float radians = angle * 0.017453292f;
  return static_cast<float>(std::sin(static_cast<double>(radians)));
}

float CosDegrees(float angle) {
  int i;
  // Cosine is sine a quarter turn ahead: 300 degrees reads entry 390 % 360 = 30.
  if (WholeDegreeIndex(angle, &i)) return kDegreeSineTable[(i + 90) % 360];
  float radians = angle * 0.017453292f;
  return static_cast<float>(std::cos(static_cast<double>(radians)));
}

// ---------------------------------------------------------------------------
// Exponent arithmetic.

static inline uint32_t Bits(float x) {
  uint32_t u;
  std::memcpy(&u, &x, 4);
  return u;
}
static inline float FromBits(uint32_t u) {
  float x;
  std::memcpy(&x, &u, 4);
  return x;
}

float ScaleFloatUp256(float x) {
  uint32_t u = Bits(x);
  uint32_t e = (u >> 23) & 0xFF;
  // Adding 8 to the exponent field multiplies by 2^8, so 1.0 goes from exponent 127 to 135. Zero,
  // subnormals, overflow, infinities and NaN take the multiplication instead.
  if (e >= 1 && e + 8 <= 254) return FromBits(u + (8u << 23));
  return x * 256.0f;
}

float ScaleFloatDown256(float x) {
  uint32_t u = Bits(x);
  uint32_t e = (u >> 23) & 0xFF;
  // The exponent must be at least 9 so that it is still 1 or more, hence normal, after losing 8.
  if (e >= 9 && e <= 254) return FromBits(u - (8u << 23));
  return x * (1.0f / 256.0f);
}

float HalveFloat(float x) {
  uint32_t u = Bits(x);
  uint32_t sign = u & 0x80000000u;
  uint32_t e = (u >> 23) & 0xFF;
  uint32_t mantissa = u & 0x7FFFFFu;
  if (e == 255) return 0.0f;  // infinities and NaN never propagate
  if (e >= 2) return FromBits(u - (1u << 23));
  // The result drops into the subnormal range, so the implicit leading bit is made explicit before
  // the shift. The lowest bit is truncated, not rounded.
  if (e == 1) return FromBits(sign | ((0x800000u | mantissa) >> 1));
  mantissa >>= 1;
  if (mantissa == 0) return 0.0f;
  return FromBits(sign | mantissa);
}

// ---------------------------------------------------------------------------
// Cubic flattening.

namespace {

// If a sum overflows to infinity, HalveFloat turns that coordinate into 0.
inline FloatPoint Mid(FloatPoint a, FloatPoint b) {
  return {HalveFloat(a.x + b.x), HalveFloat(a.y + b.y)};
}

struct Split {
  FloatPoint l1, l2, mid, r1, r2;
};

// De Casteljau's construction at the middle of the curve: q0, l1, l2, mid is the left half and
// mid, r1, r2, q3 the right.
inline Split SplitCubic(FloatPoint q0, FloatPoint q1, FloatPoint q2, FloatPoint q3) {
  Split s;
  s.l1 = Mid(q0, q1);
  FloatPoint m = Mid(q1, q2);
  s.r2 = Mid(q2, q3);
  s.r1 = Mid(m, s.r2);
  s.l2 = Mid(s.l1, m);
  s.mid = Mid(s.l2, s.r1);
  return s;
}

// Every postponed right half takes three stack entries above the single end point at the bottom.
constexpr uint32_t kMaxPendingHalves = (kFlattenStackPoints - 1) / 3;  // 21

}  // namespace

uint32_t SubdivideCubicBezier(FloatPoint* points) {
  Split s = SplitCubic(points[0], points[1], points[2], points[3]);
  FloatPoint end = points[3];
  points[1] = s.mid;
  points[2] = end;
  return 3;
}

// Replaces the control points with the polyline and returns its point count, or 0 when capacity or
// the stack runs out. points[0] stays as the start; the rest may already be overwritten on
// failure.
uint32_t FlattenCubicBezier(FloatPoint* points, FloatPoint* stack, float tolerance,
                            uint32_t capacity) {
  FloatPoint q0 = points[0], q1 = points[1], q2 = points[2], q3 = points[3];
  const FloatPoint p3 = q3;
  stack[0] = p3;
  uint32_t top = 1;  // entries used in stack
  uint32_t pending = 0;
  uint32_t out = 1;  // next slot of points
  bool first_output = true;
  for (;;) {
    float dx = q3.x - q0.x, dy = q3.y - q0.y;
    float adx = std::fabs(dx), ady = std::fabs(dy);
    bool flat;
    if (adx + ady >= 0.000244f) {
      // Estimates the chord length without a square root: 3 by 4 gives 4 + 1.5 = 5.5. The cross
      // products below equal distance from the chord times its length, hence the scaled limit.
      // Pieces longer than 12 are split even when straight.
      float length = adx > ady ? adx + ady / 2.0f : ady + adx / 2.0f;
      float limit = length * tolerance;
      flat = length <= 12.0f && std::fabs((q1.x - q0.x) * dy - (q1.y - q0.y) * dx) <= limit &&
             std::fabs((q3.x - q2.x) * dy - (q3.y - q2.y) * dx) <= limit;
    } else {
      flat = std::fabs(q1.x - q0.x) + std::fabs(q1.y - q0.y) <= tolerance &&
             std::fabs(q3.x - q2.x) + std::fabs(q3.y - q2.y) <= tolerance;
    }
    // True only for the whole undivided curve, since a split raises pending and nothing is popped
    // before the first output.
    bool very_first = first_output && pending == 0;
    if (flat && very_first) {
      if (std::fabs(static_cast<double>(dx)) >= 1e-9 || std::fabs(static_cast<double>(dy)) >= 1e-9) {
        if (capacity < 3) return 0;
        return SubdivideCubicBezier(points);
      }
      flat = false;  // start and end coincide: split once before accepting
    }
    if (!flat) {
      if (pending == kMaxPendingHalves) return 0;
      Split s = SplitCubic(q0, q1, q2, q3);
      stack[top++] = s.r2;
      stack[top++] = s.r1;
      stack[top++] = s.mid;
      pending += 1;
      q1 = s.l1;
      q2 = s.l2;
      q3 = s.mid;
      continue;
    }
    if (first_output) {
      if (out >= capacity) return 0;
      points[out++] = q1;
      first_output = false;
    }
    if (out >= capacity) return 0;
    points[out++] = q3;
    if (pending == 0) {
      // The last piece contributes its second control point in place of the end just written, and
      // the exact end follows. One split into two flat halves thus yields five points.
      points[out - 1] = q2;
      if (out >= capacity) return 0;
      points[out++] = p3;
      return out;
    }
    // The right half pending on top, pushed as R2, R1, mid: it runs mid, R1,
    // R2 to the entry below it.
    top -= 3;
    q0 = stack[top + 2];
    q1 = stack[top + 1];
    q2 = stack[top];
    // This entry is the mid of the enclosing postponed half, or the curve's end at the bottom. It
    // is read but left in place.
    q3 = stack[top - 1];
    pending -= 1;
  }
}
