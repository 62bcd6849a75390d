// Lattice arithmetic of the brush painters, in 64 bits: floor division,
// floor shift and the non-negative remainder, and the search of a position
// in a list of u16 repeat counts (used by the image and tile painters with
// and without an alpha plane).
#pragma once

#include <cstdint>

#include "painters/painters.h"

namespace painters_internal {

// floor(a / b) for b > 0.
inline int64_t FloorDiv64(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// floor(a / 2^s).
inline int64_t FloorShift64(int64_t a, unsigned s) { return a >= 0 ? a >> s : -((-a - 1) >> s) - 1; }

// a modulo m in [0, m) for m > 0.
inline int64_t Mod64(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// (a + b) modulo m for a, b in [0, m).
inline int64_t AddMod64(int64_t a, int64_t b, int64_t m) {
  const int64_t s = a + b;
  return s >= m ? s - m : s;
}

// (n * v) modulo m for any n and v in [0, m), m < 2^32.
inline int64_t MulMod64(int64_t n, int64_t v, int64_t m) {
  const __int128 p = static_cast<__int128>(Mod64(n, m)) * v;
  return static_cast<int64_t>(p % m);
}

// The entry of `n` u16 counts that position t >= 0 falls in (entry index and
// the units left in it from t on); false when t lies at or past the sum of
// the counts. A position on the end of an entry starts the next one whole.
inline bool LocateRepeat(const uint8_t* counts, uint32_t n, int64_t t, uint32_t* index,
                         uint32_t* left) {
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t c = LoadU16(counts + 2 * i);
    if (c > t) {
      *index = i;
      *left = static_cast<uint32_t>(c - t);
      return true;
    }
    t -= c;
  }
  return false;
}

}  // namespace painters_internal
