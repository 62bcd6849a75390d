// painters/ - the span painters of the off-screen renderer: the leaf routines
// that put the pixels of one shape (rectangle, one span per row, span list,
// glyph bitmap) with one paint into a RasterTarget by the rule of one
// compositing class.
//
// painters.h is the door: the RasterTarget, ShapeJob and brush-cursor records
// the dispatchers hand over, the compositing arithmetic (one BLEND rule for the
// painters and for group compositing), and the constexpr table that maps every
// (shape, paint, brush kind, class) to its painter by name.
// Files: painter_table.cpp (the table and the solid painters, one template
// body over shape walk x sampler x class), shape_walks.h (the four walks),
// brush_painters.h (the image and tile templates the table names),
// image_painters.cpp (image brushes, kinds 0 and 4, with and without an
// alpha plane), tile_painters.cpp (tile brushes, kinds 0 to 3, likewise),
// brush_walk.h (the walk and the run writer of the brush painters, with the
// per-pixel alpha rule), lattice.h (64-bit floor division,
// shift and remainder, repeat-count search and index).
// Uses: api/ (context.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/context.h"

inline constexpr uint32_t kMaxTargetPlanes = 8;

// Little-endian loads of record fields: records are only 4-byte aligned in
// their chunks (and the pass buffers not even that).
inline int32_t LoadI16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t LoadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}  // colour planes of a raster, and brush planes

enum PainterClass : uint8_t {
  CLASS_PLAIN = 0,    // no alpha plane: the mask raster of a group end
  CLASS_BLEND = 1,    // colour alpha 1 to 254
  CLASS_OPAQUE = 2,   // colour alpha 255
  CLASS_REPLACE = 3,  // inside a replace group
  PAINTER_CLASS_COUNT = 4,
};

enum ShapeKind : uint8_t {
  SHAPE_RECT = 0,       // record 40
  SHAPE_SPAN = 1,       // record 30, and the polygon passes
  SHAPE_SPAN_LIST = 2,  // record 20
  SHAPE_BITMAP = 3,     // record 15
  SHAPE_KIND_COUNT = 4,
};

// Brush kinds of a BrushImage.
enum BrushKind4 : uint8_t {
  BRUSH_PLAIN = 0,
  BRUSH_MASKED = 1,
  BRUSH_SKEWED = 2,
  BRUSH_SKEWED_MASKED = 3,
  BRUSH_ROWS = 4,
  BRUSH_IMAGE_KIND_COUNT = 5,
};

// Paint opcodes as they select painters (record opcodes 10 to 14).
enum PaintSlot : uint8_t {
  PAINT_SOLID = 0,        // 10
  PAINT_IMAGE = 1,        // 11
  PAINT_TILE = 2,         // 12
  PAINT_IMAGE_ALPHA = 3,  // 13
  PAINT_TILE_ALPHA = 4,   // 14
  PAINT_SLOT_COUNT = 5,
};

struct BlockTableEntry {
  const uint8_t* Data;  // null ends the table
  uint64_t Length;      // used bytes
};

// A brush payload checked once, when its record is met: plane list, the
// BrushImage arrays and planes inside the payload, counts at least 1, repeat
// sums matching the head, kind listed for the paint. Ok is 0 for anything
// else, and nothing is drawn with it. Kind-4 ranges past the row and
// SkewYSource values outside the raster are let through: the painters cut
// the one and reduce the other.
struct BrushView {
  int Ok;
  int32_t HeadY, HeadRows, HeadX, HeadWidth;
  uint32_t PlaneCount;
  uint8_t PlaneIndex[kMaxTargetPlanes];
  const uint8_t* Image;  // the BrushImage
  uint16_t Kind, FractionX, FractionY;
  int32_t SkewX, SkewY, SkewYSource;
  uint16_t SourceColumns, SourceRows;
  const uint8_t* ColumnRepeats;
  const uint8_t* RowRepeats;
  const uint8_t* RowFirstColumn;  // kind 4
  const uint8_t* RowColumnCount;  // kind 4
  const uint8_t* MaskPlane;       // kinds 1 and 3
  const uint8_t* PlanesStart;
};

// The raster being painted. A group's target is a copy of its parent with
// planes of its own.
struct RasterTarget {
  uint8_t PlaneCount;  // colour planes, 1 to 8
  int32_t BandX;       // shape column that is target column 0
  int32_t BandTop;     // shape row that is target row 0
  uint32_t BandRows;
  uint64_t RowPitch;  // bytes from a row of a plane to the next row of it
  uint32_t RowWidth;  // bytes of one row of one plane
  uint8_t* Planes[kMaxTargetPlanes];
  uint8_t* AlphaPlane;  // null for the group mask raster
  uint16_t ColorAlpha;
  uint8_t ReplaceFlag;
  uint32_t PlanesPending;  // 1 while a group's planes are not allocated yet
  const uint8_t* RecordCursor;
  int64_t BytesLeft;  // from RecordCursor to the end of the current block
  const BlockTableEntry* BlockCursor;
  const uint8_t* Brush;  // payload of the last brush record
  BrushView BrushInfo;   // its checked view
  uint16_t ColorValues[kMaxTargetPlanes];
  RasterTarget* Parent;
  uint8_t* GroupBlock;       // the group's plane block (owned by its RenderGroup)
  // A group's planes are preset only inside the rectangle its shapes have
  // reached so far (target rows and columns, inclusive; empty when
  // DirtyBottom < DirtyTop); compositing reads nothing else.
  int32_t DirtyTop, DirtyBottom, DirtyLeft, DirtyRight;
  uint32_t GroupDepth;       // groups open around this target
  uint32_t UncountedGroups;  // begin records past the depth cap, drawn into this target
  ConversionContext* Context;  // allocations go through its host callbacks
};

