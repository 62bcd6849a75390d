// Lattice arithmetic of the brush painters, in 64 bits: floor division,
// floor shift and the non-negative remainder, and the search of a position
// in a list of u16 repeat counts, walked or through an index of block sums
// (used by the image and tile painters with and without an alpha plane).
#pragma once

#include <cstdint>

#include "painters/painters.h"

namespace painters_internal {

// What BrushSearchReads() reports.
inline thread_local uint64_t t_search_reads = 0;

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
      t_search_reads += i + 1;
      *index = i;
      *left = static_cast<uint32_t>(c - t);
      return true;
    }
    t -= c;
  }
  t_search_reads += n;
  return false;
}

// The counts of LocateRepeat with their sums at every `step`-th entry, so
// that a position is found, and the sum before an entry formed, with a few
// hundred reads however long the list is (a search from entry 0 reads up to
// 65535 counts, and a brush may search once per device row). Built once per
// painter call from counts the BrushView has checked (n >= 1).
struct RepeatIndex {
  static constexpr uint32_t kBlocks = 256;
  const uint8_t* counts;
  uint32_t n, step, blocks;
  int64_t start[kBlocks + 1];  // start[b]: the sum of the counts before entry b * step

  void Build(const uint8_t* c, uint32_t count) {
    counts = c;
    n = count;
    step = (n + kBlocks - 1) / kBlocks;
    if (step == 0) step = 1;
    blocks = (n + step - 1) / step;
    int64_t sum = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
      start[b] = sum;
      const uint32_t end = b * step + step < n ? b * step + step : n;
      for (uint32_t e = b * step; e < end; ++e) sum += LoadU16(counts + 2 * size_t(e));
    }
    start[blocks] = sum;
  }

  int64_t Total() const { return start[blocks]; }

  // The sum of the counts before entry i (i <= n).
  int64_t Before(uint32_t i) const {
    const uint32_t b = i / step;
    if (b >= blocks) return Total();
    int64_t sum = start[b];
    for (uint32_t e = b * step; e < i; ++e) sum += LoadU16(counts + 2 * size_t(e));
    t_search_reads += i - b * step;
    return sum;
  }

  // As LocateRepeat over all n counts.
  bool Locate(int64_t t, uint32_t* index, uint32_t* left) const {
    if (t < 0 || t >= Total()) return false;
    uint32_t lo = 0, hi = blocks;  // start[lo] <= t < start[hi]
    while (hi - lo > 1) {
      const uint32_t mid = (lo + hi) / 2;
      (start[mid] <= t ? lo : hi) = mid;
      ++t_search_reads;
    }
    const uint32_t first = lo * step;
    if (!LocateRepeat(counts + 2 * size_t(first), n - first, t - start[lo], index, left)) return false;
    *index += first;
    return true;
  }
};

}  // namespace painters_internal
