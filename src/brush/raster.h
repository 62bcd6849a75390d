// Inside brush/: the work records of one raster placement, shared by
// raster_placement.cpp (geometry, clip, payload framing) and raster_rows.cpp
// (repeat counts, source rows, stored grid). Tests reach in through it.
#pragma once

#include <cstdint>

#include "brush/brush.h"

struct GeometryObject;

// 18.14 fixed point: 14 fraction bits.
inline constexpr int32_t kFixed14One = 16384;
// The general path resamples into at least this many cells per axis.
inline constexpr uint32_t kMinResampleCells = 256;
// A work block (payload, temporary copy, row buffers) larger than this is
// not attempted: such a placement draws nothing instead of exhausting memory.
inline constexpr uint64_t kMaxRasterWorkBytes = 1u << 28;
// Repeat-count tables hold one entry per tile column or row: a viewbox more
// than this many source pixels across (nearly all of it outside the source)
// draws nothing rather than spend its time on empty entries.
inline constexpr uint64_t kMaxCountEntries = 1u << 22;
// Head fields are 16-bit and readers take the widths and rows as signed: a
// record's width, rows and tile period must stay below 32768, and an untiled
// box beyond this many pixels from the origin is cut to the clip box.
inline constexpr int32_t kMaxHeadSpan = 32767;
inline constexpr int32_t kMaxBoxPixel = 30000;

// The clip geometry of the current element (the geometry selector is put
// back as it was); shared by the image, gradient and visual painters.
const GeometryObject* CurrentClipGeometry(ConversionContext* ctx);

// A tiled brush's placement: Viewbox, Viewport, TileMode and the brush
// Transform followed by the element transform.
struct BrushPlacement {
  float Viewbox[4], Viewport[4];
  uint32_t TileMode;
  AffineMatrix Transform;
};
// 0 when the brush lacks its Transform, Viewbox or Viewport.
int ReadBrushPlacement(const BrushRecord* brush, const AffineMatrix* element, BrushPlacement* out);

// PaintTransformedRaster of a source under `place` and the current clip;
// RASTER_NOTHING when the element has no clip geometry.
int PaintPlacedRaster(const uint8_t* pixels, uint32_t width, uint32_t height, float dpi_x,
                      float dpi_y, uint32_t format, const BrushPlacement& place, ColorConverter* cv,
                      float opacity, ConversionContext* ctx);

enum BrushImageKind : uint16_t {
  BRUSH_PLAIN = 0,
  BRUSH_MASKED = 1,
  BRUSH_SKEWED = 2,
  BRUSH_SKEWED_MASKED = 3,
  BRUSH_ROWS = 4,
};

// `WriterCode`: where successive source rows go on the device.
enum RasterWriterCode : uint32_t {
  WRITE_ROWS_UP = 0,
  WRITE_ROWS_DOWN = 1,
  WRITE_COLUMNS_LEFT = 2,
  WRITE_COLUMNS_RIGHT = 3,
};

struct RasterPoint {
  int32_t x, y;  // 18.14
};

struct TileShape {
  int32_t NearX, Width, NearY, Height, FarOffset, SideSpan;  // 18.14
};

struct RasterPipeline;