// Rows of a span-list region from the first row to paint.
struct SpanListCursor {
  uint16_t SpansPerRow;   // span count of the current band
  uint16_t BandRowsLeft;  // rows of the current band from the first row to paint
  const uint8_t* NextSpan;
};

// One shape's rows inside the target, built by a dispatcher; painters read it.
struct ShapeJob {
  uint64_t RowOffset;    // FirstBandRow * RowPitch
  const uint8_t* Shape;  // rectangle payload, first span, first bitmap word
  int32_t XOffset;       // shape column + XOffset = target column
  uint32_t RowsSkipped;
  uint32_t RowCount;  // at least 1
  uint32_t WordsPerRow;
  uint32_t FirstBandRow;
  SpanListCursor SpanList;
};

// An image brush (paints 11 and 13) positioned for one shape.
struct ImageBrushCursor {
  uint64_t TargetRowOffset;
  const uint8_t* Image;  // the BrushImage after preparation
  int32_t OriginX;
  int32_t OriginY;
  uint32_t RowsLeft;
  uint32_t Width;
  uint32_t RowsAbove;
  uint32_t Ready;
  uint32_t RepeatLeft;
  const uint8_t* PlaneRows[kMaxTargetPlanes];
  const uint8_t* NextRowRepeat;
  uint32_t RowsToSkip;  // brush rows above the target
  const BrushView* View;
};

// A tile brush (paints 12 and 14): the lattice is not moved by the band.
struct TileBrushCursor {
  const uint8_t* Image;
  int32_t OriginX;
  int32_t OriginY;
  int32_t TileRows;
  int32_t TileWidth;
  uint32_t Ready;
  const uint8_t* PlaneRows[kMaxTargetPlanes];
  const BrushView* View;
};

// What a painter is given. `plane` is the plane index of a CLASS_PLAIN call.
struct PainterCall {
  const ShapeJob* Job;
  const RasterTarget* Target;
  const ImageBrushCursor* Image;
  const TileBrushCursor* Tile;
  uint32_t Plane;
};
using SpanPainter = void (*)(const PainterCall& call);

struct PainterEntry {
  const char* Name;
  ShapeKind Shape;
  PaintSlot Paint;
  uint8_t Kind;  // BrushImage kind (0 for solid)
  PainterClass Class;
  SpanPainter Function;  // null until the family is built: the shape draws nothing
};

inline constexpr uint32_t kPainterCount = 162;
extern const PainterEntry kPainterTable[kPainterCount];

// The target columns [left, right] a job paints in its rows (clipped to the
// row); false when it paints none.
bool ShapeColumnBounds(ShapeKind shape, const ShapeJob& job, const RasterTarget& t, int32_t* left,
                       int32_t* right);

// Repeat counts the brush painters of this thread have read while searching
// for a position (a source column, a stream position, a kind-4 range start),
// as opposed to painting: the tests bound what a hostile brush or shape can
// make a call cost beyond its pixels.
uint64_t BrushSearchReads();

// The painter for a combination, or null (not built, or not a listed pair).
SpanPainter FindPainter(ShapeKind shape, PaintSlot paint, uint32_t kind, PainterClass cls);
// The table entry, or null for a pair the table does not list.
const PainterEntry* FindPainterEntry(ShapeKind shape, PaintSlot paint, uint32_t kind,
                                     PainterClass cls);

// ---------------------------------------------------------------------------
// Compositing arithmetic: samples are not premultiplied; every division
// truncates.

// x / 255 for 0 <= x <= 255 * 255, the largest product the rules divide
// (exact there; the tests check every such x).
inline uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// The over rule on an opaque run: d[i] := (src * sa + d[i] * (255 - sa)) / 255
// for i < n (SSE2 where available; the tests check it against the formula for
// every sa, src and d).
void BlendOpaqueRun(uint8_t* d, size_t n, uint32_t src, uint32_t sa);
// How many of the n bytes from a equal v before the first that does not.
size_t RunLength(const uint8_t* a, size_t n, uint8_t v);

// The over rule of CLASS_BLEND and of group compositing for one pixel:
// `dst[p]` are the colour samples (plane p at dst[p][at]), `alpha` the alpha
// sample, `src` the paint's colour per plane and `sa` its alpha.
inline void BlendPixel(uint8_t* const* dst, uint8_t* alpha, size_t at, const uint8_t* src,
                       uint32_t sa, uint32_t planes) {
  if (sa == 0) return;
  const uint32_t da = alpha[at];
  if (da == 0 || sa == 255) {
    for (uint32_t p = 0; p < planes; ++p) dst[p][at] = src[p];
    alpha[at] = static_cast<uint8_t>(da == 0 ? sa : 255);
    return;
  }
  if (da == 255) {
    const uint32_t inv = 255 - sa;
    for (uint32_t p = 0; p < planes; ++p)
      dst[p][at] = static_cast<uint8_t>(Div255(src[p] * sa + dst[p][at] * inv));
    return;
  }
  const uint32_t wd = (255 - sa) * da;
  const uint32_t ws = 255 * sa;
  const uint32_t divisor = ws + wd;
  for (uint32_t p = 0; p < planes; ++p)
    dst[p][at] = static_cast<uint8_t>((src[p] * ws + dst[p][at] * wd) / divisor);
  alpha[at] = static_cast<uint8_t>(da + sa - Div255(da * sa));
}
