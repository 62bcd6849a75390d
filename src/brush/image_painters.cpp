// Image brush painters: the ImageBrush fill and stroke painter and the
// ImageBrush opacity mask. Each reads the decoded image's header through the
// bounded reader, picks the colour conversion by pixel format and page
// colour mode (a ColorConvertedBitmap profile when the colour-space check
// accepts it, else an embedded profile), and hands the pixels to
// PaintTransformedRaster. A brush source is painted once: the painter
// releases the image and detaches it from the brush in every case.
#include "base/base.h"
#include "brush/raster.h"
#include "displaylist/displaylist.h"
#include "geometry/geometry.h"

namespace {

// The smallest ICC profile: its fixed header.
constexpr uint32_t kMinProfileBytes = 128;

struct ImageHeader {
  uint32_t Width, Height;
  float DpiX, DpiY;
  uint8_t PixelFormat;
  uint8_t Drawable;       // byte 20: 1 to be drawn
  uint8_t ProfileFlag;    // byte 23: 2 = an ICC profile inside the image block
  uint32_t ProfileOffset, ProfileLength;
};

int ReadImageHeader(const void* image, ImageHeader* h) {
  const ByteReader r(image, kImageHeaderBytes);
  auto u16 = [&r](size_t at) { return r.Slice(at, 2).U16LE(); };
  auto u8 = [&r](size_t at) { return r.Slice(at, 1).U8(); };
  h->Width = u16(8);
  h->Height = u16(10);
  h->DpiX = static_cast<float>(u16(12)) + static_cast<float>(u16(32)) / 65536.0f;
  h->DpiY = static_cast<float>(u16(14)) + static_cast<float>(u16(34)) / 65536.0f;
  h->PixelFormat = u8(17);
  h->Drawable = u8(20);
  h->ProfileFlag = u8(23);
  h->ProfileOffset = r.PeekU32BE(24);
  h->ProfileLength = r.PeekU32BE(28);
  return r.ok;
}

struct PixelFormatRow {
  uint8_t PixelFormat;
  uint32_t ColorSpaceCode;  // for the profile check: 1 gray, 3 RGB, 4 CMYK
  uint32_t SourceKind;
  uint32_t GrayOutput, ColorOutput;
  uint32_t MaskKind;        // source kind of the alpha-only mask; 0: no alpha
};

constexpr PixelFormatRow kPixelFormats[] = {
    {0, 1, COLOR_GRAY, OUT_GRAY, OUT_RGB, 0},
    {1, 3, COLOR_SRGB, OUT_GRAY, OUT_RGB, 0},
    {2, 4, COLOR_FOUR, OUT_GRAY, OUT_RGB, 0},
    {8, 1, COLOR_GRAY_ALPHA, OUT_GRAY_ALPHA, OUT_RGBA, COLOR_GRAY_ALPHA},
    {9, 3, COLOR_SRGB_ALPHA, OUT_GRAY_ALPHA, OUT_RGBA, COLOR_SRGB_ALPHA},
    {10, 4, COLOR_CONTEXT4, OUT_GRAY_ALPHA, OUT_RGBA, COLOR_CONTEXT4},
};

const PixelFormatRow* FindPixelFormat(uint8_t format) {
  for (const PixelFormatRow& row : kPixelFormats)
    if (row.PixelFormat == format) return &row;
  return nullptr;
}

// Releases the brush's image and detaches it; returns `result`.
int ReleaseImage(BrushRecord* brush, int result, ConversionContext* ctx) {
  HostFreeBlock(GetBrushSource(brush), ctx);
  // Clearing the source of the image brush being painted cannot fail.
  (void)SetBrushSource(brush, nullptr, ctx);
  return result;
}

// The embedded profile of a decoded image: only with indicator 2, at or
// after the end of the pixels, at least a header long, its end not wrapping.
const uint8_t* EmbeddedProfile(const uint8_t* image, const ImageHeader& h, uint32_t kind,
                               uint32_t* size) {
  if (h.ProfileFlag != 2) return nullptr;
  const uint64_t pixels_end = kImageHeaderBytes + static_cast<uint64_t>(h.Width) * h.Height *
                                                      SamplesPerPixelOfKind(kind);
  const uint64_t end = static_cast<uint64_t>(h.ProfileOffset) + h.ProfileLength;
  if (h.ProfileOffset < pixels_end || h.ProfileLength < kMinProfileBytes || end > UINT32_MAX)
    return nullptr;
  *size = h.ProfileLength;
  return image + h.ProfileOffset;
}

}  // namespace

const GeometryObject* CurrentClipGeometry(ConversionContext* ctx) {
  const uint32_t saved = ctx->Operations.GetPathGeometrySelector(ctx);
  (void)ctx->Operations.SetPathGeometrySelector(1, ctx);  // the clip
  const GeometryObject* clip = ctx->Operations.GetCurrentGeometry(ctx);
  (void)ctx->Operations.SetPathGeometrySelector(saved, ctx);
  return clip;
}

