// Visual brush painters: the VisualBrush fill and stroke painter and the
// VisualBrush opacity mask. The source is the brush's off-screen raster: a
// 512-byte header (u16 stride at 8, rows at 10, 32-bit resolutions split
// over 12/268 and 14/270, pixel format at 17, drawable flag at 20) and
// planar rows (the colour plane rows, then the alpha row), already in the
// device's colour form. The raster begins at the Viewbox corner, so its
// origin stands for the Viewbox origin. A source is painted once: the
// painter releases the raster and detaches it in every case.
#include "base/base.h"
#include "brush/brush.h"
#include "brush/raster.h"
#include "geometry/geometry.h"

namespace {

constexpr uint32_t kPlanarBytes = 0x88;  // 8 bits per sample, planar rows

struct VisualRasterHeader {
  uint32_t Stride, Rows;
  float DpiX, DpiY;
  uint32_t SourceKind;  // 0 for a pixel format the painters cannot take
  uint8_t Drawable;
};

int ReadVisualRasterHeader(const void* raster, VisualRasterHeader* h) {
  const ByteReader r(raster, kImageHeaderBytes);
  auto u16 = [&r](size_t at) { return uint32_t(r.Slice(at, 2).U16LE()); };
  h->Stride = u16(8);
  h->Rows = u16(10);
  h->DpiX = static_cast<float>(u16(12) | u16(268) << 16);
  h->DpiY = static_cast<float>(u16(14) | u16(270) << 16);
  const uint8_t format = r.Slice(17, 1).U8();
  h->SourceKind = format == 8 ? uint32_t(COLOR_GRAY_ALPHA) : format == 9 ? uint32_t(COLOR_SRGB_ALPHA) : 0u;
  h->Drawable = r.Slice(20, 1).U8();
  return r.ok;
}

// Releases the brush's raster and detaches it; returns `result`.
int ReleaseRaster(BrushRecord* brush, int result, ConversionContext* ctx) {
  HostFreeBlock(GetBrushSource(brush), ctx);
  (void)SetBrushSource(brush, nullptr, ctx);  // null always clears a set slot
  return result;
}

// The placement with the Viewbox origin at the raster's corner.
int ReadVisualPlacement(const BrushRecord* brush, const AffineMatrix* element,
                        BrushPlacement* out) {
  if (!ReadBrushPlacement(brush, element, out)) return 0;
  out->Viewbox[0] = 0.0f;
  out->Viewbox[1] = 0.0f;
  return 1;
}

// The brush's raster, its header read and a converter opened from its kind
// to `output` (0: the raster's own kind). Null when the brush has no raster;
// null with the raster released when it cannot be drawn or the converter
// cannot be made.
ColorConverter* OpenVisualRaster(BrushRecord* brush, uint32_t output, const uint8_t** raster,
                                 VisualRasterHeader* h, ConversionContext* ctx) {
  *raster = static_cast<const uint8_t*>(GetBrushSource(brush));
  if (!*raster) return nullptr;
  if (!ReadVisualRasterHeader(*raster, h) || !h->SourceKind || h->Drawable != 1) {
    ReleaseRaster(brush, 0, ctx);
    return nullptr;
  }
  ColorConverter* cv = CreateColorConverter(SAMPLE_BYTE, ctx);
  if (!cv) {
    ReleaseRaster(brush, 0, ctx);
    return nullptr;
  }
  // Kinds 9 and 2 are the output formats of the same number: no colour change.
  if (!cv->Select(nullptr, h->SourceKind, output ? output : h->SourceKind, cv) || !cv->Open(cv, ctx)) {
    cv->Destroy(cv, ctx);
    ReleaseRaster(brush, 0, ctx);
    return nullptr;
  }
  return cv;
}

}  // namespace

int PaintVisualBrush(float opacity, const AffineMatrix* element_transform, float*,
                     ConversionContext* ctx) {
  BrushRecord* brush = GetCurrentBrushRecord(ctx);
  if (!brush || brush->Kind != BRUSH_VISUAL) return 0;
  const float alpha = GetBrushOpacity(brush) * opacity;
  BrushPlacement place;
  const int placed = ReadVisualPlacement(brush, element_transform, &place);
  const uint8_t* raster;
  VisualRasterHeader h;
  ColorConverter* cv = OpenVisualRaster(brush, 0, &raster, &h, ctx);
  if (!cv) return 0;
  int ok = EmitAlphaOnlyColor(alpha, ctx);
  if (ok && placed)
    ok = PaintPlacedRaster(raster + kImageHeaderBytes, h.Stride, h.Rows, h.DpiX, h.DpiY,
                           kPlanarBytes, place, cv, 1.0f, ctx) != RASTER_NO_MEMORY;
  cv->Destroy(cv, ctx);
  return ReleaseRaster(brush, ok, ctx);
}

int PaintVisualBrushMask(float opacity, const AffineMatrix* element_transform, float*,
                         ConversionContext* ctx) {
  BrushRecord* brush = GetCurrentBrushRecord(ctx);
  if (!brush || brush->Kind != BRUSH_VISUAL) return 0;
  const float f = GetBrushOpacity(brush);
  BrushPlacement place;
  if (!ReadVisualPlacement(brush, element_transform, &place)) return 0;
  const uint8_t* raster;
  VisualRasterHeader h;
  ColorConverter* cv = OpenVisualRaster(brush, OUT_ALPHA, &raster, &h, ctx);
  if (!cv) return 0;
  const int r = PaintPlacedRaster(raster + kImageHeaderBytes, h.Stride, h.Rows, h.DpiX, h.DpiY,
                                  kPlanarBytes, place, cv, f * opacity, ctx);
  int ok = 1;
  if (r == RASTER_NO_MEMORY)
    ok = 0;
  else if (r != RASTER_RECORDED)
    ok = WriteEndGroupRecord(0, ctx);  // the mask covers nothing
  cv->Destroy(cv, ctx);
  return ReleaseRaster(brush, ok, ctx);
}
