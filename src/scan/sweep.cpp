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

struct Crossing {
  int32_t x;
  int32_t weight;
};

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
  Crossing* cross = HostAllocateArray<Crossing>(n, ctx);
  Span16* spans = HostAllocateArray<Span16>(2ull * n + 2, ctx);
  int ok = order && active && cross && spans;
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
        if (ChainRowColumns(v, ch.count, &active[a].cursor, row, &c0, &c1)) {
          spans[ns++] = {static_cast<int16_t>(std::clamp(c0, -32768, 32767)),
                         static_cast<int16_t>(std::clamp(c1, -32768, 32767))};
        }
        if (ch.top <= centre && centre < ch.bottom)
          cross[nc++] = {ChainXAt(v, ch.count, entry, centre), ch.weight};
        if ((ch.bottom >> 8) > row) active[kept++] = active[a];
      }
      count = kept;
      if (nc > 1) {
        std::sort(cross, cross + nc, [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        int32_t sum = 0, open_x = 0;
        bool inside = false;
        for (uint32_t i = 0; i < nc; ++i) {
          sum += cross[i].weight;
          bool now = rule == RULE_NONZERO ? sum != 0 : (sum & 1) != 0;
          if (now && !inside) open_x = cross[i].x;
          if (!now && inside)
            spans[ns++] = {static_cast<int16_t>(std::clamp(open_x >> 8, -32768, 32767)),
                           static_cast<int16_t>(std::clamp(cross[i].x >> 8, -32768, 32767))};
          inside = now;
        }
      }
      if (!WriteRegionRow(w, row, spans, ns, sc->clip_pix[0], sc->clip_pix[2], ctx)) {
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
  HostFreeBlock(spans, ctx);
  if (!ok) DropSpanRegionWriter(w, ctx);
  return ok;
}
