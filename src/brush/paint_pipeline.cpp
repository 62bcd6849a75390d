// The paint runner: the element steps that hand an element's geometry, clip
// and pen to the engine; the installers that fill the eleven slots of a
// PaintPipeline from the Fill, Stroke and OpacityMask brush kinds, the
// opacity and whether the stroke has a geometry of its own; the checks made
// around the painter and group-end slots, reading back the records a step
// wrote in the current display-list store; and RunPaintPipeline.
#include <cstring>

#include "brush/brush.h"
#include "brush/paint_pipeline.h"
#include "color/color.h"
#include "displaylist/displaylist.h"
#include "model/model.h"
#include "scan/scan.h"
#include "stroke/stroke.h"

int DoNothing(float*, ConversionContext*) { return 1; }
MeasureResult DoNothing(const PaintArguments*, GeometryObject*, float*, ConversionContext*) {
  return MEASURED_NOTHING;
}
int DoNothing(float, const AffineMatrix*, float*, ConversionContext*) { return 1; }
int DoNothing(float*, float*) { return 1; }
int DoNothingStep(const PaintArguments*, ConversionContext*) { return 1; }

static constexpr PipelineGroupBeginFn kNoGroupBegin = DoNothing;
static constexpr PipelineMeasureFn kNoMeasure = DoNothing;
static constexpr PipelinePainterFn kNoPaint = DoNothing;
static constexpr PipelineUnionFn kNoUnion = DoNothing;

const PaintPipeline kEmptyPaintPipeline = {
    .BeginElementGroup = kNoGroupBegin,
    .MeasureFill = kNoMeasure,
    .PaintFillBrush = kNoPaint,
    .FillGeometry = DoNothingStep,
    .BeginStrokeGroup = kNoGroupBegin,
    .MeasureStroke = kNoMeasure,
    .PaintStrokeBrush = kNoPaint,
    .StrokeGeometry = DoNothingStep,
    .EndStrokeGroup = kNoPaint,
    .UnionBounds = kNoUnion,
    .EndElementGroup = kNoPaint,
};

// ---------------------------------------------------------------------------
// Element steps.

int PaintPathFill(const PaintArguments* a, ConversionContext* ctx) {
  GeometryObject* path = a->FillGeometry;
  GeometryObject* clip = a->Clip;
  if (!path || !clip) return 0;
  return path->FillRule != FILL_EVENODD ? FillPathNonZero(clip, path, ctx)
                                        : FillPathEvenOdd(clip, path, ctx);
}

int PaintStroke(const PaintArguments* a, ConversionContext* ctx) {
  return StrokePathWithPen(a->Pen, a->Clip, a->StrokeGeometry, ctx);
}

MeasureResult ComputeElementBounds(const PaintArguments* a, GeometryObject* geometry, float* box,
                                   ConversionContext*) {
  // The stroker's own margins, so the box is never smaller than what the pen,
  // miters and caps reach (|m12 + m11| alone is 0 under a 45-degree turn).
  float wx = 0.0f, wy = 0.0f;
  if (a->Pen && geometry)
    ComputeStrokeMargins(&geometry->Transform, a->Pen->Thickness, a->Pen->MiterLimit,
                         a->Pen->LineJoin, &wx, &wy);
  return ComputePathBoundsUnderClip(a->Clip, geometry, wx, wy, box) ? MEASURED_BOX
                                                                     : MEASURED_NOTHING;
}

