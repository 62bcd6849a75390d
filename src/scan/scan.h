// scan/ - the 24.8 fixed-point scan converter (EvenOdd and NonZero), the
// SpanRegion format and its operations, the shape records 20, 30, 40 and 90,
// and the fill and clip drivers that the page model, the paint runner and
// the glyph run call. It knows no element: geometry and clip come as
// arguments.
//
// scan.h is the door of scan/; other folders include this header and nothing
// else from here. Files:
//   span_region.cpp   SpanRegion reader and builder, intersections, sorting,
//                     ClipRectToBox, region records (20 / 30)
//   row_coverage.cpp  exact touched columns of a y-monotone chain in a row,
//                     ConvexPolygonToRows, ConvexPolygonToChains
//   figure_walk.cpp   ScanConverter, path -> closed figures: flattening,
//                     rejection, 24.8 conversion, clipping of huge figures
//   edge_chains.cpp   figures -> y-monotone EdgeChains, TestRectangleFigure
//   sweep.cpp         SweepEdges: chains -> normalised SpanRegion rows, event
//                     by event (band rows may become EdgeChainPolygon blocks)
//   drivers.cpp       FillPath*, ClipToPath*, ComputePathBoundsUnderClip,
//                     DirectRectFill
//   polygon_clip.*    polygon clipping against a 24.8 rectangle
// Uses api/ (context.h), displaylist/ (records) and geometry/ (paths).
//
// Coverage rule: a pixel (c, r) covers the 24.8 square [256c, 256c+256) x
// [256r, 256r+256); it belongs to a shape when the shape's closed outline or
// interior meets that square; the sweep of several chains leaves out the
// column where a steep segment (|dx| < dy) leaves a row in which the sweep
// stops at an event. Coordinates enter as device floats converted
// with FloatToFixed24_8 (times 256, truncated toward zero).
//
// All record payloads are little-endian; pixel rows and columns are i16 and
// spans (x0, x1) are inclusive.
#pragma once

#include <cstdint>

#include "api/context.h"
#include "displaylist/displaylist.h"
#include "geometry/geometry.h"
#include "scan/polygon_clip.h"  // FixedPoint and the figure clippers

// Little-endian u16 of a record or region.
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  __builtin_memcpy(&v, p, 2);
  return v;
}

