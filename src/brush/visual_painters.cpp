// Visual brush painters: the VisualBrush fill and stroke painter and the
// VisualBrush opacity mask. The source is the brush's off-screen raster: a
// 512-byte header (u16 stride at 8, rows at 10, 32-bit resolutions split
// over 12/268 and 14/270, pixel format at 17, drawable flag at 20) and
// planar rows (the colour plane rows, then the alpha row), already in the
// device's colour form. The raster begins at the Viewbox corner, so its
// origin stands for the Viewbox origin. A source is painted once: the
// painter releases the raster and detaches it in every case.
#include <cmath>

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

// A list-form raster read as a row source: the rows asked for are rendered
// in bands of at most kBandBytes, so a placement that reads a few rows of a
// large tile renders those rows only.
constexpr uint64_t kBandBytes = uint64_t(1) << 24;

struct RecordedSource {
  const uint8_t* Block;
  uint32_t Width, Rows, Planes;
  float AlphaScale;  // a mask's opacity, applied to the alpha plane as the readers apply it
  uint64_t RowBytes() const { return uint64_t(Planes + 1) * Width; }
  // Columns [c0, c1) of the alpha plane of `count` rendered rows, scaled.
  void ScaleAlpha(uint8_t* rows, uint32_t count, uint32_t c0, uint32_t c1) const {
    if (AlphaScale == 1.0f) return;
    for (uint32_t r = 0; r < count; ++r) {
      uint8_t* a = rows + r * RowBytes() + uint64_t(Planes) * Width;
      for (uint32_t c = c0; c < c1; ++c)
        a[c] = static_cast<uint8_t>(TruncToInt32(static_cast<float>(a[c]) * AlphaScale));
    }
  }
  uint32_t BandRows(uint32_t first) const {
    const uint64_t fit = kBandBytes / RowBytes();
    const uint32_t left = Rows - first;
    return fit < 1 ? 1 : fit < left ? static_cast<uint32_t>(fit) : left;
  }
};

int PaintRecordedRows(void* self, const uint32_t* rows, uint32_t n, uint8_t* out,
                      ConversionContext* ctx) {
  const auto* src = static_cast<const RecordedSource*>(self);
  const uint64_t rb = src->RowBytes();
  uint8_t* band = nullptr;
  for (uint32_t i = 0; i < n;) {
    const uint32_t first = rows[i];
    const uint32_t limit = first + src->BandRows(first);
    uint32_t j = i;
    while (j < n && rows[j] < limit) ++j;
    const uint32_t count = rows[j - 1] - first + 1;
    if (count == j - i) {  // consecutive rows: straight into place
      RenderVisualRasterRows(src->Block, first, count, out + uint64_t(i) * rb, ctx);
    } else {
      if (!band) {
        const uint32_t span = rows[n - 1] - rows[0] + 1, most = src->BandRows(0);
        band = HostAllocateArray<uint8_t>(rb * (span < most ? span : most), ctx);
      }
      if (!band) return 0;
      RenderVisualRasterRows(src->Block, first, count, band, ctx);
      for (uint32_t k = i; k < j; ++k)
        __builtin_memcpy(out + uint64_t(k) * rb, band + uint64_t(rows[k] - first) * rb, rb);
    }
    i = j;
  }
  HostFreeBlock(band, ctx);
  src->ScaleAlpha(out, n, 0, src->Width);
  return 1;
}

// The rows are rendered band by band until every wanted plane is found.
int RecordedNonZeroPlanes(void* self, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1,
                          uint32_t wanted, uint32_t* planes, ConversionContext* ctx) {
  const auto* src = static_cast<const RecordedSource*>(self);
  *planes = 0;
  wanted &= (1u << (src->Planes + 1)) - 1;
  if (r0 >= r1 || c0 >= c1 || !wanted) return 1;
  const uint64_t rb = src->RowBytes();
  const uint32_t most = src->BandRows(0);
  uint8_t* band = HostAllocateArray<uint8_t>(rb * (most < r1 - r0 ? most : r1 - r0), ctx);
  if (!band) return 0;
  for (uint32_t a = r0; a < r1 && *planes != wanted;) {
    const uint32_t left = r1 - a, fit = src->BandRows(a);
    const uint32_t count = fit < left ? fit : left;
    RenderVisualRasterRows(src->Block, a, count, band, ctx);
    if (wanted >> src->Planes & 1) src->ScaleAlpha(band, count, c0, c1);
    *planes |= NonZeroPlanesInRows(band, count, rb, src->Width, c0, c1, wanted & ~*planes);
    a += count;
  }
  HostFreeBlock(band, ctx);
  return 1;
}

// Whether the clip box covers less than half of the Viewport's device box:
// the rows read are then worth rendering on request. Otherwise rendering the
// raster whole costs less than painting nearly all its rows into a copy.
bool ClipShowsLittle(const BrushPlacement& place, const GeometryObject& clip) {
  const AffineMatrix& m = place.Transform;
  const float* v = place.Viewport;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (int i = 0; i < 4; ++i) {
    const double u = v[0] + (i & 1 ? v[2] : 0.0f), w = v[1] + (i & 2 ? v[3] : 0.0f);
    const double x = u * m.m11 + w * m.m21 + m.dx, y = u * m.m12 + w * m.m22 + m.dy;
    x0 = i == 0 || x < x0 ? x : x0;
    x1 = i == 0 || x > x1 ? x : x1;
    y0 = i == 0 || y < y0 ? y : y0;
    y1 = i == 0 || y > y1 ? y : y1;
  }
  const double cx0 = clip.ClipLeft / 256.0, cy0 = clip.ClipTop / 256.0;
  const double cx1 = clip.ClipRight / 256.0, cy1 = clip.ClipBottom / 256.0;
  const double w = (x1 < cx1 ? x1 : cx1) - (x0 > cx0 ? x0 : cx0);
  const double h = (y1 < cy1 ? y1 : cy1) - (y0 > cy0 ? y0 : cy0);
  const double shown = w > 0 && h > 0 ? w * h : 0.0;
  return !(shown >= 0.5 * (x1 - x0) * (y1 - y0));  // NaN boxes take the row source
}

