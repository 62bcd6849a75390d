// Visual tiles: the off-screen page on which a VisualBrush's content is drawn.
// The tile's resolution follows the size one tile has on the device (doubled
// once for tiles under 128 device pixels both ways); the content is recorded
// into a stacked display-list store and the off-screen renderer turns it into
// the brush's source raster. Relies on offscreen/ restoring the whole context
// at the end, the Markup Compatibility lists and failure counters excepted.
#include <cmath>

#include "brush/brush.h"
#include "displaylist/displaylist.h"
#include "geometry/geometry.h"
#include "model/model.h"
#include "offscreen/offscreen.h"

namespace {

// Widest raster row the placement can take at 8 bits per sample.
constexpr uint32_t kMaxTileStride = 32000;
// Rows the renderer addresses (signed 16-bit shape rows).
constexpr uint32_t kMaxTileRows = 32767;
// Raster blocks are held below 2^31 bytes whatever the host offers.
constexpr uint64_t kMaxTileBlock = uint64_t(1) << 31;
// Each level holds a display-list store and a raster: deeper visuals fail.
constexpr uint32_t kMaxOffscreenDepth = 16;

bool Finite4(const float v[4]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
}

// Integer part of a non-negative float below 2^31; false otherwise.
bool WholeDots(float v, int32_t* out) {
  if (!std::isfinite(v) || v < 0.0f || v >= 2147483648.0f) return false;
  *out = TruncToInt32(v);
  return true;
}

}  // namespace

uint32_t OffscreenDepth(const ConversionContext* ctx) {
  uint32_t depth = 0;
  for (const DisplayListStore* s = ctx->CurrentStore; s && s->PreviousStore; s = s->PreviousStore)
    ++depth;
  return depth;
}

int ComputeVisualTile(const float viewbox[4], const float viewport[4], const AffineMatrix* device,
                      const AffineMatrix* brush_to_device, uint32_t planes, VisualTile* tile) {
  if (!Finite4(viewbox) || !Finite4(viewport)) return 0;
  if (viewbox[2] == 0.0f || viewbox[3] == 0.0f || viewport[2] == 0.0f || viewport[3] == 0.0f)
    return 0;
  // Absolute scales: a turned or mirrored device matrix would otherwise put
  // the content at negative off-screen coordinates, off the raster.
  const float sx = std::fabs(device->m11 + device->m12);
  const float sy = std::fabs(device->m21 + device->m22);
  const AffineMatrix& p = *brush_to_device;
  const float a = std::fabs(p.m11) + std::fabs(p.m12);
  const float b = std::fabs(p.m21) + std::fabs(p.m22);
  const float s = a > b ? a : b;
  const float fx = std::fabs(s / sx);
  const float fy = std::fabs(s / sy);
  const float kx = viewport[2] * fx / viewbox[2];
  const float ky = viewport[3] * fy / viewbox[3];
  float k = kx > ky ? kx : ky;
  if (!std::isfinite(k) || !(k > 0.0f)) return 0;
  if (128.0f > viewport[2] * sx * k && 128.0f > viewport[3] * sy * k) k = 2.0f * k;

  int32_t dots_x, dots_y, w, h;
  if (!WholeDots(96.0f * sx, &dots_x) || !WholeDots(96.0f * sy, &dots_y)) return 0;
  if (!WholeDots(static_cast<float>(dots_x) * k, &w) || !WholeDots(static_cast<float>(dots_y) * k, &h))
    return 0;
  if (w == 0 || h == 0) return 0;  // no resolution: nothing can be drawn
  const float mx = static_cast<float>(w) / 96.0f;
  const float my = static_cast<float>(h) / 96.0f;
  const float width = std::ceil(std::fabs(viewbox[2] * mx));
  const float height = std::ceil(std::fabs(viewbox[3] * my));
  int32_t columns, rows;
  if (!WholeDots(width, &columns) || !WholeDots(height, &rows)) return 0;
  const uint64_t stride = (uint64_t(columns) + 3) & ~uint64_t(3);
  if (stride > kMaxTileStride || uint32_t(rows) > kMaxTileRows) return 0;
  if ((uint64_t(planes) + 1) * uint64_t(rows) * stride + 515 >= kMaxTileBlock) return 0;

  tile->XResolution = static_cast<uint32_t>(w);
  tile->YResolution = static_cast<uint32_t>(h);
  tile->Width = width;
  tile->Height = height;
  tile->Device = AffineMatrix{mx, 0.0f, 0.0f, my, -viewbox[0] * mx, -viewbox[1] * my};
  return 1;
}