void GatherPathPaintArguments(PathObject* o, PaintArguments* a, StrokePen* pen) {
  const PathOperations* ops = o->Operations;
  PathElementData* d = o->Data;
  *pen = StrokePen{};
  pen->Thickness = ops->GetPathStrokeThickness(o);
  pen->MiterLimit = ops->GetPathStrokeMiterLimit(o);
  pen->LineJoin = ops->GetPathStrokeLineJoin(o);
  pen->StartLineCap = ops->GetPathStrokeStartLineCap(o);
  pen->EndLineCap = ops->GetPathStrokeEndLineCap(o);
  pen->DashCap = ops->GetPathStrokeDashCap(o);
  pen->DashValues = ops->GetPathStrokeDashArray(o);
  pen->DashCount = pen->DashValues ? ops->GetPathStrokeDashCount(o) : 0;
  pen->DashOffset = ops->GetPathStrokeDashOffset(o);
  ops->GetPathRenderTransform(o, &pen->Transform);
  *a = PaintArguments{};
  a->Fill = &d->Fill;
  a->Stroke = &d->Stroke;
  a->OpacityMask = &d->OpacityMask;
  a->Opacity = ops->GetPathOpacity(o);
  a->Transform = pen->Transform;
  a->Clip = d->ClipGeometry;
  a->FillGeometry = d->OwnGeometry;
  a->StrokeGeometry = d->WorkGeometry ? d->WorkGeometry : d->OwnGeometry;
  a->Pen = pen;
}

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
    DoNothing,                 // none
    PaintSolidStep,            // SolidColorBrush
    PaintImageBrush,           // ImageBrush
    PaintLinearGradientBrush,  // LinearGradientBrush
    PaintRadialGradientBrush,  // RadialGradientBrush
    PaintVisualBrush,          // VisualBrush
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
  p->StrokeGeometry = present ? PaintStroke : DoNothingStep;
}

int InstallStrokePipeline(const BrushRecord* stroke, uint32_t separate, PaintPipeline* p) {
  uint32_t kind = stroke->Kind;
  InstallStrokePaint(kind, p);
  if (!IsPresent(kind)) {
    p->MeasureFill = ComputeElementBounds;
    p->MeasureStroke = kNoMeasure;
    p->UnionBounds = kNoUnion;
  } else if (separate == 1) {
    p->MeasureFill = ComputeElementBounds;
    p->MeasureStroke = ComputeElementBounds;
    p->UnionBounds = UnionBox;
  } else {
    // Fill and stroke share the geometry: measured once, with the stroke's width.
    p->MeasureFill = kNoMeasure;
    p->MeasureStroke = ComputeElementBounds;
    p->UnionBounds = kNoUnion;
  }
  return 1;
}

int InstallGradientStrokePipeline(const BrushRecord* stroke, uint32_t separate, PaintPipeline* p) {
  uint32_t kind = stroke->Kind;
  InstallStrokePaint(kind, p);
  if (IsPresent(kind) && separate == 1) {
    p->MeasureStroke = ComputeElementBounds;
    p->UnionBounds = UnionBox;
  } else {
    // The gradient fill measured the shared box before its painter.
    p->MeasureStroke = kNoMeasure;
    p->UnionBounds = kNoUnion;
  }
  return 1;
}

