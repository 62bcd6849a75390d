// STAND-IN for the clip driver of the scan converter (ApplyElementClip,
// declared in scan/scan.h), which replaces this weak definition when it is
// linked; delete this file then. It handles what the page model needs without
// a scan converter: an element without a clip path keeps its clip, and an
// axis-aligned rectangle intersects the clip rectangle. Any other clip path is
// NOT applied here (the clip stays as inherited).
#include "model/model.h"

// The 24.8 box of a path that is one axis-aligned rectangle; 0 otherwise.
static int RectangleFigure(GeometryObject* g, int32_t box[4]) {
  const uint32_t count = g->Ops->GetPathItemCount(g);
  if (count < 4 || count > 6) return 0;
  float xs[6], ys[6];
  uint32_t n = 0;
  g->Ops->BeginPathIteration(g);
  for (uint32_t i = 0; i < count; ++i) {
    const PathItem* item = g->Ops->NextPathItem(g);
    if (!item) return 0;
    if (i == 0 ? item->kind != PATH_MOVE : item->kind == PATH_CUBIC || item->kind == PATH_MOVE)
      return 0;
    if (item->kind == PATH_CLOSE) continue;
    xs[n] = item->x;
    ys[n] = item->y;
    ++n;
  }
  if (n == 5 && xs[4] == xs[0] && ys[4] == ys[0]) n = 4;
  if (n != 4) return 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t j = (i + 1) % 4;
    if (xs[i] != xs[j] && ys[i] != ys[j]) return 0;
  }
  float x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
  for (uint32_t i = 1; i < 4; ++i) {
    if (xs[i] < x0) x0 = xs[i];
    if (xs[i] > x1) x1 = xs[i];
    if (ys[i] < y0) y0 = ys[i];
    if (ys[i] > y1) y1 = ys[i];
  }
  box[0] = FloatToFixed24_8(x0);
  box[1] = FloatToFixed24_8(y0);
  box[2] = FloatToFixed24_8(x1);
  box[3] = FloatToFixed24_8(y1);
  return 1;
}

__attribute__((weak)) int ApplyElementClip(ConversionContext* ctx) {
  ctx->Operations.SetPathGeometrySelector(GEOMETRY_CLIP, ctx);
  GeometryObject* g = ctx->Operations.GetCurrentGeometry(ctx);
  if (!g) return 0;
  int32_t box[4];
  if (g->Ops->GetPathItemCount(g) != 0 && g->ClipKind == CLIP_RECT && RectangleFigure(g, box)) {
    int32_t r[4] = {box[0] > g->ClipLeft ? box[0] : g->ClipLeft,
                    box[1] > g->ClipTop ? box[1] : g->ClipTop,
                    box[2] < g->ClipRight ? box[2] : g->ClipRight,
                    box[3] < g->ClipBottom ? box[3] : g->ClipBottom};
    if (r[0] > r[2] || r[1] > r[3]) r[0] = r[1] = r[2] = r[3] = 0;
    g->Ops->SetClipRectangle(r[0], r[1], r[2], r[3], g, ctx);
  }
  g->Ops->RewindPointStore(g);
  return 1;
}