// A planar source whose rows are painted on request instead of held whole
// (a ring raster far denser than the device): the placement asks for the
// rows its stored cells read and for which planes hold a non-zero sample,
// so the work follows what is drawn rather than the source's size.
struct RasterRowSource {
  void* Self;
  // Source rows rows[0..n) (ascending, each inside the source) into out,
  // one planar source row after another. 0 when an allocation failed.
  int (*PaintRows)(void* self, const uint32_t* rows, uint32_t n, uint8_t* out,
                   ConversionContext* ctx);
  // For each plane p of `wanted` (bit p), bit p of *planes: plane p holds a
  // non-zero sample in rows [r0, r1), columns [c0, c1). 0 when an
  // allocation failed.
  int (*NonZeroPlanes)(void* self, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1,
                       uint32_t wanted, uint32_t* planes, ConversionContext* ctx);
  // Optional: PaintRows limited to columns [windows[2m], windows[2m + 1]) of
  // rows[m] (inside the source, not empty): out gets those samples of each
  // plane of the row, plane after plane, row after row with no gap. Null:
  // the placement paints whole rows.
  int (*PaintWindows)(void* self, const uint32_t* rows, const uint32_t* windows, uint32_t n,
                      uint8_t* out, ConversionContext* ctx) = nullptr;
  // Optional: NonZeroPlanes of the rows [r0, r1) other than skip[0..count)
  // (ascending), rows whose columns [c0, c1) the placement has painted and
  // looked at itself. Null: NonZeroPlanes of every row.
  int (*NonZeroPlanesSkipping)(void* self, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1,
                               const uint32_t* skip, uint32_t count, uint32_t wanted,
                               uint32_t* planes, ConversionContext* ctx) = nullptr;
};

// PaintTransformedRaster of such a source, untiled; format must name planar
// rows of 8-bit samples.
int PaintTransformedRowSource(const RasterRowSource* source, uint32_t width, uint32_t height,
                              float dpi_x, float dpi_y, uint32_t format, const float* viewbox,
                              const float* viewport, const AffineMatrix* transform,
                              ColorConverter* converter, float sample_scale,
                              ConversionContext* ctx, const GeometryObject* clip);

// The same, tiled by `tile_mode`, for a transform without skew or rotation
// other than quarter turns (the rows of such a tile are stored as they are
// read); RASTER_NOT_PLACED for any other transform.
int PaintUprightRowSource(const RasterRowSource* source, uint32_t width, uint32_t height,
                          float dpi_x, float dpi_y, uint32_t format, const float* viewbox,
                          const float* viewport, const AffineMatrix* transform, uint32_t tile_mode,
                          ColorConverter* converter, float sample_scale, ConversionContext* ctx,
                          const GeometryObject* clip);

// What PaintTransformedRaster of a width x height source would return,
// decided from the sizes alone: RASTER_RECORDED where it would record,
// otherwise its result. Records nothing and reads no pixel, so a placement
// that is refused or shows nothing costs no source.
int ProbeTransformedRaster(uint32_t width, uint32_t height, float dpi_x, float dpi_y,
                           uint32_t format, const float* viewbox, const float* viewport,
                           const AffineMatrix* transform, uint32_t tile_mode,
                           ColorConverter* converter, float sample_scale, ConversionContext* ctx,
                           const GeometryObject* clip);

// Whether any of n bytes is non-zero, eight at a time.
inline bool AnyNonZeroByte(const uint8_t* p, uint64_t n) {
  uint64_t acc = 0, word;
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __builtin_memcpy(&word, p + i, 8);
    acc |= word;
  }
  for (; i < n; ++i) acc |= p[i];
  return acc != 0;
}

// The planes among `open` (bit q: plane q) that are non-zero in columns
// c0..c1 of `count` planar rows, rows row_bytes and planes plane_bytes apart.
inline uint32_t NonZeroPlanesInRows(const uint8_t* rows, uint32_t count, uint64_t row_bytes,
                                    uint64_t plane_bytes, uint64_t c0, uint64_t c1, uint32_t open) {
  uint32_t found = 0;
  for (uint32_t m = 0; m < count && found != open; ++m)
    for (uint32_t q = 0; q < 32; ++q)
      if ((open & ~found) >> q & 1 &&
          AnyNonZeroByte(rows + m * row_bytes + q * plane_bytes + c0, c1 - c0))
        found |= 1u << q;
  return found;
}

// Source pixels the row readers have decoded on this thread (a count for
// tests of bounded work).
uint64_t RasterPixelsRead();

