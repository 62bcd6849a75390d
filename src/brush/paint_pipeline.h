// The paint runner of Path and Glyphs elements: the eleven slots of a
// PaintPipeline, the installers that fill them from the element's Fill,
// Stroke and OpacityMask brush kinds, the painter tables by brush kind, the
// empty steps, the element steps (fill, measure, stroke) that hand the
// element's geometry, clip and pen to the engine, and RunPaintPipeline,
// which runs the slots in the order 0-7, 9, 8, 10.
//
// Included from the brush/ door; it only forward-declares what it names, so
// model/ (whose Path and Glyphs objects hold a PaintPipeline) can include the
// door freely.
//
// How an element end uses it: gather a PaintArguments (the Path end calls
// GatherPathPaintArguments), then
//     float box[4];
//     switch (RunPaintPipeline(&arguments, &object->Pipeline, box, ctx)) {
//       case PAINT_FAILED:          return 0;
//       case PAINT_NOTHING_TO_DRAW: return PopElement(type, nullptr, ctx);
//       case PAINT_WRITTEN:         return PopElement(type, box, ctx);
//     }
// A Glyphs end fills the same record: Fill and OpacityMask from the element,
// Stroke null (no stroke side is installed), Pen null (no stroke margins),
// Clip its element geometry, and sets DrawFill to its glyph-drawing step and
// MeasureFill to the run's box, with FillSource pointing at the run
// (FillGeometry may stay null), and InstallPipeline to its own installer.
// The runner puts DrawFill and MeasureFill in slots 3 and 1 in place of the
// path fill and measure whenever the fill side installs those slots.
#pragma once

#include <cstdint>

#include "api/context.h"

struct BrushRecord;
struct DisplayListChunk;
struct GeometryObject;
struct PaintPipeline;
struct PathObject;
struct StrokePen;

// What a measure slot did.
enum MeasureResult : int {
  MEASURED_NOTHING = 0,  // the box is untouched (an empty clip, a geometry without points)
  MEASURED_BOX = 1,      // the box holds the device box the geometry may touch
};

// What one element's paint works on. Nothing here is owned.
struct PaintArguments {
  BrushRecord* Fill;            // the element's Fill brush (kind 0: none)
  BrushRecord* Stroke;          // the Stroke brush; null for an element without one
  BrushRecord* OpacityMask;     // the OpacityMask brush (kind 0: none)
  float Opacity;                // the element's Opacity, before the mask is folded in
  AffineMatrix Transform;       // the element transform handed to painters and group ends
  GeometryObject* Clip;         // the element clip (element variant)
  GeometryObject* FillGeometry;    // filled by slot 3 and measured by slot 1
  GeometryObject* StrokeGeometry;  // stroked by slot 7 and measured by slot 5: FillGeometry
                                   // unless the stroke has a geometry of its own
  const StrokePen* Pen;         // the stroke pen, also the measure's margins; null: none
  // Slot 3 of an element that draws its fill itself (glyph runs); null: the
  // fill of FillGeometry by its fill rule.
  int (*DrawFill)(const PaintArguments* arguments, ConversionContext* ctx);
  // Slot 1 of such an element (the box of what DrawFill draws); null:
  // ComputeElementBounds of FillGeometry.
  MeasureResult (*MeasureFill)(const PaintArguments* arguments, GeometryObject* geometry,
                               float* box, ConversionContext* ctx);
  const void* FillSource;       // what DrawFill draws (a glyph run)
  // Fills the slots in place of InstallPathPaintPipeline (glyph runs: slots
  // 0, 2 and 10 from Fill and OpacityMask, 1 and 3 from the hooks above),
  // folding the mask into *opacity; null: the Path's installer.
  int (*InstallPipeline)(const PaintArguments* arguments, float* opacity, PaintPipeline* pipeline,
                         ConversionContext* ctx);
};

// Slot shapes.
using PipelineGroupBeginFn = int (*)(float* opacity, ConversionContext* ctx);
using PipelineMeasureFn = MeasureResult (*)(const PaintArguments* arguments,
                                            GeometryObject* geometry, float* box,
                                            ConversionContext* ctx);
