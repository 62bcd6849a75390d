// Paint pipeline installers: fill the eleven slots of a Path's PaintPipeline
// from its Fill, Stroke and OpacityMask brush kinds, its opacity and whether
// the stroke has a geometry of its own; and the checks that the runner makes
// around the painter and group-end slots, reading back the records a step
// wrote in the current display-list store.
#include <cstring>

#include "brush/brush.h"
#include "brush/paint_pipeline.h"
#include "color/color.h"
#include "displaylist/displaylist.h"
#include "model/model.h"
#include "scan/scan.h"
#include "stroke/stroke.h"

int DoNothing(float*, ConversionContext*) { return 1; }
int DoNothing(float, const AffineMatrix*, float*, ConversionContext*) { return 1; }
int DoNothing(float*, float*) { return 1; }
int DoNothingStep(ConversionContext*) { return 1; }

static constexpr PipelineGroupBeginFn kNoGroupBegin = DoNothing;
static constexpr PipelineMeasureFn kNoMeasure = DoNothing;
static constexpr PipelinePainterFn kNoPaint = DoNothing;
static constexpr PipelineUnionFn kNoUnion = DoNothing;

int UnionBox(float* a, float* b) {
  if (b[0] < a[0]) a[0] = b[0];
  if (b[1] < a[1]) a[1] = b[1];
  if (b[2] > a[2]) a[2] = b[2];
  if (b[3] > a[3]) a[3] = b[3];
  return 1;
}

// ---------------------------------------------------------------------------
// Slot entries for the steps of other folders (their own signatures may
// differ in constness from the slot shapes).

static int MeasureElementStep(float* box, ConversionContext* ctx) {
  return ComputeElementBounds(box, ctx);
}
static int FillGeometryStep(ConversionContext* ctx) { return PaintPathFill(ctx); }
static int StrokeGeometryStep(ConversionContext* ctx) { return PaintStroke(ctx); }

static int PaintSolidStep(float opacity, const AffineMatrix* transform, float* box,
                          ConversionContext* ctx) {
  return PaintSolidColorBrush(opacity, transform, box, ctx);
}

// Image, gradient and visual painters are not built yet: their paint is a
// transparent colour, so the element's shapes leave the page unchanged.
static int PaintBrushNotBuilt(float, const AffineMatrix*, float*, ConversionContext* ctx) {
  return EmitAlphaOnlyColor(0.0f, ctx);
}

// A mask kind whose painter is not built writes no end record; the runner
// then closes the group with the element's opacity (the mask is ignored).
static int PaintMaskNotBuilt(float, const AffineMatrix*, float*, ConversionContext*) { return 0; }

int BeginGroupStep(float* opacity, ConversionContext* ctx) { return EmitBeginGroup(opacity, ctx); }
int BeginReplaceGroupStep(float* opacity, ConversionContext* ctx) {
  return EmitBeginReplaceGroup(opacity, ctx);
}
int EndGroupOpacityStep(float opacity, const AffineMatrix* transform, float* box,
                        ConversionContext* ctx) {
  return EmitEndGroupOpacity(opacity, transform, box, ctx);
}
int EndGroupOpaqueStep(float opacity, const AffineMatrix* transform, float* box,
                       ConversionContext* ctx) {
  return EmitEndGroupOpaque(opacity, transform, box, ctx);
}

int IsGroupBeginStep(PipelineGroupBeginFn step) {
  return step == BeginGroupStep || step == BeginReplaceGroupStep;
}

// Painters by BrushKind, 0-5.
static constexpr PipelinePainterFn kBrushPainters[] = {
    DoNothing,           // none
    PaintSolidStep,      // SolidColorBrush
    PaintImageBrush,     // ImageBrush
    PaintBrushNotBuilt,  // LinearGradientBrush
    PaintBrushNotBuilt,  // RadialGradientBrush
    PaintBrushNotBuilt,  // VisualBrush
};
inline constexpr uint32_t kBrushKindCount = sizeof kBrushPainters / sizeof kBrushPainters[0];

PipelinePainterFn BrushPainterForKind(uint32_t kind) {
  return kind < kBrushKindCount ? kBrushPainters[kind] : kNoPaint;
}

PipelinePainterFn MaskPainterForKind(uint32_t kind) {
  if (kind < BRUSH_IMAGE || kind > BRUSH_VISUAL) return nullptr;
  PipelinePainterFn painter = kOpacityMaskPainters[kind];
  return painter ? painter : PaintMaskNotBuilt;
}