struct RasterPlacement {
  // Inputs (the caller's; never written).
  const uint8_t* SourcePixels;
  uint32_t SourceWidth, SourceHeight;
  float SourceDpiX, SourceDpiY;
  uint32_t BitsPerSample;
  uint32_t PlanarSource;
  float Viewbox[4], Viewport[4];
  AffineMatrix BrushTransform;
  uint32_t TileMode;
  ColorConverter* Converter;
  float SampleScale;
  const RasterRowSource* RowSource;  // null: SourcePixels holds the source
  uint32_t SizesOnly;  // set up to the record's size, begin no record, read no pixel

  // Scaling.
  AffineMatrix BrushToSource;
  int32_t FirstColumn, FirstRow;
  int32_t Columns, Rows;
  int32_t RightMargin, BottomMargin;
  float VisibleWidth, VisibleHeight;
  int32_t TileColumns, TileRows;
  uint32_t NeedsMask;
  uint32_t SamplesPerPixel;
  uint32_t PlaneCount;
  uint64_t SourceBytes;

  // Corners.
  int32_t DeviceStep[4];  // D11, D12, D21, D22 in 18.14
  RasterPoint Corners[4];
  int32_t MinX, MinY, MaxX, MaxY;
  uint32_t CornerOrder[4];  // top, right, bottom, left
  RasterPoint OrderedCell[4];
  TileShape Shape;
  uint32_t AxisAligned;
  uint32_t XOrientation;

  // Clip.
  uint32_t ClipCrop;
  int32_t CropFirstRow, CropRows, CropFirstColumn, CropLastColumn;
  int32_t ClipBox[4];  // the clip geometry's 24.8 box (x0, y0, x1, y1), inclusive
  uint32_t ClipKind;

  RasterPipeline* Pipeline;  // owned while the call runs
};

struct RasterPipeline {
  uint8_t PlaneIndex[8];
  uint8_t* PayloadPlanes[9];  // each plane's stored grid; entry P: the mask
  uint8_t* Payload;           // of the begun record; null until EmitImagePayload
  uint8_t* CopyPlanes[9];     // general path: the temporary tile copy
  int32_t* CopyRowSlot;       // row source: painted row of each tile row, -1 unread
  uint8_t* SourceBlock;       // row source, general path: the painted rows
  struct PaintedWindow {
    uint64_t At;              // first byte in SourceBlock
    uint32_t First, Columns;  // source columns First..First + Columns - 1
  }* SourceWindows;           // one per painted row; null: whole rows
  uint8_t* RowBuffers[9];     // one prepared row per buffer, TileColumns bytes
  uint32_t* ColumnCounts;     // owned, ColumnEntries entries
  uint32_t* RowCounts;        // owned, RowEntries entries
  uint32_t ColumnEntries, RowEntries;
  int32_t* ColumnSlot;        // upright: stored index of each ColumnCounts entry, -1 unstored
  int32_t* RowSlot;           // upright: the same for RowCounts
  uint32_t* Needed;           // prepared columns inside the source that some cell reads
  uint32_t NeededCount;
  int32_t* StoreColumn;       // upright: stored index of each needed column, -1 unstored
  int32_t* StoreMirror;       // upright FlipX: stored index of its mirror, -1 unstored
  uint32_t DirectRows;        // upright: needed column i is stored column i of a row
  int32_t X, Y, Width, Rows;  // device box of the record (payload head)
  uint32_t XFraction, YFraction;
  uint32_t ColumnStep, RowStep;
  int32_t TileColumns, TileRows;
  uint32_t XOrientation;
  uint32_t Buffers;
  uint32_t WriterCode;
  uint32_t PlaneCount;
  uint32_t RecordColumns, RecordRows;
  uint32_t Tiled, HasAlpha;
  uint16_t Kind;  // BrushImageKind
  uint32_t PayloadSize;
  uint16_t* RowFirstColumn;   // kind 4: in the payload
  uint16_t* RowColumnCount;
  int (*ReadRow)(const RasterPlacement* rp, RasterPipeline* pl, uint32_t row);
  // The row loop of the conversion (null: the per-pixel converter), and
  // whether the needed columns follow each other without a gap.
  void (*RowConvert)(const uint8_t* row, int32_t first, const uint32_t* ks, uint32_t n,
                     uint8_t* const* out);
  uint32_t NeededContiguous;
};