using PipelinePainterFn = int (*)(float opacity, const AffineMatrix* transform, float* box,
                                  ConversionContext* ctx);
using PipelineStepFn = int (*)(const PaintArguments* arguments, ConversionContext* ctx);
using PipelineUnionFn = int (*)(float* box, float* saved_box);

// Eleven slots, run in the order 0-7, 9, 8, 10. The group-end slots have the
// painter shape (a mask painter closes its group).
struct PaintPipeline {
  PipelineGroupBeginFn BeginElementGroup;  // 0
  PipelineMeasureFn MeasureFill;           // 1
  PipelinePainterFn PaintFillBrush;        // 2
  PipelineStepFn FillGeometry;             // 3
  PipelineGroupBeginFn BeginStrokeGroup;   // 4
  PipelineMeasureFn MeasureStroke;         // 5
  PipelinePainterFn PaintStrokeBrush;      // 6
  PipelineStepFn StrokeGeometry;           // 7
  PipelinePainterFn EndStrokeGroup;        // 8
  PipelineUnionFn UnionBounds;             // 9
  PipelinePainterFn EndElementGroup;       // 10
};

// The shared empty step, one per slot shape; each returns 1 (the measure:
// MEASURED_NOTHING).
int DoNothing(float* value, ConversionContext* ctx);  // group begin
MeasureResult DoNothing(const PaintArguments* arguments, GeometryObject* geometry, float* box,
                        ConversionContext* ctx);      // measure
int DoNothing(float opacity, const AffineMatrix* transform, float* box,
              ConversionContext* ctx);                // painter, group end
int DoNothing(float* box, float* saved_box);          // union
int DoNothingStep(const PaintArguments* arguments, ConversionContext* ctx);  // fill, stroke

// Every slot empty: the state of a pipeline before an installer fills it.
extern const PaintPipeline kEmptyPaintPipeline;

// a := the box that holds a and b (x0, y0, x1, y1); 1. Inline: a glyph run
// unites the box of every glyph.
inline int UnionBox(float* a, float* b) {
  if (b[0] < a[0]) a[0] = b[0];
  if (b[1] < a[1]) a[1] = b[1];
  if (b[2] > a[2]) a[2] = b[2];
  if (b[3] > a[3]) a[3] = b[3];
  return 1;
}

// ---------------------------------------------------------------------------
// Element steps: the element's geometry, clip and pen handed to the engine.

// Slot 3: fills FillGeometry under Clip by the geometry's fill rule. 1 when
// the shape record was written (or nothing was visible); 0 on failure.
[[nodiscard]] int PaintPathFill(const PaintArguments* arguments, ConversionContext* ctx);
// Slot 7: strokes StrokeGeometry with Pen under Clip. 1 when drawn or when
// there is nothing to draw; 0 when an allocation or a record failed or the
// stroke would pass its byte budget (StrokePathWithPen).
[[nodiscard]] int PaintStroke(const PaintArguments* arguments, ConversionContext* ctx);
// Slots 1 and 5: the device box the geometry may touch under Clip, widened
// by the pen's margins (ComputeStrokeMargins) when there is a pen. An empty
// box ({0, 0, 0, 0}) when the geometry misses the clip rectangle.
MeasureResult ComputeElementBounds(const PaintArguments* arguments, GeometryObject* geometry,
                                   float* box, ConversionContext* ctx);

// The Path's arguments: its brushes, Opacity, RenderTransform, clip
// geometry, Data geometry (FillGeometry), the geometry of its unfilled
// figures and unstroked segments (StrokeGeometry, when it has one) and its
// pen, written into *pen. The object keeps owning everything.
void GatherPathPaintArguments(PathObject* path, PaintArguments* arguments, StrokePen* pen);

// ---------------------------------------------------------------------------
// The runner.

