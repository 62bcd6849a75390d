// Path element handlers: the Path start, its attributes (geometry texts,
// brushes, opacity, transform and the stroke attributes), its property
// starts (Clip, Data, OpacityMask, Stroke), the end of every transform
// property, and the Path end, which turns the pending Clip and Data texts
// into geometry, applies the clip and hands the element to the paint runner.
#include <cstring>

#include "brush/brush.h"
#include "brush/paint_pipeline.h"
#include "color/color.h"
#include "geometry/geometry.h"
#include "markup/path_handlers.h"
#include "model/model.h"
#include "stroke/stroke.h"  // StrokePen and the StrokeKeyword codes

namespace {

// A reference takes two passes (the reference, then the Figures text its
// PathGeometry leaves), each further reference in a chain one more: 16
// passes let a Path's Clip or Data go through fifteen references, and stop a
// resource whose Figures names itself.
constexpr uint32_t kMaxGeometryTextPasses = 16;

// Stroke keywords, by their StrokeKeyword codes (stroke/stroke.h).
struct Keyword {
  const char* text;
  uint32_t value;
};

constexpr Keyword kCapKeywords[] = {
    {"Flat", LINE_FLAT}, {"Round", LINE_ROUND}, {"Square", LINE_SQUARE}, {"Triangle", LINE_TRIANGLE}};
constexpr Keyword kJoinKeywords[] = {{"Miter", LINE_MITER}, {"Bevel", LINE_BEVEL}, {"Round", LINE_ROUND}};

// The first keyword that the value begins with (case-sensitive); 0 for none.
// The comparison stops at the first difference, the value's end included.
template <size_t N>
uint32_t MatchKeyword(const char* value, const Keyword (&keywords)[N]) {
  for (const Keyword& k : keywords) {
    size_t i = 0;
    while (k.text[i] && value[i] == k.text[i]) ++i;
    if (!k.text[i]) return k.value;
  }
  return 0;
}

}  // namespace

// Resolves a reference with the MatrixTarget on the Path's RenderTransform,
// so a replayed MatrixTransform multiplies into it.
static int ResolveWithMatrixTarget(PathObject* o, const char* value, ConversionContext* ctx) {
  float* target = nullptr;
  o->Operations->GetPathRenderTransformAddress(o, &target);
  return ResolveIntoMatrixTarget(value, target, ctx);
}

static int ReadStrokeDashArray(PathObject* o, const char* value, ConversionContext* ctx) {
  // First pass: the values come in pairs.
  uint64_t count = 0;
  const char* cursor = value;
  float v;
  while (cursor) {
    if (!ReadNextListNumber(&cursor, &v) || !ReadNextListNumber(&cursor, &v)) return 0;
    count += 2;
  }
  if (count > UINT32_MAX - 1) return 0;
  float* values = HostAllocateArray<float>(count + 1, ctx);
  if (!values) return 0;
  cursor = value;
  for (uint64_t i = 0; i < count; ++i) {
    if (!ReadNextListNumber(&cursor, &values[i])) {
      HostFreeBlock(values, ctx);
      return 0;
    }
  }
  // A second StrokeDashArray is refused: its buffer is released, and its count
  // is not stored either (it would describe values the kept buffer lacks).
  if (!o->Operations->SetPathStrokeDashArray(o, values)) {
    HostFreeBlock(values, ctx);
    return 1;
  }
  o->Operations->SetPathStrokeDashCount(o, static_cast<uint32_t>(count));
  return 1;
}

int StartPath(ConversionContext* ctx) { return ctx->Operations.PushElement(PATH_TYPE, ctx); }

