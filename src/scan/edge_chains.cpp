// Closed 24.8 figures -> y-monotone EdgeChains, and the rectangle test of the
// fast path.
#include <algorithm>
#include <cstring>

#include "scan/scan_internal.h"

void InitScanConverterClip(ScanConverter* sc, const int32_t clip[4], uint32_t last_column) {
  // Clip rows and columns are i16 pixels in every record; a wider rectangle
  // is narrowed to them (65535 rows at most, so row counts never wrap).
  const int32_t lo = -32768 * 256, hi_x = 32767 * 256 + 255, hi_y = 32766 * 256 + 255;
  int32_t c[4] = {std::clamp(clip[0], lo, hi_x), std::clamp(clip[1], lo, hi_y),
                  std::clamp(clip[2], lo, hi_x), std::clamp(clip[3], lo, hi_y)};
  for (int i = 0; i < 4; ++i) {
    sc->clip24[i] = c[i];
    sc->clip_px[i] = static_cast<float>(c[i]) / 256.0f;
    sc->clip_pix[i] = c[i] >> 8;
  }
  int64_t right = (int64_t(c[2]) & ~int64_t(255)) + 256;
  int64_t last = int64_t(last_column) * 256;
  sc->poly_box[0] = (c[0] & ~255) - 256;
  sc->poly_box[1] = (c[1] & ~255) - 256;
  sc->poly_box[2] = static_cast<int32_t>(std::min(right, std::max<int64_t>(last, sc->poly_box[0])));
  sc->poly_box[3] = (c[3] & ~255) + 256;
  sc->min_x = sc->min_y = 536870912;
  sc->max_x = sc->max_y = -536870912;
}

// Grows a pool of the converter in place where the host can (a large block
// is then remapped rather than copied); the contents are kept. 1 or 0 (the
// pool is then as it was).
template <class T>
static int GrowPool(T** items, uint32_t* capacity, uint64_t need, ConversionContext* ctx) {
  if (need <= *capacity) return 1;
  const uint64_t want = std::max<uint64_t>(need, uint64_t(*capacity) + *capacity / 2 + 64);
  const uint64_t bytes = CheckedBlockSize(want, sizeof(T));
  if (bytes == 0 || want > UINT32_MAX) return 0;
  void* bigger = HostReallocateChecked(*items, bytes, ctx);
  if (!bigger) return 0;
  *items = static_cast<T*>(bigger);
  *capacity = static_cast<uint32_t>(want);
  return 1;
}

int ReserveChainPool(ScanConverter* sc, uint64_t verts, uint64_t chains, ConversionContext* ctx) {
  return GrowPool(&sc->verts, &sc->vert_cap, verts, ctx) &&
         GrowPool(&sc->chains, &sc->chain_cap, chains, ctx);
}

// Room for a chain of k vertices (two at least): its first vertex slot, or
// null (allocation).
static inline FixedPoint* ChainSlots(ScanConverter* sc, uint32_t k, ConversionContext* ctx) {
  const uint32_t stored = k < 2 ? 2 : k;
  if ((uint64_t(sc->vert_count) + stored > sc->vert_cap || sc->chain_count >= sc->chain_cap) &&
      !ReserveChainPool(sc, uint64_t(sc->vert_count) + stored, uint64_t(sc->chain_count) + 1, ctx))
    return nullptr;
  return sc->verts + sc->vert_count;
}

// Records the k vertices written at `out` (ChainSlots) as the next chain.
static inline void CommitChain(ScanConverter* sc, FixedPoint* out, uint32_t k, int32_t weight) {
  const uint32_t stored = k < 2 ? 2 : k;
  if (k == 1) out[1] = out[0];
  EdgeChain& ch = sc->chains[sc->chain_count++];
  ch.first = sc->vert_count;
  ch.packed = stored << 1 | (weight < 0);
  ch.top = out[0].y;
  sc->vert_count += stored;
}

// Appends the chain q[from..to] (indices taken mod m, read backward when
// reversed). 1 or 0 (allocation).
static inline int PutChain(ScanConverter* sc, const FixedPoint* q, uint32_t m, uint32_t from, uint32_t to,
                           bool reversed, int32_t weight, ConversionContext* ctx) {
  const uint32_t k = to - from + 1;
  FixedPoint* out = ChainSlots(sc, k, ctx);
  if (!out) return 0;
  // Indices stay below 2m (from the bottom vertex, at most once around).
  if (reversed) {
    for (uint32_t i = 0; i < k; ++i) {
      const uint32_t idx = to - i;
      out[i] = q[idx >= m ? idx - m : idx];
    }
  } else {
    for (uint32_t i = 0; i < k; ++i) {
      const uint32_t idx = from + i;
      out[i] = q[idx >= m ? idx - m : idx];
    }
  }
  CommitChain(sc, out, k, weight);
  return 1;
}

