// offscreen/ - the off-screen renderer: the switch to a stacked display-list
// store and back, the raster and the display-list interpreter, the four shape
// dispatchers with the brush cursors, transparency groups and polygon blocks.
//
// offscreen.h is the door. Files: switch.cpp (Begin/EndOffscreenRender),
// raster.cpp (OffscreenRaster, RenderDisplayListToRaster, the band entry
// point), interpreter.cpp (RunDisplayList and its record framing),
// dispatch.cpp (shape dispatchers, class choice, brush cursors),
// groups.cpp (RenderGroup and compositing), group_masks.cpp (group ends
// with an image or tile mask), polygons.cpp (polygon blocks),
// internal.h (record loads and presets shared by these files).
// Uses: api/ (context.h), displaylist/, base/, painters/.
#pragma once

#include <cstdint>

#include "api/context.h"
#include "painters/painters.h"

// ---------------------------------------------------------------------------
// The switch. Begin stacks a fresh store on the current one and saves the
// context there; End renders what was recorded since into an OffscreenRaster,
// frees the recorded list and puts the context back. End returns null (and
// changes nothing) without a matching Begin; the caller owns the raster and
// frees it with the host's free. Group planes and mask rasters that cannot
// be allocated drop their group's drawing from a raster that is still
// returned (as do rows rendered later from the list form): the failure is
// only counted in the context's AllocationFailures, which the caller checks.
[[nodiscard]] int BeginOffscreenRender(ConversionContext* ctx);
[[nodiscard]] uint8_t* EndOffscreenRender(ConversionContext* ctx);
// For a raster over 64 MiB, End without rendering: the block holds the
// raster's header (kListForm 1,
// the list's length at kListBytes) and the recorded list, from which
// RenderRecordedRows renders any rows of the raster End would have made, so
// a reader that needs a few rows pays for those only. Null (the context put
// back all the same) when End would have made no raster. A smaller raster is
// rendered as End renders it (kListForm 0).
[[nodiscard]] uint8_t* EndOffscreenRecording(ConversionContext* ctx);

// ---------------------------------------------------------------------------
// OffscreenRaster: a 512-byte header laid out like a decoded image's,
// followed by rows that interleave the colour planes and the alpha plane.
namespace OffscreenRaster {
inline constexpr uint32_t kHeaderBytes = 512;
inline constexpr uint32_t kRowWidth = 8;      // u16 bytes per row of one plane
inline constexpr uint32_t kRows = 10;         // u16
inline constexpr uint32_t kXResLow = 12;      // u16
inline constexpr uint32_t kYResLow = 14;      // u16
inline constexpr uint32_t kPixelFormat = 17;  // u8: 8 gray + alpha, 9 RGB + alpha
inline constexpr uint32_t kMarker = 20;       // u8: 1
inline constexpr uint32_t kListForm = 21;     // u8: 1 when the block holds the list, not rows
inline constexpr uint32_t kListBytes = 24;    // u32: the list's length (list form)
inline constexpr uint32_t kZero32 = 32;       // u16 0
inline constexpr uint32_t kZero34 = 34;       // u16 0
inline constexpr uint32_t kXResHigh = 268;    // u16
inline constexpr uint32_t kYResHigh = 270;    // u16
inline constexpr uint8_t kFormatGrayAlpha = 8;
inline constexpr uint8_t kFormatRgbAlpha = 9;
}  // namespace OffscreenRaster

// Colour planes of an off-screen raster for a page device's colour mode: gray
// for 1, RGB for every other value (hosts pass 0 for colour).
inline uint32_t OffscreenPlaneCount(uint32_t color_mode) { return color_mode == 1 ? 1 : 3; }

// Renders the table's chunks into the store's result raster, allocating and
// presetting it first when the store holds none. 0 when the allocation fails
// or the tile size from the context is not usable (not finite, outside 0 to
// 32767, or a block of 2^31 bytes or more).
int RenderDisplayListToRaster(const BlockTableEntry* table, ConversionContext* ctx);

// The same interpreter into a caller's band: rows first_row .. first_row +
// rows - 1 of the page, `width` columns, `planes` colour planes and an alpha
// plane row-interleaved at `samples` ((planes + 1) * width bytes per row).
// The band is preset first: colour 255 with alpha 0 (transparent paper), or
// alpha 255 (opaque paper).
struct BandRaster {
  uint8_t* Samples;
  int32_t FirstRow;
  uint32_t Rows;
  uint32_t Width;
  uint32_t Planes;  // 1 or 3
  int OpaquePaper;
};
// The list form of a raster for the context's tile size, the table's lists
// copied after the header; null when the size is not usable or the block
// cannot be allocated.
uint8_t* RecordDisplayListRaster(const BlockTableEntry* table, ConversionContext* ctx);
// Rows first_row .. first_row + rows - 1 (inside the raster) of a list-form
// block, laid out as the raster's rows at `out`.
void RenderRecordedRows(const uint8_t* block, uint32_t first_row, uint32_t rows, uint8_t* out,
                        ConversionContext* ctx);
