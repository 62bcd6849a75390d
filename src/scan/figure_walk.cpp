// The ScanConverter record and the walk of a path into closed figures:
// cubic flattening, per-figure rejection against the clip rectangle,
// conversion to 24.8 and polygon clipping, then the chains.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "scan/scan_internal.h"

static constexpr uint32_t kPointBufferPoints = 8204 / 8;  // 1025 points a step

ScanConverter* CreateScanConverter(GeometryObject* clip, ConversionContext* ctx) {
  auto* sc = static_cast<ScanConverter*>(HostAllocateZeroed(sizeof(ScanConverter), ctx));
  if (!sc) return nullptr;
  int32_t box[4] = {clip->ClipLeft, clip->ClipTop, clip->ClipRight, clip->ClipBottom};
  InitScanConverterClip(sc, box, ctx->LastPrintableColumn);
  // The flattening buffers come with the first curve.
  sc->figure = HostAllocateArray<FloatPoint>(kPointBufferPoints, ctx);
  sc->clipped = HostAllocateArray<FixedPoint>(kPointBufferPoints, ctx);
  if (!sc->figure || !sc->clipped) {
    ReleaseScanBuffers(sc, ctx);
    HostFreeBlock(sc, ctx);
    return nullptr;
  }
  sc->figure_cap = kPointBufferPoints;
  sc->clipped_cap = kPointBufferPoints;
  return sc;
}

int DestroyScanConverter(ScanConverter* sc, ConversionContext* ctx) {
  if (!sc) return 1;
  ReleaseScanBuffers(sc, ctx);
  HostFreeBlock(sc, ctx);
  return 1;
}