enum PaintResult : int {
  PAINT_FAILED = 0,           // an allocation or a record failed (records already written stay)
  PAINT_WRITTEN = 1,          // painted; the box holds the device box the element may touch
  PAINT_NOTHING_TO_DRAW = 2,  // nothing measured (an empty clip, no brush, a brush transform
                              // that cannot be inverted); the box is untouched
};

// Folds the mask into the opacity, installs the slots into *pipeline (the
// element's own record, kept for inspection) and runs them. The painters
// find their brush through the element's brush selector, so the element
// must be the current one.
[[nodiscard]] PaintResult RunPaintPipeline(const PaintArguments* arguments,
                                           PaintPipeline* pipeline, float box[4],
                                           ConversionContext* ctx);

// ---------------------------------------------------------------------------
// Installers.

// Folds the mask into *opacity, then fills all eleven slots. 1, or 0 when the
// mask left after folding is of no known kind.
[[nodiscard]] int InstallPathPaintPipeline(BrushRecord* fill, const BrushRecord* stroke,
                                           BrushRecord* mask, float* opacity,
                                           uint32_t separate_stroke_geometry,
                                           PaintPipeline* pipeline, ConversionContext* ctx);
// Slots 1, 5, 6, 7 and 9 after a solid, image or visual fill; 1.
int InstallStrokePipeline(const BrushRecord* stroke, uint32_t separate_stroke_geometry,
                          PaintPipeline* pipeline);
// Slots 5, 6, 7 and 9 after a linear or radial gradient fill; 1.
int InstallGradientStrokePipeline(const BrushRecord* stroke, uint32_t separate_stroke_geometry,
                                  PaintPipeline* pipeline);

// The painter of a brush kind (DoNothing for kind 0 and unknown kinds) and the
// opacity-mask painter of a mask kind (null outside 2-5).
PipelinePainterFn BrushPainterForKind(uint32_t kind);
PipelinePainterFn MaskPainterForKind(uint32_t kind);

// Group steps as slot entries.
[[nodiscard]] int BeginGroupStep(float* opacity, ConversionContext* ctx);
[[nodiscard]] int BeginReplaceGroupStep(float* opacity, ConversionContext* ctx);
[[nodiscard]] int EndGroupOpacityStep(float opacity, const AffineMatrix* transform, float* box,
                        ConversionContext* ctx);
[[nodiscard]] int EndGroupOpaqueStep(float opacity, const AffineMatrix* transform, float* box,
                       ConversionContext* ctx);
// 1 when the step opens a group record.
[[nodiscard]] int IsGroupBeginStep(PipelineGroupBeginFn step);

// ---------------------------------------------------------------------------
// Watching what a step wrote. A mark is a place in the current display-list
// store; the summary describes the records written after it.

struct DisplayListMark {
  const void* Store;          // the current store when marked (null: none yet)
  DisplayListChunk* Chunk;    // the chunk written to then
  uint32_t Offset;            // its used bytes then
};

struct RecordSummary {
  uint32_t Known;          // 0 when the store changed under the step (nothing below is valid)
  uint32_t Records;        // records written since the mark
  uint32_t ColorAfterBrush;  // 1 when the last colour record comes after the last brush record
};

DisplayListMark MarkDisplayList(const ConversionContext* ctx);
RecordSummary SummarizeRecordsSince(const DisplayListMark* mark, const ConversionContext* ctx);

// Runs a painter slot. For image and visual brushes a paint that left its
// alpha-only colour current without a brush record after it (nothing placed)
// is followed by a colour record of alpha 0, so the shapes that follow do not
// paint black. The painter's result, or 0 when that record cannot be written.
[[nodiscard]] int RunBrushPainterSlot(PipelinePainterFn painter, uint32_t brush_kind, float opacity,
                        const AffineMatrix* transform, float* box, ConversionContext* ctx);
// Runs a group-end slot whose group was opened. When the step wrote no end
// record (its result 0: a mask that could not be built), the group is closed
// with the element's opacity. 1, or 0 when no end record could be written.
[[nodiscard]] int RunGroupEndSlot(PipelinePainterFn end_step, float opacity, const AffineMatrix* transform,
                    float* box, ConversionContext* ctx);
