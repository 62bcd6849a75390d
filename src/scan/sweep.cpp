// The sweep: chains -> one normalised SpanRegion, row by row.
//
// For every pixel row the filled area's touched pixels are (a) the columns
// that some chain touches in the row (exact, ChainRowColumns) and (b) the
// columns between a chain crossing of the row's centre line where the fill
// rule turns inside and the crossing where it turns outside. A pixel that no
// chain touches is wholly inside or wholly outside, and then its centre line
// says which, so (a) and (b) together are exactly the touched set. Each row
// costs O(k log k) for its k active chains; rows without chains are skipped.
#include <algorithm>
#include <cstring>

#include "scan/scan_internal.h"

namespace {

struct ActiveChain {
  uint32_t chain;
  uint32_t cursor;
};

// Sorts keys[0..n) ascending by their bytes first_byte..7 (LSD radix, 256
// buckets a pass); small arrays by insertion. tmp holds n keys.
void SortKeys(uint64_t* keys, uint64_t* tmp, uint32_t n, int first_byte) {
  if (n < 48) {
    for (uint32_t i = 1; i < n; ++i) {
      uint64_t k = keys[i];
      uint32_t j = i;
      for (; j > 0 && keys[j - 1] > k; --j) keys[j] = keys[j - 1];
      keys[j] = k;
    }
    return;
  }
  for (int b = first_byte; b < 8; ++b) {
    uint32_t count[257] = {0};
    const int shift = 8 * b;
    for (uint32_t i = 0; i < n; ++i) ++count[((keys[i] >> shift) & 255) + 1];
    if (count[((keys[0] >> shift) & 255) + 1] == n) continue;  // one bucket: nothing to move
    for (int c = 0; c < 256; ++c) count[c + 1] += count[c];
    for (uint32_t i = 0; i < n; ++i) tmp[count[(keys[i] >> shift) & 255]++] = keys[i];
    std::memcpy(keys, tmp, sizeof(uint64_t) * n);
  }
}

// A span as a key ordered by x0, then x1.
inline uint64_t SpanKey(int32_t x0, int32_t x1) {
  return (uint64_t(uint16_t(std::clamp(x0, -32768, 32767) + 32768)) << 16) |
         uint16_t(std::clamp(x1, -32768, 32767) + 32768);
}

}  // namespace

int SweepEdges(ScanConverter* sc, uint32_t rule, SpanRegionWriter* w, ConversionContext* ctx) {
  const uint32_t n = sc->chain_count;
  sc->max_spans = 0;
  if (n == 0) return 1;
  int32_t start_row = std::max(sc->clip_pix[1], sc->min_y >> 8);
  int32_t end_row = std::min(sc->clip_pix[3], sc->max_y >> 8);
  if (start_row > end_row || sc->max_x < sc->clip24[0] || sc->min_x > sc->clip24[2]) return 1;

  uint32_t* order = HostAllocateArray<uint32_t>(n, ctx);
  ActiveChain* active = HostAllocateArray<ActiveChain>(n, ctx);
  // Crossings of the centre line: x (biased) in the high half, weight low.
  uint64_t* cross = HostAllocateArray<uint64_t>(n, ctx);
  uint64_t* keys = HostAllocateArray<uint64_t>(2ull * n + 2, ctx);
  uint64_t* tmp = HostAllocateArray<uint64_t>(2ull * n + 2, ctx);
  Span16* spans = HostAllocateArray<Span16>(2ull * n + 2, ctx);
  int ok = order && active && cross && keys && tmp && spans;
  if (ok) {
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    // Stable by top: ties keep insertion order through the index key.
    const EdgeChain* chains = sc->chains;
    std::sort(order, order + n, [chains](uint32_t a, uint32_t b) {
      return chains[a].top != chains[b].top ? chains[a].top < chains[b].top : a < b;
    });
    uint32_t next = 0, count = 0;
    int32_t row = start_row;
    while (row <= end_row) {
      if (count == 0) {
        if (next == n) break;
        row = std::max(row, sc->chains[order[next]].top >> 8);
        if (row > end_row) break;
      }
      while (next < n && (sc->chains[order[next]].top >> 8) <= row) {
        uint32_t c = order[next++];
        if ((sc->chains[c].bottom >> 8) < row) continue;  // wholly above the first row
        active[count++] = {c, 0};
      }
      const int64_t centre = int64_t(row) * 256 + 128;
      uint32_t ns = 0, nc = 0, kept = 0;
      for (uint32_t a = 0; a < count; ++a) {
        const EdgeChain& ch = sc->chains[active[a].chain];
        const FixedPoint* v = sc->verts + ch.first;
        uint32_t entry = active[a].cursor;
        int32_t c0, c1;
        if (ChainRowColumns(v, ch.count, &active[a].cursor, row, &c0, &c1)) keys[ns++] = SpanKey(c0, c1);
        if (ch.top <= centre && centre < ch.bottom) {
          uint32_t x = uint32_t(ChainXAt(v, ch.count, entry, centre)) ^ 0x80000000u;
          cross[nc++] = (uint64_t(x) << 32) | uint32_t(ch.weight);
        }
        if ((ch.bottom >> 8) > row) active[kept++] = active[a];
      }
      count = kept;
      if (nc > 1) {
        SortKeys(cross, tmp, nc, 4);
        int32_t sum = 0, open_x = 0;
        bool inside = false;
        for (uint32_t i = 0; i < nc; ++i) {
          int32_t x = int32_t(uint32_t(cross[i] >> 32) ^ 0x80000000u);
          sum += int32_t(uint32_t(cross[i]));
          bool now = rule == RULE_NONZERO ? sum != 0 : (sum & 1) != 0;
          if (now && !inside) open_x = x;
          if (!now && inside) keys[ns++] = SpanKey(open_x >> 8, x >> 8);
          inside = now;
        }
      }
      SortKeys(keys, tmp, ns, 0);
      uint32_t merged = 0;
      for (uint32_t i = 0; i < ns; ++i) {
        int32_t x0 = int32_t(keys[i] >> 16) - 32768, x1 = int32_t(keys[i] & 0xFFFF) - 32768;
        if (merged && int32_t(spans[merged - 1].x1) + 1 >= x0) {
          if (x1 > spans[merged - 1].x1) spans[merged - 1].x1 = static_cast<int16_t>(x1);
        } else {
          spans[merged++] = {static_cast<int16_t>(x0), static_cast<int16_t>(x1)};
        }
      }
      if (!WriteRegionRow(w, row, spans, merged, sc->clip_pix[0], sc->clip_pix[2], ctx)) {
        ok = 0;
        break;
      }
      ++row;
    }
    sc->max_spans = w->build.max_spans;
  }
  HostFreeBlock(order, ctx);
  HostFreeBlock(active, ctx);
  HostFreeBlock(cross, ctx);
  HostFreeBlock(keys, ctx);
  HostFreeBlock(tmp, ctx);
  HostFreeBlock(spans, ctx);
  if (!ok) DropSpanRegionWriter(w, ctx);
  return ok;
}