// PutChain for the chain w[from..to] of a figure laid out from its bottom
// vertex (no index wraps).
static inline int PutLinearChain(ScanConverter* sc, const FixedPoint* w, uint32_t from, uint32_t to,
                                 bool reversed, int32_t weight, ConversionContext* ctx) {
  const uint32_t k = to - from + 1;
  FixedPoint* out = ChainSlots(sc, k, ctx);
  if (!out) return 0;
  if (reversed) {
    for (uint32_t i = 0; i < k; ++i) out[i] = w[to - i];
  } else {
    std::memcpy(out, w + from, sizeof(FixedPoint) * k);
  }
  CommitChain(sc, out, k, weight);
  return 1;
}

// Splits a figure walked from its bottom vertex (points 0..m-1, y(k) the
// y of point k; m-1 is the bottom again) into its y-monotone chains:
// put(from, to, reversed, weight) for each, climbing and descending in
// turn. 1, or 0 when put fails.
template <typename Y, typename Put>
static inline int SplitIntoChains(uint32_t m, Y y, Put put) {
  uint32_t i = 0;
  while (i < m - 1) {
    uint32_t s = i;
    int32_t at = y(i);
    while (i < m - 2 && y(i + 1) <= at) at = y(++i);
    if (!put(s, i, true, 1)) return 0;
    uint32_t t = i;
    while (i < m - 1 && y(i + 1) >= at) at = y(++i);
    if (!put(t, i, false, -1)) return 0;
    if (i == t) break;  // no progress (cannot happen for a closed figure)
  }
  return 1;
}

// Figures of fewer points than this are walked over a copy laid out from
// the bottom vertex.
static constexpr uint32_t kLinearFigurePoints = 64;

int AddFixedFigure(ScanConverter* sc, const FixedPoint* pts, uint32_t n, ConversionContext* ctx) {
  if (n < 2) return 1;
  // Work on n - 1 distinct slots (the last point repeats the first); read
  // from the bottom vertex, so that m = n points walk the figure once.
  const uint32_t ring = n - 1 ? n - 1 : 1;
  uint32_t b = 0;
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (uint32_t i = 0; i < ring; ++i) {
    if (pts[i].y > pts[b].y) b = i;
    x0 = std::min(x0, pts[i].x);
    x1 = std::max(x1, pts[i].x);
    y0 = std::min(y0, pts[i].y);
    y1 = std::max(y1, pts[i].y);
  }
  const uint32_t m = n;  // indices 0..m-1 relative to b, m-1 is b again
  sc->min_x = std::min(sc->min_x, x0);
  sc->min_y = std::min(sc->min_y, y0);
  sc->max_x = std::max(sc->max_x, x1);
  sc->max_y = std::max(sc->max_y, y1);
  int ok;
  if (ring < kLinearFigurePoints) {
    // w[k] = the point k places after b (w[ring] is b).
    FixedPoint w[kLinearFigurePoints + 1];
    for (uint32_t k = 0; k <= ring; ++k) w[k] = pts[b + k >= ring ? b + k - ring : b + k];
    ok = SplitIntoChains(
        m, [&w](uint32_t k) { return w[k].y; },
        [&](uint32_t from, uint32_t to, bool reversed, int32_t weight) {
          return PutLinearChain(sc, w, from, to, reversed, weight, ctx);
        });
  } else {
    // Chain indices are relative to b; PutChain maps them through % ring.
    ok = SplitIntoChains(
        m, [pts, b, ring](uint32_t k) { return pts[b + k >= ring ? b + k - ring : b + k].y; },
        [&](uint32_t from, uint32_t to, bool reversed, int32_t weight) {
          return PutChain(sc, pts, ring, b + from, b + to, reversed, weight, ctx);
        });
  }
  if (!ok) return 0;
  sc->figure_count++;
  return 1;
}