// Whether rows of a list-form block render as the whole raster renders them
// whatever rows they are rendered with: false when the list holds a tile
// with a fraction down or a shear across per row, whose extra rows and
// columns the tile painters count from the first row a rendering paints.
bool RecordedRowsAreBandFree(const uint8_t* block);
// The raster itself (header and rows, list form 0) of a list-form block;
// null when it cannot be allocated.
uint8_t* RenderRecordedRaster(const uint8_t* block, ConversionContext* ctx);
// Raster pixels (rows x padded width) the off-screen renderer has preset and
// rendered on this thread (a count for tests of bounded work).
uint64_t OffscreenPixelsRendered();
// Bytes of the raster (header included) the context's tile size makes; 0
// when the size is not usable.
uint64_t OffscreenRasterBytes(const ConversionContext* ctx);

void RenderDisplayListToBand(const BlockTableEntry* table, const BandRaster& band,
                             ConversionContext* ctx);

// ---------------------------------------------------------------------------
// Interpreter and dispatchers.

// Interprets records from the target's cursor on: 1 at the end of the list at
// the top level or at a group's end record, 0 at the end of the list inside a
// group.
int RunDisplayList(RasterTarget* t);

void DispatchFillRect(uint32_t paint, const uint8_t* payload, uint32_t size, RasterTarget* t);
void DispatchFillSpans(uint32_t paint, const uint8_t* payload, uint32_t size, RasterTarget* t);
void DispatchFillSpanList(uint32_t paint, const uint8_t* payload, uint32_t size, RasterTarget* t);
void DispatchFillBitmap(uint32_t paint, const uint8_t* payload, uint32_t size, RasterTarget* t);

// The class a shape is painted with; false when nothing is drawn (colour
// alpha 0 on a target with alpha plane).
bool ChoosePainterClass(const RasterTarget& t, PainterClass* cls);

// Checks a brush payload for a paint (11 to 14) on a target of
// `target_planes` colour planes.
BrushView ReadBrushView(uint32_t paint, const uint8_t* payload, uint32_t size,
                        uint32_t target_planes);

void ClipBrushRowsToBand(ImageBrushCursor* c, const RasterTarget& t);
int PrepareImageBrushCursor(ImageBrushCursor* c, const BrushView& v, const RasterTarget& t);
int PrepareTileBrushCursor(TileBrushCursor* c, const BrushView& v, const RasterTarget& t);

// ---------------------------------------------------------------------------
// Groups.

inline constexpr uint32_t kMaxGroupDepth = 256;  // deeper begin records draw into the 256th

// Interprets the group whose begin record is at the parent's cursor and
// composites it; the parent's cursor ends on the group's end record. 1 when
// an end record closed the group, 0 when the list ended inside it.
int RenderGroup(uint8_t replace, RasterTarget* parent);
int AllocateGroupPlanes(RasterTarget* t);
// Grows a group target's dirty rectangle to hold rows top..bottom and
// columns left..right, presetting what it newly covers; no effect on the
// top-level raster (preset whole).
void MarkGroupDirty(RasterTarget* t, int32_t top, int32_t bottom, int32_t left, int32_t right);
void CompositeGroupWithOpacity(const RasterTarget& group, uint32_t alpha);
// `mask` holds BandRows x RowWidth weights.
void CompositeGroupWithMask(const RasterTarget& group, const uint8_t* mask);
// The end record (111 or 112) at the group's cursor: its mask painted and
// the group composited with it; nothing when the mask cannot be allocated.
void CompositeGroupWithMaskRecord(const RasterTarget& group);

// ---------------------------------------------------------------------------
// Polygon blocks (record 90).

inline constexpr uint32_t kPassRows = 128;  // rows of one pass buffer

void FillPolygonBlocks(uint32_t paint, const uint8_t* payload, uint32_t size, RasterTarget* t);

// The walk of one vertex chain of an EdgeChainPolygon ({i32 x, i32 y} in
// 24.8, top to bottom), carried from one pass to the next within one
// FillPolygonBlocks call (the record itself is never written). A chain ends
// at its last vertex or at its first segment that goes back up.
struct EdgeChainWalk {
  const uint8_t* Vertices;
  int32_t Count;
  int32_t Next;  // index of the vertex that ends the next segment
  int32_t Done;
  int64_t RunMin, RunMax;  // extreme columns of the row the walk stands in
  int32_t Case;            // 0 between segments, 1 within one column, 2 to 5 the slopes
  int64_t Row, LastRow, Col, EndCol, Err, Adx, Dx, Dy;
};
void StartEdgeChainWalk(EdgeChainWalk* w, const uint8_t* vertices, int32_t count);
// Fills rows s .. e - 1 of the pass (x0s/x1s, e - s <= kPassRows) from the
// two chains, continuing their walks, then finishes each row to a span inside
// [0, largest]; a row no chain reaches, or a polygon wholly left or right of
// the columns, gets an empty span (x1 < x0).
void ScanConvertEdgeChains(int32_t* x0s, int32_t* x1s, int32_t s, int32_t e, EdgeChainWalk* walks,
                           int32_t largest);