int ReadPathAttribute(uint16_t id, const char* value, ConversionContext* ctx) {
  PathObject* o = CurrentPath(ctx);
  if (!o || !value) return 0;
  const PathOperations* ops = o->Operations;
  float number;
  const char* cursor = value;
  switch (id) {
    case kAttributeData: {
      // A short text goes into the object's own buffer while no text is
      // pending; any other takes a host copy (refused when one is pending).
      const size_t length = std::strlen(value);
      if (length < kPathDataTextBytes && !ops->GetPathDataText(o)) {
        std::memcpy(o->Data->DataTextBuffer, value, length + 1);
        return ops->SetPathDataText(o, o->Data->DataTextBuffer);
      }
      [[fallthrough]];
    }
    case kAttributeClip: {
      char* copy = CopyAttributeText(value, ctx);
      if (!copy) return 0;
      int ok = id == kAttributeClip ? ops->SetPathClipText(o, copy) : ops->SetPathDataText(o, copy);
      if (!ok) HostFreeBlock(copy, ctx);
      return ok;
    }
    case kAttributeFill:
    case kAttributeStroke: {
      // The Path is current: its head is the current brush head.
      const uint32_t selector = id == kAttributeFill ? BRUSH_SELECT_FILL : BRUSH_SELECT_STROKE;
      o->Brushes.BrushSelector = selector;
      if (value[0] == '{') return ResolveWithMatrixTarget(o, value, ctx);
      BrushRecord* brush = selector == BRUSH_SELECT_FILL ? o->Brushes.Fill : o->Brushes.Stroke;
      if (!InitBrush(brush, BRUSH_SOLID, ctx)) return 0;
      return ParseColorAttribute(brush, value, ctx);
    }
    case kAttributeOpacity:
      if (!ParseNextNumber(&cursor, &number)) return 0;
      return ops->MultiplyPathOpacity(o, number);
    case kAttributeOpacityMask:
      if (value[0] != '{') return 0;
      o->Brushes.BrushSelector = BRUSH_SELECT_OPACITY_MASK;  // the Path is current
      return ResolveUnexamined(value, ctx);
    case kAttributeRenderTransform: {
      if (value[0] == '{') return ResolveWithMatrixTarget(o, value, ctx);
      AffineMatrix e, m, product;
      ops->GetPathRenderTransform(o, &e);
      if (!ReadNumbers(value, &m.m11, 6)) return 0;
      MultiplyMatrix(&m, &e, &product);
      return ops->SetPathRenderTransform(o, &product);
    }
    case kAttributeStrokeDashArray:
      return ReadStrokeDashArray(o, value, ctx);
    case kAttributeStrokeDashCap:
    case kAttributeStrokeStartLineCap:
    case kAttributeStrokeEndLineCap: {
      uint32_t style = MatchKeyword(value, kCapKeywords);
      if (!style) return 0;
      if (id == kAttributeStrokeDashCap) return ops->SetPathStrokeDashCap(o, style);
      if (id == kAttributeStrokeStartLineCap) return ops->SetPathStrokeStartLineCap(o, style);
      return ops->SetPathStrokeEndLineCap(o, style);
    }
    case kAttributeStrokeLineJoin: {
      uint32_t style = MatchKeyword(value, kJoinKeywords);
      if (!style) return 0;
      return ops->SetPathStrokeLineJoin(o, style);
    }
    case kAttributeStrokeDashOffset:
    case kAttributeStrokeMiterLimit:
    case kAttributeStrokeThickness:
      if (!ParseNextNumber(&cursor, &number)) return 0;
      if (id == kAttributeStrokeDashOffset) return ops->SetPathStrokeDashOffset(o, number);
      if (id == kAttributeStrokeMiterLimit) return ops->SetPathStrokeMiterLimit(o, number);
      return ops->SetPathStrokeThickness(o, number);
    default:
      return 1;
  }
}

int StartPathClip(ConversionContext* ctx) {
  PathObject* o = CurrentPath(ctx);
  if (!o || o->Operations->GetPathClipText(o)) return 0;
  o->GeometrySelector = GEOMETRY_CLIP;
  return 1;
}

int StartPathData(ConversionContext* ctx) {
  PathObject* o = CurrentPath(ctx);
  if (!o) return 0;
  o->GeometrySelector = GEOMETRY_OWN;
  if (o->Operations->GetPathDataText(o) || o->Operations->GetPathGeometry(o)) return 0;
  GeometryObject* g = CreatePathGeometry(ctx);
  if (!g) return 0;
  if (!o->Operations->SetPathGeometry(o, g)) {
    DestroyGeometry(g, ctx);
    return 0;
  }
  return 1;
}

int StartOpacityMaskProperty(ConversionContext* ctx) {
  return SelectElementBrush(BRUSH_SELECT_OPACITY_MASK, ctx);  // Path or Glyphs, else 0
}

int StartPathStroke(ConversionContext* ctx) {
  // A Glyphs element has no Stroke brush (the grammar never offers it one).
  if (!CurrentPath(ctx)) return 0;
  return SelectElementBrush(BRUSH_SELECT_STROKE, ctx);
}

int EndTransformProperty(ConversionContext* ctx) {
  ctx->MatrixTarget = nullptr;
  return 1;
}

// ---------------------------------------------------------------------------
// The Path end.