int SetupVisualBrushTile(ConversionContext* ctx) {
  // Everything that can refuse the tile is checked before the switch: a
  // brush without placement, or a tile too large, costs no store.
  BrushRecord* brush = GetCurrentBrushRecord(ctx);
  if (!brush || (brush->Kind != BRUSH_IMAGE && brush->Kind != BRUSH_VISUAL)) return 0;
  float viewbox[4], viewport[4];
  if (!GetViewbox(brush, viewbox) || !GetViewport(brush, viewport)) return 0;
  if (OffscreenDepth(ctx) >= kMaxOffscreenDepth) return 0;
  AffineMatrix element, transform, p;
  if (!ctx->Operations.GetCurrentElementTransform(&element, ctx)) return 0;
  if (!GetBrushTransform(brush, &transform)) return 0;
  MultiplyMatrix(&transform, &element, &p);
  VisualTile tile;
  if (!ComputeVisualTile(viewbox, viewport, &ctx->DeviceMatrix, &p,
                         OffscreenPlaneCount(ctx->ColorMode), &tile))
    return 0;

  if (!BeginOffscreenRender(ctx)) return 0;
  ctx->XResolution = tile.XResolution;
  ctx->YResolution = tile.YResolution;
  ctx->PrintableX = 0.0f;
  ctx->PrintableY = 0.0f;
  ctx->PrintableWidth = tile.Width;
  ctx->PrintableHeight = tile.Height;
  ctx->DeviceMatrix = tile.Device;
  ctx->PagePlacementDone = 1;  // the tile is never placed like a page
  // The page's stack lives on in the saved context.
  ctx->ElementStackDepth = 0;
  ctx->TopNode = nullptr;
  ctx->CurrentElementType = 0;
  ctx->MatrixTarget = nullptr;
  if (!ctx->Operations.PushElement(FIXEDPAGE_TYPE, ctx)) {
    AbandonVisualBrushContent(ctx);
    return 0;
  }
  return 1;
}

void AbandonVisualBrushContent(ConversionContext* ctx) {
  // Only the off-screen stack goes: the page's stack, with the brush that
  // is being defined, comes back with the saved context. A replay under way
  // on this page guards its base node against the replayed content; the
  // whole page is given up here, and the restore brings the guard back.
  ctx->ReplayBaseNode = nullptr;
  while (ctx->TopNode && ctx->ElementStackDepth != 0)
    if (!ctx->Operations.PopElement(ctx->TopNode->Type, nullptr, ctx)) break;
  HostFreeBlock(EndOffscreenRender(ctx), ctx);
}

void AbandonOffscreenPagesAbove(uint32_t depth, ConversionContext* ctx) {
  while (OffscreenDepth(ctx) > depth) AbandonVisualBrushContent(ctx);
}

int FinishVisualBrushContent(ConversionContext* ctx) {
  const DisplayListStore* store = ctx->CurrentStore;
  if (!store || !store->PreviousStore) return 0;  // no tile is being drawn
  // A content element that lost memory without failing its event would
  // leave the tile silently incomplete; so would the rendering (group
  // planes, mask rasters), which cannot fail a shape and only counts.
  const uint32_t failures_at_switch = store->PreviousStore->SavedContext.AllocationFailures;
  if (!ctx->Operations.PopElement(FIXEDPAGE_TYPE, nullptr, ctx) ||
      ctx->AllocationFailures != failures_at_switch) {
    AbandonVisualBrushContent(ctx);
    return 0;
  }
  // A VisualBrush of a large tile keeps the list: its painters render the
  // rows they read.
  uint8_t* raster = EndOffscreenRecording(ctx);
  if (!raster) return 0;
  BrushRecord* brush = GetCurrentBrushRecord(ctx);
  if (IsRecordedVisualRaster(raster) && (!brush || brush->Kind != BRUSH_VISUAL)) {
    uint8_t* rows = RenderRecordedRaster(raster, ctx);  // an ImageBrush reads rows
    HostFreeBlock(raster, ctx);
    raster = rows;
    if (!raster) return 0;
  }
  if (ctx->AllocationFailures != failures_at_switch) {
    HostFreeBlock(raster, ctx);
    return 0;
  }
  if (!SetBrushSource(brush, raster, ctx)) {
    HostFreeBlock(raster, ctx);
    return 0;
  }
  return 1;
}

bool IsRecordedVisualRaster(const uint8_t* raster) {
  return raster[OffscreenRaster::kListForm] == 1;
}

void RenderVisualRasterRows(const uint8_t* raster, uint32_t first, uint32_t rows, uint8_t* out,
                            ConversionContext* ctx) {
  RenderRecordedRows(raster, first, rows, out, ctx);
}

uint8_t* RenderWholeVisualRaster(const uint8_t* raster, ConversionContext* ctx) {
  return RenderRecordedRaster(raster, ctx);
}

bool VisualRasterRowsAreBandFree(const uint8_t* raster) { return RecordedRowsAreBandFree(raster); }