void ReleaseChainPool(ScanConverter* sc, ConversionContext* ctx) {
  HostFreeBlock(sc->verts, ctx);
  HostFreeBlock(sc->chains, ctx);
  sc->verts = nullptr;
  sc->chains = nullptr;
  sc->vert_cap = sc->vert_count = sc->chain_cap = sc->chain_count = 0;
}

void ReleaseFigureBuffers(ScanConverter* sc, ConversionContext* ctx) {
  HostFreeBlock(sc->figure, ctx);
  HostFreeBlock(sc->clipped, ctx);
  HostFreeBlock(sc->flatten, ctx);
  HostFreeBlock(sc->flatten_stack, ctx);
  sc->figure = nullptr;
  sc->clipped = nullptr;
  sc->flatten = nullptr;
  sc->flatten_stack = nullptr;
  sc->figure_cap = sc->clipped_cap = 0;
}

void ReleaseScanBuffers(ScanConverter* sc, ConversionContext* ctx) {
  ReleaseFigureBuffers(sc, ctx);
  ReleaseChainPool(sc, ctx);
}

int TestRectangleFigure(const ScanConverter* sc) {
  if (sc->chain_count != 2) return 2;
  const int32_t L = sc->min_x >> 8, T = sc->min_y >> 8, R = sc->max_x >> 8, B = sc->max_y >> 8;
  enum { NONE, TL, TR, BL, BR, LEFT, RIGHT, TOP, BOTTOM };
  enum { MARK_NONE, MARK_LEFT, MARK_RIGHT };
  int flags[5] = {0, 0, 0, 0, 0};
  int marks[2] = {MARK_NONE, MARK_NONE};
  const EdgeChain* first = &sc->chains[0];
  const EdgeChain* second = &sc->chains[1];
  if (second->count() > first->count()) std::swap(first, second);
  const EdgeChain* order[2] = {first, second};
  for (int c = 0; c < 2; ++c) {
    const FixedPoint* v = sc->verts + order[c]->first;
    int corner = NONE, side = NONE, mark = MARK_NONE;
    for (uint32_t i = 0; i < order[c]->count(); ++i) {
      int32_t x = v[i].x >> 8, yy = v[i].y >> 8;
      int cls = NONE;
      if (x == L) {
        cls = yy == T ? TL : yy == B ? BL : (yy > T && yy < B) ? LEFT : NONE;
      } else if (x == R) {
        cls = yy == T ? TR : yy == B ? BR : (yy > T && yy < B) ? RIGHT : NONE;
      } else if (x > L && x < R) {
        cls = yy == T ? TOP : yy == B ? BOTTOM : NONE;
      }
      switch (cls) {
        case TL:
          if (corner == BR) return 2;
          flags[1] = 1, corner = TL, side = NONE;
          break;
        case TR:
          if (corner == BL) return 2;
          flags[2] = 1, corner = TR, side = NONE;
          break;
        case BL:
          if (corner == TR) return 2;
          flags[3] = 1, corner = BL, side = NONE;
          if (mark == MARK_NONE) mark = MARK_LEFT;
          break;
        case BR:
          if (corner == TL) return 2;
          flags[4] = 1, corner = BR, side = NONE;
          if (mark == MARK_NONE) mark = MARK_RIGHT;
          break;
        case LEFT:
          if (side == RIGHT || side == TOP || corner == TR) return 2;
          mark = MARK_LEFT, side = LEFT, corner = NONE;
          break;
        case RIGHT:
          if (side == LEFT || side == TOP || corner == TL) return 2;
          mark = MARK_RIGHT, side = RIGHT, corner = NONE;
          break;
        case TOP:
          if (side == BOTTOM) return 2;
          side = TOP, corner = NONE;
          break;
        case BOTTOM:
          if (side == LEFT || side == RIGHT || side == TOP || corner == TL || corner == TR) return 2;
          side = BOTTOM, corner = NONE;
          break;
        default:
          return 2;
      }
      // A segment that crosses rows must stay in the left or the right
      // column; otherwise a concave figure with four corners would pass.
      if (i > 0 && (v[i - 1].y >> 8) != yy) {
        int32_t px = v[i - 1].x >> 8;
        if (!((px == L && x == L) || (px == R && x == R))) return 2;
      }
    }
    marks[c] = mark;
  }
  if (!(flags[1] && flags[2] && flags[3] && flags[4])) return 2;
  if (marks[0] != marks[1] || marks[0] == MARK_NONE) return 0;
  return 2;
}
