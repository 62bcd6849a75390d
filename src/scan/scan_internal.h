// Inside scan/: the ScanConverter record shared by the figure walk, the
// sweep and the drivers. Not included from other folders.
#pragma once

#include <cstdint>

#include "scan/scan.h"

// A y-monotone run of one figure: vertices first..first+count in the pool,
// top first, y never decreasing (the bottom is the last vertex's y). Its
// weight is +1 for a run that climbs when the figure is walked in order, -1
// for one that descends. 12 bytes: a fill of a million
// figures keeps two million of them.
struct EdgeChain {
  int32_t top;
  uint32_t first;
  uint32_t packed;  // count << 1 | descends
  uint32_t count() const { return packed >> 1; }
  int32_t weight() const { return packed & 1 ? -1 : 1; }
};
static_assert(sizeof(EdgeChain) == 12);

enum FillRuleCode : uint32_t { RULE_EVENODD = 0, RULE_NONZERO = 1 };

struct ScanConverter {
  float clip_px[4];          // clip rectangle in pixels (24.8 / 256)
  int32_t poly_box[4];       // figure clipping box: whole pixels, one more on each side
  int32_t clip_pix[4];       // clip rectangle in whole pixels (>> 8)
  int32_t clip24[4];         // clip rectangle in 24.8
  int32_t min_x, min_y, max_x, max_y;  // box of the accepted figures, 24.8

  FloatPoint* figure;        // current figure, device floats (owned)
  uint32_t figure_cap;       // points
  FixedPoint* clipped;       // current figure in 24.8 after clipping (owned)
  uint32_t clipped_cap;      // points
  FloatPoint* flatten;       // flattening buffer (owned)
  FloatPoint* flatten_stack; // flattener's pending halves (owned)

  FixedPoint* verts;         // chain vertices (owned)
  uint32_t vert_cap, vert_count;
  EdgeChain* chains;         // chains in insertion order (owned)
  uint32_t chain_cap, chain_count;

  uint32_t figures_clipped;  // 1 once a figure went through polygon clipping
  uint32_t figure_count;     // figures that produced chains
  uint32_t max_spans;        // most spans of one row in the last sweep
  uint32_t direct_output;    // the sweep's result becomes a record of its own (no clip region)
};

// y of the chain's last vertex.
inline int32_t ChainBottom(const ScanConverter* sc, const EdgeChain& c) {
  return sc->verts[c.first + c.count() - 1].y;
}

// floor(n / d) for d > 0 (inline: the sweep calls it for every row of
// every chain).
inline int64_t FloorDiv64(__int128 n, int64_t d) {
  if (n >= INT64_MIN && n <= INT64_MAX) {
    const int64_t m = static_cast<int64_t>(n);
    const int64_t q = m / d;
    return (m % d != 0 && m < 0) ? q - 1 : q;
  }
  __int128 q = n / d;
  if ((n % d != 0) && (n < 0)) --q;
  return static_cast<int64_t>(q);
}

// The exact x of segment a -> b (a.y < b.y) at height y, as the numerator N
// of N / (b.y - a.y); coordinates within +-2^29 keep N within 2^60.
inline __int128 SegmentXNumerator(FixedPoint a, FixedPoint b, int64_t y) {
  return static_cast<__int128>(a.x) * (int64_t(b.y) - a.y) +
         static_cast<__int128>(int64_t(b.x) - a.x) * (y - a.y);
}
[[nodiscard]] int ChainRowColumnsStrided(const FixedPoint* v, int64_t stride, uint32_t n, uint32_t* cursor,
                           int32_t row, int32_t* c0, int32_t* c1);

// A converter for one fill or clip under the clip rectangle of `clip`, with
// its figure buffers; null when an allocation fails.
ScanConverter* CreateScanConverter(GeometryObject* clip, ConversionContext* ctx);
// Frees every buffer still held and the record; 1.
int DestroyScanConverter(ScanConverter* sc, ConversionContext* ctx);
// Adds the chains of every figure of the path (through its current
// operations). 0 on allocation failure or an item kind other than move,
// line, cubic and close.
[[nodiscard]] int BuildEdgesFromPath(GeometryObject* path, ScanConverter* sc, ConversionContext* ctx);

// Sets up the clip fields from a 24.8 clip rectangle (inclusive right and
// bottom) and the last printable column; the rest zeroed, box inverted.
void InitScanConverterClip(ScanConverter* sc, const int32_t clip[4], uint32_t last_column);
// Splits the closed figure pts[0..n) (24.8, last point = first) into chains.
// 1 or 0 (allocation).
[[nodiscard]] int AddFixedFigure(ScanConverter* sc, const FixedPoint* pts, uint32_t n, ConversionContext* ctx);
// Makes room for `verts` chain vertices and `chains` chains in all. 1 or 0.
[[nodiscard]] int ReserveChainPool(ScanConverter* sc, uint64_t verts, uint64_t chains, ConversionContext* ctx);
void ReleaseChainPool(ScanConverter* sc, ConversionContext* ctx);
void ReleaseFigureBuffers(ScanConverter* sc, ConversionContext* ctx);
// Frees the chain pool and the figure buffers (not the record).
void ReleaseScanBuffers(ScanConverter* sc, ConversionContext* ctx);
// 0 when the chains are exactly the border of their pixel box; 2 otherwise.
[[nodiscard]] int TestRectangleFigure(const ScanConverter* sc);
// Sweeps the chains into w (begun by the caller) under the rule, limited to
// the clip rectangle's pixel rows and columns. With direct_output, w may
// receive polygon blocks (w->polygon_blocks; then a DL_FILL_POLYGONS
// payload). 1, or 0 when memory runs out (w is dropped).
[[nodiscard]] int SweepEdges(ScanConverter* sc, uint32_t rule, SpanRegionWriter* w, ConversionContext* ctx);