namespace {

struct FigureWalk {
  ScanConverter* sc;
  ConversionContext* ctx;
  uint32_t n;      // points in sc->figure
  FloatPoint start;  // S: the last moved-to point
  float box[4];    // smallest x, y, largest x, y
};

// Figure points grow geometrically (a figure of a million points must not
// cost a million copies).
int FigureRoom(FigureWalk* w, uint64_t add) {
  ScanConverter* sc = w->sc;
  uint64_t need = uint64_t(w->n) + add;
  if (need < sc->figure_cap) return 1;
  uint64_t want = std::max<uint64_t>(need + kPointBufferPoints, uint64_t(sc->figure_cap) * 3 / 2);
  uint64_t bytes = CheckedBlockSize(want, sizeof(FloatPoint));
  if (!bytes) return 0;
  void* bigger = HostReallocateChecked(sc->figure, bytes, w->ctx);
  if (!bigger) return 0;
  sc->figure = static_cast<FloatPoint*>(bigger);
  sc->figure_cap = static_cast<uint32_t>(want);
  return 1;
}

void Widen(FigureWalk* w, FloatPoint p) {
  // A coordinate beyond +-1e19 does not widen the box and ends the widening
  // by this point.
  if (p.x < w->box[0]) {
    if (p.x < -1e19f) return;
    w->box[0] = p.x;
  }
  if (p.x > w->box[2]) {
    if (p.x > 1e19f) return;
    w->box[2] = p.x;
  }
  if (p.y < w->box[1]) {
    if (p.y < -1e19f) return;
    w->box[1] = p.y;
  }
  if (p.y > w->box[3]) {
    if (p.y > 1e19f) return;
    w->box[3] = p.y;
  }
}

void Restart(FigureWalk* w, FloatPoint p) {
  w->sc->figure[0] = p;
  w->n = 1;
  w->start = p;
  w->box[0] = w->box[2] = p.x;
  w->box[1] = w->box[3] = p.y;
}

int Append(FigureWalk* w, FloatPoint p) {
  if (!FigureRoom(w, 1)) return 0;
  w->sc->figure[w->n++] = p;
  return 1;
}

bool Fits(const FloatPoint* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (!FitsIntegerClipper(p[i].x) || !FitsIntegerClipper(p[i].y)) return false;
  return true;
}

// Rejects, converts and clips the current figure, then builds its chains.
int PrepareFigure(FigureWalk* w) {
  ScanConverter* sc = w->sc;
  ConversionContext* ctx = w->ctx;
  const float* c = sc->clip_px;
  const float* b = w->box;
  const uint32_t n = w->n;
  if (b[1] > c[3] || c[0] > b[2] || c[1] > b[3]) return 1;
  // A non-finite point ("1e39" reads as infinity) leaves the figure undefined:
  // it is dropped rather than cut at the clip box.
  for (uint32_t i = 0; i < n; ++i)
    if (!std::isfinite(sc->figure[i].x) || !std::isfinite(sc->figure[i].y)) return 1;
  bool inside = b[0] >= c[0] && b[1] >= c[1] && b[2] <= c[2] && b[3] <= c[3];
  if (inside) {
    if (!GrowArray(&sc->clipped, &sc->clipped_cap, 2ull * n, ctx)) return 0;
    for (uint32_t i = 0; i < n; ++i) {
      FixedPoint q = {FloatToFixed24_8(sc->figure[i].x), FloatToFixed24_8(sc->figure[i].y)};
      // A point the box refused (beyond 1e19) is not inside after all.
      if (q.x < sc->clip24[0] || q.x > sc->clip24[2] || q.y < sc->clip24[1] || q.y > sc->clip24[3]) {
        inside = false;
        break;
      }
      sc->clipped[i] = q;
    }
  }
  uint32_t m = n;
  if (!inside) {
    sc->figures_clipped = 1;
    if (Fits(sc->figure, n)) {
      // Within +-2^21 pixels the sweep limits rows and columns itself, so the
      // figure goes on unclipped: cutting it at the box would move its edges
      // by the truncated intersections and change pixels at exact borders.
      if (!GrowArray(&sc->clipped, &sc->clipped_cap, n, ctx)) return 0;
      for (uint32_t i = 0; i < n; ++i)
        sc->clipped[i] = {FloatToFixed24_8(sc->figure[i].x), FloatToFixed24_8(sc->figure[i].y)};
    } else if (!ClipPolygonToRectFloat(sc->figure, n, &sc->clipped, &sc->clipped_cap,
                                       sc->poly_box, &m, ctx)) {
      return 0;
    }
    if (m == 0) return 1;
  }
  return AddFixedFigure(sc, sc->clipped, m, ctx);
}

int EndFigure(FigureWalk* w) {
  if (w->n >= 2 && w->box[0] <= w->sc->clip_px[2] && !PrepareFigure(w)) return 0;
  Restart(w, w->start);
  return 1;
}

int SideOf(FloatPoint p, const float* c) {
  if (p.x <= c[0]) return 1;
  if (p.x >= c[2]) return 2;
  if (p.y <= c[1]) return 3;
  if (p.y >= c[3]) return 4;
  return 0;
}

bool Beyond(FloatPoint p, int side, const float* c) {
  switch (side) {
    case 1: return p.x <= c[0];
    case 2: return p.x >= c[2];
    case 3: return p.y <= c[1];
    default: return p.y >= c[3];
  }
}

// The figure ends with P0 P1 P2 P3 (a cubic): replace them by its polyline,
// thinning runs beyond one side of the clip rectangle to their first, second
// and last points.
int FlattenFigureCurve(FigureWalk* w) {
  ScanConverter* sc = w->sc;
  if (!sc->flatten) {
    sc->flatten = HostAllocateArray<FloatPoint>(kFlattenCapacity, w->ctx);
    sc->flatten_stack = HostAllocateArray<FloatPoint>(kFlattenStackPoints, w->ctx);
    if (!sc->flatten || !sc->flatten_stack) return 0;
  }
  FloatPoint* f = sc->flatten;
  std::memcpy(f, &sc->figure[w->n - 4], 4 * sizeof(FloatPoint));
  uint32_t k = FlattenCubicBezier(f, sc->flatten_stack, 1.0f, kFlattenCapacity);
  if (k == 0) {  // too many points: a straight segment instead
    sc->figure[w->n - 3] = f[3];
    w->n -= 2;
    return 1;
  }
  w->n -= 4;  // P0 is written again as the polyline's first point
  if (!FigureRoom(w, 2ull * k + 2)) return 0;
  const float* c = sc->clip_px;
  FloatPoint* out = sc->figure;
  uint32_t i = 0;
  for (;;) {
    out[w->n++] = f[i];
    if (i == k - 1) break;
    int side = SideOf(f[i], c);
    if (!side) {
      ++i;
      continue;
    }
    out[w->n++] = f[i + 1];
    if (i + 1 == k - 1) break;
    uint32_t j = i + 2;
    while (j < k && Beyond(f[j], side, c)) ++j;
    out[w->n++] = f[j - 1];
    if (j == k) break;
    i = j;
  }
  return 1;
}

}  // namespace