// Whether an upright or quarter-turned tile spans fewer than half as many
// device pixels across its rows as it has rows (a brush squeezed along
// them): its placement then reads fewer than half of them.
bool ReadsFewTileRows(const BrushPlacement& place, uint32_t rows) {
  const AffineMatrix& m = place.Transform;
  const bool upright = m.m12 == 0.0f && m.m21 == 0.0f, turned = m.m11 == 0.0f && m.m22 == 0.0f;
  if (!upright && !turned) return false;
  const double down = std::fabs(double(place.Viewport[3]) * (upright ? m.m22 : m.m21));
  return down < 0.5 * rows;
}

// The placement of the brush's raster: list-form rasters whose sizes alone
// show that the placement draws nothing are never rendered; untiled ones
// whose clip box shows little of them, and upright tiles that read few of
// their rows, as a row source; the others rendered whole first (a tile's
// rows repeat across the whole clip).
int PlaceVisualRasterRows(BrushRecord* brush, const uint8_t** raster, const VisualRasterHeader& h,
                          const BrushPlacement& place, ColorConverter* cv, float scale,
                          ConversionContext* ctx) {
  const uint8_t* block = *raster;
  if (IsRecordedVisualRaster(block)) {
    const GeometryObject* clip = CurrentClipGeometry(ctx);
    if (!clip) return RASTER_NOTHING;
    // The source scales a mask's alpha itself: the placement's plane flags
    // then count the samples it stores.
    RecordedSource src{block, h.Stride, h.Rows, h.SourceKind == COLOR_GRAY_ALPHA ? 1u : 3u, scale};
    const RasterRowSource source = {&src, PaintRecordedRows, RecordedNonZeroPlanes};
    // Rows rendered on request must be the whole raster's rows: a content
    // tile that pays out its fraction down from the first row rendered is
    // read from the whole raster.
    if (place.TileMode == TILE_NONE && ClipShowsLittle(place, *clip) &&
        VisualRasterRowsAreBandFree(block))
      return PaintTransformedRowSource(&source, h.Stride, h.Rows, h.DpiX, h.DpiY, kPlanarBytes,
                                       place.Viewbox, place.Viewport, &place.Transform, cv, 1.0f,
                                       ctx, clip);
    const int probed = ProbeTransformedRaster(h.Stride, h.Rows, h.DpiX, h.DpiY, kPlanarBytes,
                                              place.Viewbox, place.Viewport, &place.Transform,
                                              place.TileMode, cv, scale, ctx, clip);
    if (probed != RASTER_RECORDED) return probed;
    if (place.TileMode != TILE_NONE && ReadsFewTileRows(place, h.Rows) &&
        VisualRasterRowsAreBandFree(block))
      return PaintUprightRowSource(&source, h.Stride, h.Rows, h.DpiX, h.DpiY, kPlanarBytes,
                                   place.Viewbox, place.Viewport, &place.Transform, place.TileMode,
                                   cv, 1.0f, ctx, clip);
    uint8_t* whole = RenderWholeVisualRaster(block, ctx);
    if (!whole) return RASTER_NO_MEMORY;
    HostFreeBlock(GetBrushSource(brush), ctx);
    (void)SetBrushSource(brush, nullptr, ctx);
    if (!SetBrushSource(brush, whole, ctx)) {
      HostFreeBlock(whole, ctx);
      return RASTER_NO_MEMORY;
    }
    *raster = whole;
  }
  return PaintPlacedRaster(*raster + kImageHeaderBytes, h.Stride, h.Rows, h.DpiX, h.DpiY,
                           kPlanarBytes, place, cv, scale, ctx);
}

// PlaceVisualRasterRows, RASTER_NO_MEMORY also when rows of a list-form
// raster rendered here lost an allocation (a group inside them that lost
// its planes only counts the failure).
int PlaceVisualRaster(BrushRecord* brush, const uint8_t** raster, const VisualRasterHeader& h,
                      const BrushPlacement& place, ColorConverter* cv, float scale,
                      ConversionContext* ctx) {
  const uint32_t failures = ctx->AllocationFailures;
  const int r = PlaceVisualRasterRows(brush, raster, h, place, cv, scale, ctx);
  return ctx->AllocationFailures == failures ? r : RASTER_NO_MEMORY;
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
  if (ok && placed) ok = PlaceVisualRaster(brush, &raster, h, place, cv, 1.0f, ctx) != RASTER_NO_MEMORY;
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
  const int r = PlaceVisualRaster(brush, &raster, h, place, cv, f * opacity, ctx);
  int ok = 1;
  if (r == RASTER_NO_MEMORY)
    ok = 0;
  else if (r != RASTER_RECORDED)
    ok = WriteEndGroupRecord(0, ctx);  // the mask covers nothing
  cv->Destroy(cv, ctx);
  return ReleaseRaster(brush, ok, ctx);
}