static bool IsPresent(uint32_t kind) { return kind >= BRUSH_SOLID && kind <= BRUSH_VISUAL; }
static bool IsGradient(uint32_t kind) {
  return kind == BRUSH_LINEAR_GRADIENT || kind == BRUSH_RADIAL_GRADIENT;
}

// Slots 6 and 7: the stroke painter and the stroke step when there is a stroke.
static void InstallStrokePaint(uint32_t stroke_kind, PaintPipeline* p) {
  bool present = IsPresent(stroke_kind);
  p->PaintStrokeBrush = present ? BrushPainterForKind(stroke_kind) : kNoPaint;
  p->StrokeGeometry = present ? StrokeGeometryStep : DoNothingStep;
}

int InstallStrokePipeline(const BrushRecord* stroke, uint32_t separate, PaintPipeline* p) {
  uint32_t kind = stroke->Kind;
  InstallStrokePaint(kind, p);
  if (!IsPresent(kind)) {
    p->MeasureFill = MeasureElementStep;
    p->MeasureStroke = kNoMeasure;
    p->UnionBounds = kNoUnion;
  } else if (separate == 1) {
    p->MeasureFill = MeasureElementStep;
    p->MeasureStroke = MeasureElementStep;
    p->UnionBounds = UnionBox;
  } else {
    // Fill and stroke share the geometry: measured once, with the stroke's width.
    p->MeasureFill = kNoMeasure;
    p->MeasureStroke = MeasureElementStep;
    p->UnionBounds = kNoUnion;
  }
  return 1;
}

int InstallGradientStrokePipeline(const BrushRecord* stroke, uint32_t separate, PaintPipeline* p) {
  uint32_t kind = stroke->Kind;
  InstallStrokePaint(kind, p);
  if (IsPresent(kind) && separate == 1) {
    p->MeasureStroke = MeasureElementStep;
    p->UnionBounds = UnionBox;
  } else {
    // The gradient fill measured the shared box before its painter.
    p->MeasureStroke = kNoMeasure;
    p->UnionBounds = kNoUnion;
  }
  return 1;
}