int BuildEdgesFromPath(GeometryObject* path, ScanConverter* sc, ConversionContext* ctx) {
  const uint32_t count = path->Ops->GetPathItemCount(path);
  if (count == 0) return 1;
  // The chain pool is sized at once (up to 64 MiB of vertices, 80 MiB of
  // chains) for polygons whose chains have two segments or more on average
  // (a chain holds its points and shares one with the next); curves and
  // zigzags grow it later.
  const uint64_t items = count;
  if (!ReserveChainPool(sc, std::min<uint64_t>(items + items / 2 + 16, 8u << 20),
                        std::min<uint64_t>(items / 2 + 16, 4u << 20), ctx))
    return 0;
  path->Ops->BeginPathIteration(path);
  FigureWalk w{sc, ctx, 0, {0, 0}, {0, 0, 0, 0}};
  bool first = true;
  for (uint32_t used = 0; used < count;) {
    const PathItem* item = path->Ops->NextPathItem(path);
    if (!item) return 0;
    ++used;
    FloatPoint p = {item->x, item->y};
    if (first) {  // the path's first item starts the first figure whatever it is
      first = false;
      Restart(&w, p);
      if (item->kind == PATH_MOVE) continue;
      w.n = 0;
    }
    switch (item->kind) {
      case PATH_MOVE:
        if (w.n >= 2) {
          if (!Append(&w, w.start)) return 0;
          w.start = p;
          Widen(&w, p);
          if (!EndFigure(&w)) return 0;
        } else {
          Restart(&w, p);
        }
        break;
      case PATH_LINE:
        if (w.n + 1 >= sc->figure_cap && !FigureRoom(&w, 1)) return 0;
        sc->figure[w.n++] = p;
        Widen(&w, p);
        break;
      case PATH_CUBIC: {
        if (count - used < 2 || w.n == 0) return 0;  // a cubic is three items after a point
        const PathItem* p2 = path->Ops->NextPathItem(path);
        const PathItem* p3 = p2 ? path->Ops->NextPathItem(path) : nullptr;
        if (!p3) return 0;
        used += 2;
        FloatPoint q2 = {p2->x, p2->y}, q3 = {p3->x, p3->y};
        if (!FigureRoom(&w, 3)) return 0;
        w.sc->figure[w.n++] = p;
        w.sc->figure[w.n++] = q2;
        w.sc->figure[w.n++] = q3;
        Widen(&w, p);
        Widen(&w, q2);
        Widen(&w, q3);
        if (!FlattenFigureCurve(&w)) return 0;
        break;
      }
      case PATH_CLOSE: {
        if (w.n == 0 || w.sc->figure[w.n - 1].x != w.start.x ||
            w.sc->figure[w.n - 1].y != w.start.y)
          if (!Append(&w, w.start)) return 0;
        Widen(&w, w.start);
        if (!EndFigure(&w)) return 0;
        break;
      }
      default:
        return 0;
    }
  }
  if (w.n >= 1) {
    FloatPoint last = w.sc->figure[w.n - 1], head = w.sc->figure[0];
    if (last.x != head.x || last.y != head.y)
      if (!Append(&w, head)) return 0;
  }
  return EndFigure(&w);
}
