// The paint pipeline of Path (and Glyphs) elements: the installers that fill
// the eleven slots of a PaintPipeline from the element's Fill, Stroke and
// OpacityMask brush kinds, the painter tables by brush kind, the empty steps,
// and the checks the runner makes around the painter and group-end slots.
//
// Included from the brush/ door; it only forward-declares what it names, so
// model/ (which holds the PaintPipeline record) can include the door freely.
// The slots run in the order 0-7, 9, 8, 10.
#pragma once

#include <cstdint>

#include "api/context.h"

struct BrushRecord;
struct PaintPipeline;
struct DisplayListChunk;

// Slot shapes (the same function types as the PaintPipeline record's).
using PipelineGroupBeginFn = int (*)(float* opacity, ConversionContext* ctx);
using PipelineMeasureFn = int (*)(float* box, ConversionContext* ctx);
using PipelinePainterFn = int (*)(float opacity, const AffineMatrix* transform, float* box,
                                  ConversionContext* ctx);
using PipelineStepFn = int (*)(ConversionContext* ctx);
using PipelineUnionFn = int (*)(float* box, float* saved_box);

// The shared empty step, one per slot shape; each returns 1.
int DoNothing(float* value, ConversionContext* ctx);  // group begin, measure
int DoNothing(float opacity, const AffineMatrix* transform, float* box,
              ConversionContext* ctx);                // painter, group end
int DoNothing(float* box, float* saved_box);          // union
int DoNothingStep(ConversionContext* ctx);            // fill and stroke geometry

// a := the box that holds a and b (x0, y0, x1, y1); 1.
int UnionBox(float* a, float* b);

// Folds the mask into *opacity, then fills all eleven slots. 1, or 0 when the
// mask left after folding is of no known kind.
int InstallPathPaintPipeline(BrushRecord* fill, BrushRecord* stroke, BrushRecord* mask,
                             float* opacity, uint32_t separate_stroke_geometry,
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
int BeginGroupStep(float* opacity, ConversionContext* ctx);
int BeginReplaceGroupStep(float* opacity, ConversionContext* ctx);
int EndGroupOpacityStep(float opacity, const AffineMatrix* transform, float* box,
                        ConversionContext* ctx);
int EndGroupOpaqueStep(float opacity, const AffineMatrix* transform, float* box,
                       ConversionContext* ctx);
// 1 when the step opens a group record.
int IsGroupBeginStep(PipelineGroupBeginFn step);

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
int RunBrushPainterSlot(PipelinePainterFn painter, uint32_t brush_kind, float opacity,
                        const AffineMatrix* transform, float* box, ConversionContext* ctx);
// Runs a group-end slot whose group was opened. When the step wrote no end
// record (its result 0: a mask that could not be built), the group is closed
// with the element's opacity. 1, or 0 when no end record could be written.
int RunGroupEndSlot(PipelinePainterFn end_step, float opacity, const AffineMatrix* transform,
                    float* box, ConversionContext* ctx);
