// Fixed-point operations of the TrueType engine: 64-bit intermediates, results
// saturated or wrapped as each operation states, never undefined.
#include "fonts/truetype/truetype.h"

namespace {

int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

int64_t MultiplyWide(int32_t a, int32_t b) { return int64_t{a} * b; }

// Divides on magnitudes and puts the sign back, so halves round away from zero: -7 / 2 becomes (7
// + 1) / 2 = 4, then -4. A zero divisor saturates by the sign of w, with 0 / 0 giving INT32_MAX.
int32_t DivideWide(int64_t w, int32_t d) {
  bool negative = (w < 0) != (d < 0);
  if (d == 0) return w < 0 ? INT32_MIN : INT32_MAX;
  uint64_t magnitude = w < 0 ? 0 - static_cast<uint64_t>(w) : static_cast<uint64_t>(w);
  uint64_t divisor = d < 0 ? 0 - static_cast<uint64_t>(int64_t{d}) : static_cast<uint64_t>(d);
  // Adding half the divisor could wrap 64 bits; such a quotient saturates instead.
  if (magnitude > UINT64_MAX - divisor / 2) return negative ? INT32_MIN : INT32_MAX;
  uint64_t q = (magnitude + divisor / 2) / divisor;
  if (q > 0x7FFFFFFFu) return negative ? INT32_MIN : INT32_MAX;
  return negative ? -static_cast<int32_t>(q) : static_cast<int32_t>(q);
}

int32_t MulDiv(int32_t a, int32_t b, int32_t divisor) {
  return DivideWide(MultiplyWide(a, b), divisor);
}

int32_t FixMul(int32_t a, int32_t b) {
  if (a == 0 || b == 0) return 0;
  return Saturate((MultiplyWide(a, b) + 0x8000) >> 16);
}

int32_t FracMul(int32_t a, int32_t b) {
  return Saturate((MultiplyWide(a, b) + (int64_t{1} << 29)) >> 30);
}

int32_t MulByF2Dot14(int32_t a, int32_t b) {
  // Wraps to 32 bits rather than saturating, unlike FixMul and FracMul.
  return static_cast<int32_t>(static_cast<uint64_t>((MultiplyWide(a, b) + 0x2000) >> 14));
}

int32_t Mul26Dot6(int32_t a, int32_t b) {
  uint32_t ma = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  uint32_t mb = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
  // 46340 squared plus 32 still fits in int32_t, so the short path cannot overflow. Larger factors
  // go through a 64-bit magnitude whose low 32 bits are kept.
  if (ma <= 46340 && mb <= 46340) return (a * b + 32) >> 6;
  uint64_t m = (uint64_t{ma} * mb + 32) >> 6;
  uint32_t r = static_cast<uint32_t>(m);
  return static_cast<int32_t>(((a < 0) != (b < 0)) ? 0u - r : r);
}

int32_t FracSqrt(int32_t x) {
  if (x < 0) return INT32_MIN;
  // sqrt(x / 2^30) * 2^30 = sqrt(x * 2^30), rounded to nearest.
  uint64_t v = static_cast<uint64_t>(x) << 30;
  uint64_t r = 0;
  // Finds one root bit per step, from the top down; v keeps the remainder. As v is below 2^61, the
  // root fits in int32_t.
  for (uint64_t bit = uint64_t{1} << 62; bit; bit >>= 2) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
  }
  if (v > r) ++r;  // remainder above r: the root is nearer r + 1
  return static_cast<int32_t>(r);
}