int InstallPathPaintPipeline(BrushRecord* fill, const BrushRecord* stroke, BrushRecord* mask,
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
    p->MeasureStroke = IsPresent(stroke_kind) ? ComputeElementBounds : kNoMeasure;
    p->UnionBounds = kNoUnion;
  } else if (IsGradient(fill_kind)) {
    p->MeasureFill = ComputeElementBounds;
    p->PaintFillBrush = BrushPainterForKind(fill_kind);
    p->FillGeometry = PaintPathFill;
    InstallGradientStrokePipeline(stroke, separate, p);
  } else {
    p->PaintFillBrush = BrushPainterForKind(fill_kind);
    p->FillGeometry = PaintPathFill;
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

// ---------------------------------------------------------------------------
// The runner.

// IsBrushTransformInvertible without the call for the kinds that have no
// transform (no brush, a solid colour): most of every element's brushes.
static bool BrushTransformInvertible(const BrushRecord* brush) {
  return brush && (brush->Kind <= BRUSH_SOLID || IsBrushTransformInvertible(brush));
}

PaintResult RunPaintPipeline(const PaintArguments* a, PaintPipeline* p, float box[4],
                             ConversionContext* ctx) {
  static constexpr BrushRecord kNoStroke{};  // kind 0: an element without a Stroke brush
  const BrushRecord* stroke = a->Stroke ? a->Stroke : &kNoStroke;
  if (!BrushTransformInvertible(a->Fill) || !BrushTransformInvertible(a->OpacityMask) ||
      !BrushTransformInvertible(stroke))
    return PAINT_NOTHING_TO_DRAW;

  float opacity = a->Opacity;
  const uint32_t separate = a->StrokeGeometry && a->StrokeGeometry != a->FillGeometry;
  // 0 means a mask of no known kind: its group slots stay empty and the
  // element is painted without it, as a mask painter that is not built.
  if (a->InstallPipeline)
    (void)a->InstallPipeline(a, &opacity, p, ctx);
  else
    (void)InstallPathPaintPipeline(a->Fill, stroke, a->OpacityMask, &opacity, separate, p, ctx);
  if (a->DrawFill && p->FillGeometry != DoNothingStep) p->FillGeometry = a->DrawFill;
  if (a->MeasureFill && p->MeasureFill != kNoMeasure) p->MeasureFill = a->MeasureFill;
  const float group_opacity = opacity;
  const bool element_group = IsGroupBeginStep(p->BeginElementGroup) != 0;
  const bool stroke_group = IsGroupBeginStep(p->BeginStrokeGroup) != 0;
  const AffineMatrix* t = &a->Transform;

  // A measure that writes nothing (an empty clip) keeps the box as it was;
  // `measured` tells whether any measure wrote it.
  float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float fill_box[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  bool measured = false, fill_measured = false;
  if (!p->BeginElementGroup(&opacity, ctx)) return PAINT_FAILED;
  // The element is the current one (see the door) and stays so while its
  // painters run; they read the brush its head selects.
  ElementBrushHead* head = SelectableBrushHead(ctx);
  const auto select = [head](uint32_t selector) {
    if (head) head->BrushSelector = selector;
  };
  select(BRUSH_SELECT_FILL);
  measured = p->MeasureFill(a, a->FillGeometry, b, ctx) == MEASURED_BOX;
  if (!RunBrushPainterSlot(p->PaintFillBrush, a->Fill->Kind, opacity, t, b, ctx) ||
      !p->FillGeometry(a, ctx))
    return PAINT_FAILED;

  if (a->Stroke) select(BRUSH_SELECT_STROKE);
  // Slots 4-7 all empty (every Glyphs, a Path without a Stroke) do nothing
  // and leave the box as it is: they are passed over.
  const bool no_stroke_side = p->BeginStrokeGroup == kNoGroupBegin &&
                              p->MeasureStroke == kNoMeasure && p->PaintStrokeBrush == kNoPaint &&
                              p->StrokeGeometry == DoNothingStep &&
                              stroke->Kind != BRUSH_IMAGE && stroke->Kind != BRUSH_VISUAL;
  if (!no_stroke_side) {
    if (!p->BeginStrokeGroup(&opacity, ctx)) return PAINT_FAILED;
    if (separate) {
      // The stroke's own geometry is measured on its own; the boxes are united below.
      std::memcpy(fill_box, b, sizeof b);
      fill_measured = measured;
      measured = false;
    }
    if (p->MeasureStroke(a, a->StrokeGeometry, b, ctx) == MEASURED_BOX) measured = true;
    if (!RunBrushPainterSlot(p->PaintStrokeBrush, stroke->Kind, opacity, t, b, ctx) ||
        !p->StrokeGeometry(a, ctx))
      return PAINT_FAILED;
  }

  select(BRUSH_SELECT_OPACITY_MASK);
  // A box that no measure wrote takes no part in the union.
  if (fill_measured && measured)
    p->UnionBounds(b, fill_box);
  else if (fill_measured)
    std::memcpy(b, fill_box, sizeof b);
  measured = measured || fill_measured;
  if (stroke_group && !RunGroupEndSlot(p->EndStrokeGroup, group_opacity, t, b, ctx))
    return PAINT_FAILED;
  if (element_group && !RunGroupEndSlot(p->EndElementGroup, group_opacity, t, b, ctx))
    return PAINT_FAILED;
  if (!measured) return PAINT_NOTHING_TO_DRAW;
  std::memcpy(box, b, sizeof b);
  return PAINT_WRITTEN;
}