int PaintPlacedRaster(const uint8_t* pixels, uint32_t width, uint32_t height, float dpi_x,
                      float dpi_y, uint32_t format, const BrushPlacement& place, ColorConverter* cv,
                      float opacity, ConversionContext* ctx) {
  const GeometryObject* clip = CurrentClipGeometry(ctx);
  if (!clip) return RASTER_NOTHING;
  return PaintTransformedRaster(pixels, width, height, dpi_x, dpi_y, format, place.Viewbox,
                                place.Viewport, &place.Transform, place.TileMode, cv, opacity, ctx,
                                clip);
}

int ReadBrushPlacement(const BrushRecord* brush, const AffineMatrix* element,
                       BrushPlacement* out) {
  AffineMatrix b;
  if (!GetBrushTransform(brush, &b)) return 0;
  MultiplyMatrix(&b, element, &out->Transform);
  out->TileMode = GetTileMode(brush);
  return GetViewbox(brush, out->Viewbox) && GetViewport(brush, out->Viewport);
}

int PaintImageBrush(float opacity, const AffineMatrix* element_transform, float*,
                    ConversionContext* ctx) {
  BrushRecord* brush = GetCurrentBrushRecord(ctx);
  if (!brush || brush->Kind != BRUSH_IMAGE) return 0;
  const float alpha = GetBrushOpacity(brush) * opacity;
  BrushPlacement place;
  const int placed = ReadBrushPlacement(brush, element_transform, &place);
  auto* image = static_cast<const uint8_t*>(GetBrushSource(brush));
  if (!image) return 0;
  ImageHeader h;
  if (!ReadImageHeader(image, &h)) return ReleaseImage(brush, 0, ctx);
  const PixelFormatRow* row = FindPixelFormat(h.PixelFormat);
  if (!row) return ReleaseImage(brush, 0, ctx);
  const uint32_t format = ctx->ColorMode == 1 ? row->GrayOutput : row->ColorOutput;

  // The ColorConvertedBitmap profile when the check accepts it for the
  // pixel format's colour space, else the embedded one.
  const uint8_t* profile = nullptr;
  uint32_t profile_size = 0;
  const uint8_t* ccb = GetImageData(brush);
  if (ccb && brush->ProfileSize >= kMinProfileBytes &&
      CheckProfileColorSpace(ccb, brush->ProfileSize, row->ColorSpaceCode)) {
    profile = ccb;
    profile_size = brush->ProfileSize;
  } else {
    profile = EmbeddedProfile(image, h, row->SourceKind, &profile_size);
  }
  if (h.Drawable != 1) return ReleaseImage(brush, 0, ctx);

  ColorConverter* cv = CreateColorConverter(SAMPLE_BYTE, ctx);
  if (!cv) return ReleaseImage(brush, 0, ctx);
  // The profile stays its owner's (the brush or the image): the converter
  // frees only what it fetched itself.
  if (profile) SetConverterSourceProfile(cv, const_cast<uint8_t*>(profile), profile_size);
  int ok = cv->Select(nullptr, row->SourceKind, format, cv) && cv->Open(cv, ctx) &&
           EmitAlphaOnlyColor(alpha, ctx);
  if (ok && placed)
    ok = PaintPlacedRaster(image + kImageHeaderBytes, h.Width, h.Height, h.DpiX, h.DpiY, 8, place,
                           cv, 1.0f, ctx) != RASTER_NO_MEMORY;
  cv->Destroy(cv, ctx);
  return ReleaseImage(brush, ok, ctx);
}

int PaintImageBrushMask(float opacity, const AffineMatrix* element_transform, float*,
                        ConversionContext* ctx) {
  BrushRecord* brush = GetCurrentBrushRecord(ctx);
  if (!brush || brush->Kind != BRUSH_IMAGE) return 0;
  const float f = GetBrushOpacity(brush);
  BrushPlacement place;
  if (!ReadBrushPlacement(brush, element_transform, &place)) return 0;
  auto* image = static_cast<const uint8_t*>(GetBrushSource(brush));
  if (!image) return 0;
  ImageHeader h;
  if (!ReadImageHeader(image, &h)) return ReleaseImage(brush, 0, ctx);
  const PixelFormatRow* row = FindPixelFormat(h.PixelFormat);
  if (row && row->MaskKind == 0) {
    // No alpha channel: the mask is uniform.
    const int written = WriteEndGroupRecord(OpacityToAlpha(f * opacity), ctx);
    return ReleaseImage(brush, written, ctx);
  }
  if (!row || h.Drawable != 1) return ReleaseImage(brush, 0, ctx);
  ColorConverter* cv = CreateColorConverter(SAMPLE_BYTE, ctx);
  if (!cv) return ReleaseImage(brush, 0, ctx);
  int ok = cv->Select(nullptr, row->MaskKind, OUT_ALPHA, cv) && cv->Open(cv, ctx);
  if (ok) {
    const int r = PaintPlacedRaster(image + kImageHeaderBytes, h.Width, h.Height, h.DpiX, h.DpiY,
                                    8, place, cv, f * opacity, ctx);
    if (r == RASTER_NO_MEMORY)
      ok = 0;
    else if (r != RASTER_RECORDED)
      ok = WriteEndGroupRecord(0, ctx);  // the mask covers nothing
  }
  cv->Destroy(cv, ctx);
  return ReleaseImage(brush, ok, ctx);
}