// Placement steps (raster_placement.cpp).
int ComputeViewboxScaling(RasterPlacement* rp);
int ComputeRasterCorners(RasterPlacement* rp);
void OrderCellCorners(const RasterPoint q[4], const RasterPoint p[4], uint32_t order[4]);
void CopyOrderedCorners(const RasterPoint q[4], const uint32_t order[4], RasterPoint out[4]);
void MeasureTileShape(const RasterPlacement* rp, TileShape* shape, int* fits);
// 1 when nothing is to be recorded after the clip classification.
int ClassifyRasterClip(RasterPlacement* rp, const GeometryObject* clip);
int ClampAxisAlignedBox(RasterPlacement* rp);
int EmitImagePayload(RasterPlacement* rp, RasterPipeline* pl, ConversionContext* ctx);
int EmitBrushSelectRecord(RasterPlacement* rp, RasterPipeline* pl, ConversionContext* ctx);
uint32_t SamplesPerPixelOfKind(uint32_t kind);
uint32_t PlaneCountOfFormat(uint32_t format);

// Rows and counts (raster_rows.cpp). SetupRasterPipeline: 1 ready, 0 nothing
// to draw, -1 an allocation or the record failed.
int SetupRasterPipeline(RasterPlacement* rp, ConversionContext* ctx);
void ReleaseRasterPipeline(RasterPlacement* rp, ConversionContext* ctx);
// The pixel loops: 1, or 0 when an allocation failed.
int PaintRasterAxisAligned(RasterPlacement* rp, ConversionContext* ctx);
int PaintRasterGeneral(RasterPlacement* rp, ConversionContext* ctx);
// The general path's resampling into the stored grid; 0 when an allocation
// failed.
// Marks (CopyRowSlot 0) every tile row that some cell of an untiled grid
// reads; windows (two entries per tile row, preset to {UINT32_MAX, 0}) get
// the first and one past the last tile column read.
void MarkSampledRows(const RasterPlacement* rp, RasterPipeline* pl, uint32_t* windows);
[[nodiscard]] int SampleTransformedSource(RasterPlacement* rp, RasterPipeline* pl,
                                          ConversionContext* ctx);

// Source-row readers: decode source row `row` into the row buffers, cropped
// to the viewbox: entry i of a buffer holds the sample of prepared column
// Needed[i], that is source column FirstColumn + Needed[i]. Data that ends
// early reads as 0. 1.
int ReadPlanarAlphaRow(const RasterPlacement* rp, RasterPipeline* pl, uint32_t row);
int ReadPlanarRow(const RasterPlacement* rp, RasterPipeline* pl, uint32_t row);
int ReadPackedRow(const RasterPlacement* rp, RasterPipeline* pl, uint32_t row);
int ReadConvertedRow(const RasterPlacement* rp, RasterPipeline* pl, uint32_t row);
// The same through the per-pixel converter only (the reference of the
// specialised row loops).
int ReadConvertedRowPerPixel(const RasterPlacement* rp, RasterPipeline* pl, uint32_t row);

// A specialised row loop for (source kind, output format) without profile
// and with scale 1.0, or null when the per-pixel converter is used.
// Pixel i of the list is source column first + ks[i] (first + i when ks is
// null); its output samples go to out[plane][i].
using RowConvertFn = void (*)(const uint8_t* row, int32_t first, const uint32_t* ks, uint32_t n,
                              uint8_t* const* out);
RowConvertFn FindRowConverter(uint32_t kind, uint32_t format);