// Saturates a coordinate to the i16 of the records.
inline int16_t SaturateToInt16(int64_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Record names used by the shape writers (the store's enumeration names the
// same opcodes).
inline constexpr uint32_t DL_FILL_SPAN_LIST = DL_SPAN_LIST;  // 20: a SpanRegion + 16 zero bytes
inline constexpr uint32_t DL_FILL_SPANS = DL_ROW_SPANS;      // 30: a RowSpanList (optionally {0,0} first)
inline constexpr uint32_t DL_FILL_RECT = DL_RECTANGLE;       // 40: a RowRect
inline constexpr uint32_t DL_FILL_POLYGONS = DL_POLYGONS;    // 90: blocks of spans or EdgeChainPolygons

// ---------------------------------------------------------------------------
// Shapes.
//
// SpanRegion: i16 first row, u16 row count, then bands until their row counts
// add up to the row count. Band: u16 spans per row (65535 = no band started:
// the region is empty; 0 = empty rows), u16 rows, rows x spans x {i16 x0, i16
// x1}. Regions made here are normalised: spans of a row ascend and neither
// overlap nor abut.
// RowSpanList: i16 first row, u16 rows, rows x {i16 x0, i16 x1}.
// RowRect: i16 y0, u16 rows, i16 x0, i16 x1.

inline constexpr uint16_t kBandNotStarted = 65535;
inline constexpr uint32_t kRegionTailBytes = 16;     // zero bytes after a record-20 region
inline constexpr uint32_t kEmptyRegionBytes = 8;     // header + a band that holds 65535
inline constexpr uint32_t kChainWalkStateBytes = 32;  // renderer's scratch in an EdgeChainPolygon
inline constexpr uint32_t kMaxRegionBytes = 0x7FFFFFF0u;  // hard limit of one region or record

struct Span16 {
  int16_t x0, x1;
};
static_assert(sizeof(Span16) == 4);

struct RowRect {
  int16_t y0;
  uint16_t rows;
  int16_t x0, x1;
};
static_assert(sizeof(RowRect) == 8);

// Bounded row-by-row reader of a SpanRegion (also of a RowSpanList, read as
// one band of one span). `ok` is cleared when the bytes do not hold what the
// headers claim; every read stays inside [data, data + size).
struct SpanRegionReader {
  const uint8_t* data;
  uint32_t size;
  uint32_t at;          // next band header or span
  int32_t row;          // row of the next NextRegionRow
  int32_t end_row;      // first row after the region
  uint32_t band_spans;  // spans per row of the current band
  uint32_t band_left;   // rows left in the current band
  int ok;
};

// 1 and the reader at the first row; 0 for a region too short for its header.
// An empty region (65535 band) reads as 0 rows.
[[nodiscard]] int BeginRegionRead(SpanRegionReader* r, const uint8_t* region, uint32_t size);
[[nodiscard]] int BeginRowSpanListRead(SpanRegionReader* r, const uint8_t* list, uint32_t size);
// 1 with the next row (row number, pointer to its spans, span count); 0 at
// the end or when the bytes run out (then ok is 0).
[[nodiscard]] int NextRegionRow(SpanRegionReader* r, int32_t* row, const uint8_t** spans, uint32_t* count);

// Reads span i of a row given by NextRegionRow.
inline Span16 RegionSpanAt(const uint8_t* spans, uint32_t i) {
  Span16 s;
  __builtin_memcpy(&s, spans + 4 * static_cast<uint64_t>(i), 4);
  return s;
}

// Builds a normalised SpanRegion row by row into a caller buffer. Rows must
// come in increasing order. When the buffer is too small (or null, to
// measure) writing stops but counting goes on: `pos` is then the size needed
// and `overflow` is set.
struct SpanRegionBuilder {
  uint8_t* out;
  uint64_t capacity;
  uint64_t pos;
  int32_t first_row, last_row;
  uint64_t band_pos;    // offset of the current band header
  uint32_t band_spans;
  uint32_t band_rows;
  uint32_t max_spans;
  int started;
  int overflow;
};

void BeginRegionBuild(SpanRegionBuilder* b, uint8_t* out, uint64_t capacity);
// Writes span i of the row being built (bounds-checked).
void PutRegionSpan(SpanRegionBuilder* b, uint32_t i, int32_t x0, int32_t x1);
// Commits the row's n spans (0: the row is left out). Rows must increase.
void CommitRegionRow(SpanRegionBuilder* b, int32_t row, uint32_t n);
// Closes the last band and the header. Returns the bytes of the region (0
// when no row holds spans; an empty region is then written when it fits).
uint64_t FinishRegionBuild(SpanRegionBuilder* b);

// Growing region writer over a private host block (the run buffer of fills,
// clips and strokes). Rows in increasing order; spans of a row in any order
// (they are sorted and merged here).
struct SpanRegionWriter {
  uint8_t* data;  // owned host block (or the open record's payload), null once taken or dropped
  uint32_t capacity;
  SpanRegionBuilder build;
  uint32_t size;  // after FinishSpanRegionWriter
  uint32_t polygon_blocks;  // blocks of EdgeChainPolygons written (then a DL_FILL_POLYGONS payload)
  uint32_t record;  // 0: a host block; 1: a record, not begun yet; 2: the open record
};

[[nodiscard]] int BeginSpanRegionWriter(SpanRegionWriter* w, ConversionContext* ctx);
// A writer whose region is built in place in a display-list record, begun
// with the first row (a region without rows begins none); close it with
// CloseSpanRegionRecord after FinishSpanRegionWriter. 1.
[[nodiscard]] int BeginSpanRegionRecordWriter(SpanRegionWriter* w, ConversionContext* ctx);
// Gives the record of a record writer its final form, the one
// WriteRegionRecord or WritePolygonsRecord would write, and closes it; a
// region without rows leaves no record. 1, or 0 (the record is dropped).
[[nodiscard]] int CloseSpanRegionRecord(SpanRegionWriter* w, ConversionContext* ctx);
// Sorts and merges the n spans (modifies them), clamps to [clip_x0, clip_x1]
// and writes the row. 0 when the block cannot grow (the writer is dropped).
[[nodiscard]] int WriteRegionRow(SpanRegionWriter* w, int32_t row, Span16* spans, uint32_t n, int32_t clip_x0,
                   int32_t clip_x1, ConversionContext* ctx);
// Closes the region and gives back the unused bytes; 1. `size` holds its
// byte count; a region without rows keeps 65535 in its first band.
// Appends a block of `rows` rows from `row` (after every row written so far)
// made of `pairs` EdgeChainPolygons of `bytes` bytes in all, and returns
// where they are to be written; null when the block cannot grow (the writer
// is dropped). A region holding such a block is a DL_FILL_POLYGONS payload.
uint8_t* WriteRegionPolygonBlock(SpanRegionWriter* w, int32_t row, uint32_t rows, uint32_t pairs,
                                 uint64_t bytes, ConversionContext* ctx);
[[nodiscard]] int FinishSpanRegionWriter(SpanRegionWriter* w, ConversionContext* ctx);
void DropSpanRegionWriter(SpanRegionWriter* w, ConversionContext* ctx);
inline int SpanRegionIsEmpty(const uint8_t* region, uint32_t size) {
  if (!region || size < kEmptyRegionBytes) return 1;
  uint16_t band;
  __builtin_memcpy(&band, region + 4, 2);
  return band == kBandNotStarted;
}

// Sorts spans by x0 (then x1) and merges overlapping and abutting ones;
// returns the new count.
uint32_t MergeRowSpans(Span16* spans, uint32_t n);

// ---------------------------------------------------------------------------
// Region operations. Inputs are read with bounds; outputs go to a caller
// buffer of `capacity` bytes (null to measure). Each returns the byte size of
// the result (header included); 0 when the result has no pixel. A result
// larger than `capacity` was not written completely: call again with room.
// The region `a` is taken as normalised (every region made here is): the
// intersections with a rectangle or a span list search its rows, so a row
// whose spans do not ascend may lose spans there (never read out of bounds),
// and the span list one cuts only the ends of a row's run where the output
// has room for the row, so inner spans that overlap may stay uncut.

uint64_t IntersectSpanRegions(const uint8_t* a, uint32_t a_size, const uint8_t* b, uint32_t b_size,
                              uint8_t* out, uint64_t capacity);
uint64_t IntersectSpanRegionWithRect(const uint8_t* a, uint32_t a_size, const RowRect* rect,
                                     uint8_t* out, uint64_t capacity);
uint64_t IntersectSpanRegionWithSpans(const uint8_t* a, uint32_t a_size, const uint8_t* list,
                                      uint32_t list_size, uint8_t* out, uint64_t capacity);
// 1 when the intersection of the same name has a pixel (its size is not 0),
// found by its own searches and stopping at the first row with one.
int SpanRegionsMeet(const uint8_t* a, uint32_t a_size, const uint8_t* b, uint32_t b_size);
int SpanRegionMeetsRect(const uint8_t* a, uint32_t a_size, const RowRect* rect);
int SpanRegionMeetsSpans(const uint8_t* a, uint32_t a_size, const uint8_t* list, uint32_t list_size);
// Sorts the spans of every row in place by x0, equal x0 by x1 (nothing is
// merged). 1, or 0 when the region's bytes do not hold its bands.
[[nodiscard]] int SortRegionSpans(uint8_t* region, uint32_t size);
// Limits r to the pixel rows and columns of a 24.8 box; 1 when a pixel is left.
[[nodiscard]] int ClipRectToBox(RowRect* r, const int32_t box[4]);
// The largest span count of a row; 0 for an empty or unreadable region.
uint32_t RegionMaxRowSpans(const uint8_t* region, uint32_t size);

// 1 when the region is one band of one span per row over all its rows: such a
// region is written as DL_FILL_SPANS in its {0, 0}-prefixed form (a
// RowSpanList after four zero bytes), any other as DL_FILL_SPAN_LIST.
inline int RegionIsOneSpanPerRow(const uint8_t* region, uint32_t size) {
  return size >= 8 && Load16(region + 4) == 1 && Load16(region + 6) == Load16(region + 2);
}

// Writes a region as a display-list record by RegionIsOneSpanPerRow:
// DL_FILL_SPANS, or DL_FILL_SPAN_LIST with 16 zero bytes. An empty region
// writes nothing. 1 or 0.
[[nodiscard]] int WriteRegionRecord(const uint8_t* region, uint32_t size, ConversionContext* ctx);
// Writes a region holding polygon blocks (WriteRegionPolygonBlock) as a
// DL_FILL_POLYGONS record. 1 or 0.
[[nodiscard]] int WritePolygonsRecord(const uint8_t* payload, uint32_t size, ConversionContext* ctx);

// ---------------------------------------------------------------------------
// Fixed-point polygons (24.8 vertices). A y-monotone polygon is given from its
// top vertex, closed (the last point equals the first); it splits into the
// chain running forward and the chain running backward from the top.

// Bytes a RowSpanList of the polygon takes (8 + 4 per row).
uint64_t MeasureConvexPolygonRows(const FixedPoint* v, uint32_t count);
// Writes the RowSpanList of the polygon: every row from the top vertex's row
// to the bottom's, the smallest to the largest column either chain touches,
// clamped to [clip_x0, clip_x1]. Returns the bytes written, 0 when count is 0
// or the output is too small.
uint64_t ConvexPolygonToRows(const FixedPoint* v, uint32_t count, uint8_t* out, uint64_t capacity,
                             int32_t clip_x0, int32_t clip_x1);
// Bytes a DL_FILL_POLYGONS payload of the polygon takes: 8 + 4 + 68 + 8 * (p + q).
uint64_t MeasureConvexPolygonChains(const FixedPoint* v, uint32_t count);
// Writes {top row, rows, -2, rows, EdgeChainPolygon}; walk states zeroed.
// Returns the bytes written, 0 when the output is too small.
uint64_t ConvexPolygonToChains(const FixedPoint* v, uint32_t count, uint8_t* out,
                               uint64_t capacity);

// Exact columns that the chain v[0..n) (y never decreasing) touches in pixel
// row `row`: 1 with [*c0, *c1], 0 when it has no point in the row. *cursor
// (start 0) remembers the segment reached; rows must be asked in increasing
// order for one cursor.
[[nodiscard]] int ChainRowColumns(const FixedPoint* v, uint32_t n, uint32_t* cursor, int32_t row, int32_t* c0,
                    int32_t* c1);

// ---------------------------------------------------------------------------
// Fill and clip drivers (need geometry/).

// 1 after writing the fill's shape record into the current display list (or
// nothing when nothing is visible); 0 on failure.
[[nodiscard]] int FillPathEvenOdd(GeometryObject* clip, GeometryObject* path, ConversionContext* ctx);
[[nodiscard]] int FillPathNonZero(GeometryObject* clip, GeometryObject* path, ConversionContext* ctx);
// Replace g's clip by the intersection of its current clip and the area of
// its path (NonZero / EvenOdd). 1, or 0 on failure (the clip is unchanged).
[[nodiscard]] int ClipToPathNonZero(GeometryObject* g, ConversionContext* ctx);
[[nodiscard]] int ClipToPathEvenOdd(GeometryObject* g, ConversionContext* ctx);
// The device box that filling (or stroking) `path` under the clip of `clip`
// may touch: the bounds of its points widened by the margins on each side,
// cut to the clip rectangle; {0, 0, 0, 0} when the path has no points or
// misses the rectangle. 1 with *box written; 0 (*box untouched) when the clip
// is missing or empty.
[[nodiscard]] int ComputePathBoundsUnderClip(const GeometryObject* clip, GeometryObject* path, float margin_x,
                               float margin_y, float box[4]);

// Writes a pixel box (x0, y0, x1, y1 whole pixels as floats) under the clip
// state of `clip`: DL_FILL_RECT, or the box intersected with the clip region
// as DL_FILL_SPANS / DL_FILL_SPAN_LIST, or nothing when empty. 0 when the
// record cannot be begun.
[[nodiscard]] int DirectRectFill(const float box[4], GeometryObject* clip, ConversionContext* ctx);
