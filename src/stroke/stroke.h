// stroke/ - the stroker: widens a path geometry by a pen (its thickness under
// the pen's transform) into convex device-space pieces (segment
// quadrilaterals, joins, caps, dash pieces) under a clip geometry and writes
// each piece at once as a shape record (20, 30 or 40) of the display list.
// Pieces are not united; they overlap at joins, caps and dash ends. It knows
// no element: pen, path and clip come as arguments.
//
// stroke.h is the door of stroke/. Files:
//   stroker.h        the Stroker record and the operations shared inside stroke/
//   pen.cpp          set-up: pen form, tolerance, bounds classification, the
//                    choice of operations, buffers, the pen polygon,
//                    StrokePathWithPen
//   dashes.cpp       dash pattern set-up and the dashed segment emitter
//   segments.cpp     segment direction and corners, polygon and row emitters
//   joins_caps.cpp   line joins and caps, FindPenArc
//   path_walk.cpp    the walk over the path items
// Uses api/ (context), displaylist/ (records), geometry/ (geometry objects,
// flattening) and scan/ (polygon clipping, row lists, region records).
#pragma once

#include <cstdint>

#include "api/context.h"

// Keyword codes of the stroke attributes (0 when the attribute is absent).
enum StrokeKeyword : uint32_t {
  STROKE_KEYWORD_NONE = 0,
  LINE_FLAT = 1,
  LINE_ROUND = 2,
  LINE_SQUARE = 3,
  LINE_TRIANGLE = 4,
  LINE_MITER = 5,
  LINE_BEVEL = 6,
  STROKE_KEYWORD_COUNT = 7,
};

// The pen of one stroke (a Path element's stroke attributes).
struct StrokePen {
  float Thickness;   // StrokeThickness (default 1.0)
  float MiterLimit;  // StrokeMiterLimit (default 10.0)
  uint32_t LineJoin, StartLineCap, EndLineCap, DashCap;  // StrokeKeyword codes
  const float* DashValues;  // StrokeDashArray in multiples of the thickness; not owned
  uint32_t DashCount;       // 0: undashed
  float DashOffset;         // StrokeDashOffset
  AffineMatrix Transform;   // the element's accumulated transform (user -> device)
};

// What one stroke may write: kStrokeBytesPerPixel bytes of records (headers
// included) per device pixel of its clipped box (the path's box widened by the
// stroke margins, cut by the clip box, in whole pixels), never less than
// kStrokeByteFloor. A row span is 4 bytes, so the budget lets every pixel of
// the box be painted four times by spans one pixel wide; paths stay far below
// it (their joins and caps overlap a few times where they touch), and a stroke
// past it (a figure retraced thousands of times, thousands of caps on one
// spot) fails instead of writing without bound.
inline constexpr uint64_t kStrokeBytesPerPixel = 16;
inline constexpr uint64_t kStrokeByteFloor = uint64_t(1) << 20;

// Strokes the path geometry with the pen under the clip geometry (element
// variant). 1 when the stroke was drawn or there was nothing to draw (a null
// pen, clip or path among them); 0 when an allocation or a record failed, or
// when the next record would pass the stroke's byte budget (records already
// written stay).
[[nodiscard]] int StrokePathWithPen(const StrokePen* pen, GeometryObject* clip, GeometryObject* path,
                      ConversionContext* ctx);

// The miter limit a stroke works with: values below 1 and NaN give 1 (a
// limit below 1 would put the cut of a miter inside the join).
inline float MiterLimitAtLeastOne(float limit) { return limit >= 1.0f ? limit : 1.0f; }

// Device-space margins by which a stroke can reach beyond its path's bounds:
// |t| * max(limit, 1) * max(|m11| + |m21|, |m11 + m12|) for x and
// |t| * max(limit, 1) * max(|m12| + |m22|, |m21 + m22|) for y, the limit taken
// as 2 at least for round joins. Never smaller than the pen, miter and cap
// extent under any transform; the element box uses the same rule.
void ComputeStrokeMargins(const AffineMatrix* m, float thickness, float miter_limit,
                          uint32_t line_join, float* margin_x, float* margin_y);
