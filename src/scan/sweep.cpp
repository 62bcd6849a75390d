// The sweep: chains -> one normalised SpanRegion, row by row.
//
// For every pixel row the filled area's touched pixels are (a) the columns
// that some chain touches in the row (exact) and (b) the columns between a
// chain crossing of the row's centre line where the fill rule turns inside
// and the crossing where it turns outside. A pixel that no chain touches is
// wholly inside or wholly outside, and then its centre line says which, so
// (a) and (b) together are exactly the touched set. A row costs O(k) for its
// k active chains (radix-sorted keys), or O(k + width) when it is dense;
// rows without chains are skipped. Coordinates stay within +-2^29 (the
// figure walk clips anything larger), so 64-bit products never overflow.
#include <algorithm>
#include <cstring>

#include "scan/scan_internal.h"

namespace {

// x of one segment at a height, kept as floor(N / m) with its remainder,
// where N / (m / scale) is the exact x: stepping the height by one row adds
// 256 dx to N, so a long segment costs additions per row, not divisions.
struct SegmentStep {
  uint32_t seg;  // UINT32_MAX: nothing cached
  int64_t y;
  int64_t q, r, m;
  int64_t dq, dr;
};

// floor(N / m) and N mod m of segment s at height y; m = scale * dy.
inline __attribute__((always_inline)) void Evaluate(SegmentStep* c, const FixedPoint* v, uint32_t s,
                                                   int64_t y, int64_t scale) {
  if (c->seg == s && c->y == y) return;
  if (c->seg == s && c->y + 256 == y) {
    c->q += c->dq;
    c->r += c->dr;
    if (c->r >= c->m) {
      c->r -= c->m;
      c->q += 1;
    }
    c->y = y;
    return;
  }
  const FixedPoint a = v[s], b = v[s + 1];
  const int64_t d = int64_t(b.y) - a.y, dx = int64_t(b.x) - a.x;
  const __int128 n = static_cast<__int128>(a.x) * d + static_cast<__int128>(dx) * (y - a.y);
  c->seg = s;
  c->y = y;
  c->m = scale * d;
  c->q = FloorDiv64(n, c->m);
  c->r = static_cast<int64_t>(n - static_cast<__int128>(c->q) * c->m);
  c->dq = FloorDiv64(static_cast<__int128>(dx) * 256, c->m);
  c->dr = dx * 256 - c->dq * c->m;
}

struct ActiveChain {
  uint32_t chain;
  uint32_t cursor;
  SegmentStep edge;    // at row borders, in columns (m = 256 dy)
  SegmentStep centre;  // at row centres, in 24.8 units (m = dy)
};

// The columns the chain touches in the row (as ChainRowColumns) and, when
// asked, its x at the row's centre line (floored 24.8).
int StepChainRow(const FixedPoint* v, uint32_t n, ActiveChain* a, int32_t row, int32_t* c0,
                 int32_t* c1, bool want_centre, int32_t* xc) {
  const int64_t y0 = int64_t(row) * 256, y1 = y0 + 256, ym = y0 + 128;
  if (v[0].y >= y1 || v[n - 1].y < y0) return 0;
  uint32_t i = a->cursor < n ? a->cursor : 0;
  while (i + 1 < n && v[i + 1].y < y0) ++i;
  int32_t lo, hi;
  if (v[i].y >= y0) {
    lo = hi = v[i].x >> 8;
  } else {
    Evaluate(&a->edge, v, i, y0, 256);
    lo = hi = static_cast<int32_t>(a->edge.q);
  }
  uint32_t j = i + 1;
  while (j < n && v[j].y < y1) {
    int32_t c = v[j].x >> 8;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
    ++j;
  }
  if (j < n && v[j].x != v[j - 1].x) {
    Evaluate(&a->edge, v, j - 1, y1, 256);
    if (v[j].x > v[j - 1].x)
      hi = std::max(hi, static_cast<int32_t>(a->edge.r > 0 ? a->edge.q : a->edge.q - 1));
    else
      lo = std::min(lo, static_cast<int32_t>(a->edge.q));
  }
  if (want_centre) {
    uint32_t k = i;
    while (k + 1 < n && v[k + 1].y <= ym) ++k;
    if (k + 1 >= n) {
      *xc = v[n - 1].x;
    } else if (v[k].y > ym) {
      *xc = v[k].x;
    } else {
      Evaluate(&a->centre, v, k, ym, 1);
      *xc = static_cast<int32_t>(a->centre.q);
    }
  }
  a->cursor = j - 1;
  *c0 = lo;
  *c1 = hi;
  return 1;
}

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
  // Per-column marks for dense rows (the clip is at most 65536 columns wide).
  const int32_t cx0 = sc->clip_pix[0], cx1 = sc->clip_pix[2];
  const uint32_t width = cx1 >= cx0 ? uint32_t(cx1 - cx0 + 1) : 0;
  int32_t* edge_marks = width ? HostAllocateArray<int32_t>(width + 1, ctx) : nullptr;
  int32_t* weights = width ? HostAllocateArray<int32_t>(width, ctx) : nullptr;
  const bool columns = edge_marks && weights;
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
        ActiveChain& fresh = active[count++];
        fresh.chain = c;
        fresh.cursor = 0;
        fresh.edge.seg = fresh.centre.seg = UINT32_MAX;
      }
      const int64_t centre = int64_t(row) * 256 + 128;
      uint32_t ns = 0, nc = 0, kept = 0;
      for (uint32_t a = 0; a < count; ++a) {
        const EdgeChain& ch = sc->chains[active[a].chain];
        const FixedPoint* v = sc->verts + ch.first;
        int32_t c0, c1, xc = 0;
        const bool crosses = ch.top <= centre && centre < ch.bottom;
        if (StepChainRow(v, ch.count, &active[a], row, &c0, &c1, crosses, &xc)) {
          keys[ns++] = SpanKey(c0, c1);
          if (crosses)
            cross[nc++] = (uint64_t(uint32_t(xc) ^ 0x80000000u) << 32) | uint32_t(ch.weight);
        }
        if ((ch.bottom >> 8) > row) active[kept++] = active[a];
      }
      count = kept;
      uint32_t merged = 0;
      if (columns && uint64_t(ns) + nc > width / 4) {
        // Dense row: mark the chains' columns and the crossing weights per
        // column, then read the row left to right; O(k + width).
        std::memset(edge_marks, 0, sizeof(int32_t) * (width + 1));
        std::memset(weights, 0, sizeof(int32_t) * width);
        for (uint32_t i = 0; i < ns; ++i) {
          int32_t x0 = std::max(int32_t(keys[i] >> 16) - 32768, cx0);
          int32_t x1 = std::min(int32_t(keys[i] & 0xFFFF) - 32768, cx1);
          if (x0 > x1) continue;
          edge_marks[x0 - cx0] += 1;
          edge_marks[x1 - cx0 + 1] -= 1;
        }
        int32_t wind = 0;
        for (uint32_t i = 0; i < nc; ++i) {
          int32_t col = int32_t(uint32_t(cross[i] >> 32) ^ 0x80000000u) >> 8;
          int32_t wgt = int32_t(uint32_t(cross[i]));
          if (col < cx0) wind += wgt;
          else if (col <= cx1) weights[col - cx0] += wgt;
        }
        // A column that holds a crossing is touched by its chain, so the
        // winding after the column decides only columns without crossings.
        int32_t edges = 0;
        bool open = false;
        for (int32_t c = 0; c < int32_t(width); ++c) {
          edges += edge_marks[c];
          wind += weights[c];
          bool on = edges > 0 || (rule == RULE_NONZERO ? wind != 0 : (wind & 1) != 0);
          if (on && !open) spans[merged++] = {static_cast<int16_t>(c + cx0), 0};
          if (on) spans[merged - 1].x1 = static_cast<int16_t>(c + cx0);
          open = on;
        }
      } else {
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
        for (uint32_t i = 0; i < ns; ++i) {
          int32_t x0 = int32_t(keys[i] >> 16) - 32768, x1 = int32_t(keys[i] & 0xFFFF) - 32768;
          if (merged && int32_t(spans[merged - 1].x1) + 1 >= x0) {
            if (x1 > spans[merged - 1].x1) spans[merged - 1].x1 = static_cast<int16_t>(x1);
          } else {
            spans[merged++] = {static_cast<int16_t>(x0), static_cast<int16_t>(x1)};
          }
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
  HostFreeBlock(edge_marks, ctx);
  HostFreeBlock(weights, ctx);
  if (!ok) DropSpanRegionWriter(w, ctx);
  return ok;
}