int InstallPathPaintPipeline(BrushRecord* fill, BrushRecord* stroke, BrushRecord* mask,
                             float* opacity, uint32_t separate, PaintPipeline* p,
                             ConversionContext* ctx) {
  FoldOpacityMask(opacity, mask, ctx);

  // Fill side.
  uint32_t fill_kind = fill->Kind;
  uint32_t stroke_kind = stroke->Kind;
  if (!IsPresent(fill_kind)) {
    p->MeasureFill = kNoMeasure;
    p->PaintFillBrush = kNoPaint;
    p->FillGeometry = DoNothingStep;
    InstallStrokePaint(stroke_kind, p);
    p->MeasureStroke = IsPresent(stroke_kind) ? MeasureElementStep : kNoMeasure;
    p->UnionBounds = kNoUnion;
  } else if (IsGradient(fill_kind)) {
    p->MeasureFill = MeasureElementStep;
    p->PaintFillBrush = BrushPainterForKind(fill_kind);
    p->FillGeometry = FillGeometryStep;
    InstallGradientStrokePipeline(stroke, separate, p);
  } else {
    p->PaintFillBrush = BrushPainterForKind(fill_kind);
    p->FillGeometry = FillGeometryStep;
    InstallStrokePipeline(stroke, separate, p);
  }

  // Group side.
  bool has_fill = IsPresent(fill_kind);
  bool has_stroke = IsPresent(stroke_kind);
  uint32_t mask_kind = mask->Kind;
  p->BeginElementGroup = kNoGroupBegin;
  p->BeginStrokeGroup = kNoGroupBegin;
  p->EndStrokeGroup = kNoPaint;
  p->EndElementGroup = kNoPaint;
  if (mask_kind != BRUSH_NONE) {
    PipelinePainterFn mask_painter = MaskPainterForKind(mask_kind);
    if (!mask_painter) return 0;
    if (has_fill && has_stroke) {
      p->BeginElementGroup = BeginGroupStep;
      p->BeginStrokeGroup = BeginReplaceGroupStep;
      p->EndStrokeGroup = EndGroupOpaqueStep;
      p->EndElementGroup = mask_painter;
    } else if (has_fill) {
      p->BeginElementGroup = BeginGroupStep;
      p->EndElementGroup = mask_painter;
    } else if (has_stroke) {
      p->BeginStrokeGroup = BeginReplaceGroupStep;
      p->EndStrokeGroup = mask_painter;
    }
    return 1;
  }
  if (!has_stroke) return 1;  // a fill alone carries its opacity in its paint
  bool translucent_stroke = IsBrushTranslucent(stroke) != 0;
  if (*opacity == 1.0f) {
    if (translucent_stroke) {
      p->BeginStrokeGroup = BeginReplaceGroupStep;
      p->EndStrokeGroup = EndGroupOpacityStep;
    }
  } else if (has_fill) {
    p->BeginElementGroup = BeginGroupStep;
    p->EndElementGroup = EndGroupOpacityStep;
    if (translucent_stroke) {
      p->BeginStrokeGroup = BeginReplaceGroupStep;
      p->EndStrokeGroup = EndGroupOpaqueStep;
    }
  } else {
    p->BeginStrokeGroup = BeginReplaceGroupStep;
    p->EndStrokeGroup = EndGroupOpacityStep;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Reading back what a step wrote. No record is open between steps, so every
// chunk from the mark on holds whole records up to its used length.

static uint32_t ChunkUsed(const DisplayListStore* s, const DisplayListChunk* c) {
  if (!c->Data) return 0;
  return c->Capacity - (c == s->LastChunk ? s->BytesFree : c->BytesFree);
}

DisplayListMark MarkDisplayList(const ConversionContext* ctx) {
  DisplayListMark m = {nullptr, nullptr, 0};
  const DisplayListStore* s = ctx->CurrentStore;
  if (!s) return m;
  m.Store = s;
  m.Chunk = s->LastChunk;
  m.Offset = ChunkUsed(s, s->LastChunk);
  return m;
}

static uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

RecordSummary SummarizeRecordsSince(const DisplayListMark* mark, const ConversionContext* ctx) {
  RecordSummary r = {0, 0, 0};
  const DisplayListStore* s = ctx->CurrentStore;
  if (!s) {
    r.Known = mark->Store == nullptr;
    return r;
  }
  const DisplayListChunk* c;
  uint32_t offset;
  if (!mark->Store) {
    c = s->FirstChunk;
    offset = 0;
  } else if (mark->Store == s) {
    c = mark->Chunk;
    offset = mark->Offset;
  } else {
    return r;  // an off-screen switch under the step
  }
  uint64_t last_color = 0, last_brush = 0;
  for (; c; c = c->Next, offset = 0) {
    uint32_t used = ChunkUsed(s, c);
    while (offset < used && used - offset >= 8) {
      const uint8_t* rec = c->Data + offset;
      uint32_t opcode = ReadU32(rec);
      uint32_t length = ReadU32(rec + 4);
      if (length < 8 || length > used - offset) return r;  // not our framing: say nothing
      ++r.Records;
      if (opcode == DL_COLOR) last_color = r.Records;
      if (opcode >= DL_IMAGE_BRUSH && opcode <= DL_TILE_BRUSH_ALPHA) last_brush = r.Records;
      offset += length;
    }
  }
  r.ColorAfterBrush = last_color > last_brush;
  r.Known = 1;
  return r;
}

int RunBrushPainterSlot(PipelinePainterFn painter, uint32_t kind, float opacity,
                        const AffineMatrix* transform, float* box, ConversionContext* ctx) {
  bool placed_raster = kind == BRUSH_IMAGE || kind == BRUSH_VISUAL;
  if (!placed_raster || painter == PaintBrushNotBuilt) return painter(opacity, transform, box, ctx);
  DisplayListMark mark = MarkDisplayList(ctx);
  if (!painter(opacity, transform, box, ctx)) return 0;
  RecordSummary r = SummarizeRecordsSince(&mark, ctx);
  // The image and visual painters write an alpha-only colour and then their
  // brush records; a raster that could not be placed leaves that colour
  // current, and the fill or stroke shapes would be painted black with it.
  if (r.Known && r.ColorAfterBrush) return EmitAlphaOnlyColor(0.0f, ctx);
  return 1;
}

int RunGroupEndSlot(PipelinePainterFn end_step, float opacity, const AffineMatrix* transform,
                    float* box, ConversionContext* ctx) {
  const uint32_t failures = ctx->AllocationFailures;
  if (end_step(opacity, transform, box, ctx)) return 1;
  // A mask lost to a failed allocation fails the element: the page would
  // silently miss it.
  if (ctx->AllocationFailures != failures) return 0;
  // No end record was written (a mask that could not be built): the group
  // must not stay open, a page with an unbalanced group is invalid.
  return EmitEndGroupOpacity(opacity, transform, box, ctx);
}