namespace {

// The Path's pending Clip and Data texts. Both take their element transform
// once: figure elements of the same PathGeometry may already have composed it.
struct PathTexts {
  PathObject* Path;
  const AffineMatrix* Transform;  // the element transform
};

char* TakePathClipText(void* element) {
  PathObject* o = static_cast<PathTexts*>(element)->Path;
  char* text = o->Operations->GetPathClipText(o);
  if (text) o->Operations->SetPathClipText(o, nullptr);
  return text;
}
char* TakePathDataText(void* element) {
  PathObject* o = static_cast<PathTexts*>(element)->Path;
  char* text = o->Operations->GetPathDataText(o);
  if (text) o->Operations->SetPathDataText(o, nullptr);
  return text;
}
GeometryObject* PreparePathClip(void* element, ConversionContext*) {
  PathObject* o = static_cast<PathTexts*>(element)->Path;
  o->GeometrySelector = GEOMETRY_CLIP;
  return o->Operations->GetPathGeometry(o);
}
GeometryObject* PreparePathData(void* element, ConversionContext* ctx) {
  PathObject* o = static_cast<PathTexts*>(element)->Path;
  o->GeometrySelector = GEOMETRY_OWN;
  if (GeometryObject* g = o->Operations->GetPathGeometry(o)) return g;
  GeometryObject* g = CreatePathGeometry(ctx);
  if (!g || !o->Operations->SetPathGeometry(o, g)) {
    DestroyGeometry(g, ctx);
    return nullptr;
  }
  return g;
}
// A Data text in the Path's own buffer stays; any other is a host block.
void ReleasePathDataText(void* element, char* text, ConversionContext* ctx) {
  const PathElementData* d = static_cast<PathTexts*>(element)->Path->Data;
  if (text != d->DataTextBuffer) HostFreeBlock(text, ctx);
}
void ComposePathTransform(void* element, GeometryObject* g) {
  if (g->TransformComposed == 1) return;
  MultiplyMatrixInPlace(&g->Transform, static_cast<PathTexts*>(element)->Transform);
  g->TransformComposed = 1;
}

constexpr PendingGeometryTexts kPathClipTexts = {
    .Take = TakePathClipText,
    .Prepare = PreparePathClip,
    .Compose = ComposePathTransform,
    .MaxPasses = kMaxGeometryTextPasses,
    .Release = nullptr,
};
constexpr PendingGeometryTexts kPathDataTexts = {
    .Take = TakePathDataText,
    .Prepare = PreparePathData,
    .Compose = ComposePathTransform,
    .MaxPasses = kMaxGeometryTextPasses,
    .Release = ReleasePathDataText,
};

}  // namespace

// Pops the Path without a box: the element draws nothing.
static int PopWithoutBox(ConversionContext* ctx) {
  return ctx->Operations.PopElement(PATH_TYPE, nullptr, ctx);
}

int EndPath(ConversionContext* ctx) {
  PathObject* o = CurrentPath(ctx);
  // The markup of a resource never ends the Path that holds the reference: a
  // replayed end would draw it before the pop refused.
  if (!o || (ctx->TopNode && ctx->TopNode == ctx->ReplayBaseNode)) return 0;
  const PathOperations* ops = o->Operations;
  AffineMatrix e;
  if (!ctx->Operations.GetCurrentElementTransform(&e, ctx)) return 0;
  if (e.m22 * e.m11 - e.m21 * e.m12 == 0.0f) return PopWithoutBox(ctx);

  PathTexts texts = {o, &e};
  if (!RealizePendingGeometryTexts(&kPathClipTexts, &texts, ctx)) return 0;
  if (!RealizePendingGeometryTexts(&kPathDataTexts, &texts, ctx)) return 0;

  // The clip. A failure here is an allocation or growth failure of the scan
  // converter: the event fails rather than dropping the element silently.
  if (!ops->ApplyElementClip(ctx)) return 0;

  o->GeometrySelector = GEOMETRY_OWN;
  if (!ops->GetPathGeometry(o)) return PopWithoutBox(ctx);  // no Data: nothing to draw

  PaintArguments arguments;
  StrokePen pen;
  GatherPathPaintArguments(o, &arguments, &pen);
  float box[4];
  switch (RunPaintPipeline(&arguments, &o->Pipeline, box, ctx)) {
    case PAINT_WRITTEN: return ctx->Operations.PopElement(PATH_TYPE, box, ctx);
    // An element that measured nothing adds nothing to an enclosing Canvas.
    case PAINT_NOTHING_TO_DRAW: return PopWithoutBox(ctx);
    case PAINT_FAILED: break;
  }
  return 0;
}
