// Element handlers of the page and grouping elements: FixedPage and Canvas
// with their property elements, the Resources property and the
// ResourceDictionary element, MatrixTransform, the RenderTransform, Clip and
// Fill property starts shared by Path and Glyphs. The FixedPage end hands the
// page's display list to the host; a Canvas with an Opacity below 1 or a
// translucent OpacityMask draws its children inside a transparency group.
#include <cstring>

#include "brush/brush.h"
#include "displaylist/displaylist.h"
#include "markup/markup.h"
#include "model/model.h"

static int ReadMatrix(const char* value, AffineMatrix* m) {
  float v[6];
  if (!ReadNumbers(value, v, 6)) return 0;
  *m = {v[0], v[1], v[2], v[3], v[4], v[5]};
  return 1;
}

// Releases the dictionary of an element that ends; one that is being
// replayed (its own recorded markup ends the element) cannot go.
static int ReleaseResources(ResourceDictionary** slot, ConversionContext* ctx) {
  if (!*slot) return 1;
  if (ResourceDictionaryInUse(*slot)) return 0;
  DestroyResourceDictionary(*slot, ctx);
  *slot = nullptr;
  return 1;
}

// The markup of a resource never ends the element that holds the reference
// (the pop would refuse it): the end handlers stop before they close its
// group, release its dictionary or flush its page.
static int IsReplayBase(ConversionContext* ctx) {
  return ctx->TopNode != nullptr && ctx->TopNode == ctx->ReplayBaseNode;
}

// ---------------------------------------------------------------------------
// FixedPage.

int StartFixedPage(ConversionContext* ctx) { return ctx->Operations.PushElement(FIXEDPAGE_TYPE, ctx); }

int ReadFixedPageAttribute(uint16_t attribute, const char* value, ConversionContext* ctx) {
  FixedPageObject* page = CurrentFixedPage(ctx);
  if (!page) return 0;
  const char* cursor = value;
  switch (attribute) {
    case kAttributeWidth: return ParseNextNumber(&cursor, &page->Width);
    case kAttributeHeight: return ParseNextNumber(&cursor, &page->Height);
    case kAttributeContentBox:
    case kAttributeBleedBox: {
      const int content = attribute == kAttributeContentBox;
      float* box = content ? page->ContentBox : page->BleedBox;
      for (int i = 0; i < 4; ++i)
        if (!ParseNextNumber(&cursor, &box[i])) return 0;  // the numbers read so far stay
      (content ? page->ContentBoxPresent : page->BleedBoxPresent) = 1;
      return 1;
    }
    default: return 1;
  }
}

int EndFixedPage(ConversionContext* ctx) {
  FixedPageObject* page = CurrentFixedPage(ctx);
  if (!page || IsReplayBase(ctx)) return 0;
  if (!ReleaseResources(&page->Resources, ctx)) return 0;
  if (!ctx->Operations.PopElement(FIXEDPAGE_TYPE, nullptr, ctx)) return 0;
  ctx->Operations.FlushDisplayList(ctx);
  ctx->PageEndCallback(ctx->HostHandle, nullptr, 0, nullptr, 0);
  return 1;
}

// ---------------------------------------------------------------------------
// Canvas.

// Writes the Canvas's 108 record once. A record that cannot be reserved
// fails the handler: a group end without its begin would unbalance the page.
static int OpenCanvasGroup(CanvasObject* canvas, ConversionContext* ctx) {
  if (canvas->GroupOpen) return 1;
  if (!WriteBeginGroupRecord(DL_BEGIN_GROUP, ctx)) return 0;
  canvas->GroupOpen = 1;
  return 1;
}

int StartCanvas(ConversionContext* ctx) { return ctx->Operations.PushElement(CANVAS_TYPE, ctx); }

int ReadCanvasAttribute(uint16_t attribute, const char* value, ConversionContext* ctx) {
  CanvasObject* canvas = CurrentCanvas(ctx);
  if (!canvas) return 0;
  switch (attribute) {
    case kAttributeClip: {
      char* copy = CopyAttributeText(value, ctx);
      if (!copy) return 0;
      if (!canvas->Operations->SetCanvasClipText(canvas, copy)) {
        HostFreeBlock(copy, ctx);
        return 0;
      }
      return 1;
    }
    case kAttributeOpacity: {
      const char* cursor = value;
      float v;
      if (!ParseNextNumber(&cursor, &v)) return 0;
      if (!canvas->Operations->MultiplyCanvasOpacity(canvas, v)) return 0;
      if (v == 1.0f) return 1;
      return OpenCanvasGroup(canvas, ctx);
    }
    case kAttributeOpacityMask: {
      if (value[0] != '{') return 0;
      // The replayed brush fills the OpacityMask.
      if (!ResolveUnexamined(value, ctx)) return 0;
      if (IsBrushTranslucent(&canvas->Data->OpacityMask)) return OpenCanvasGroup(canvas, ctx);
      return 1;
    }
    case kAttributeRenderTransform: {
      if (value[0] == '{') {
        float* target = nullptr;
        canvas->Operations->GetElementRenderTransformAddress(canvas, &target);
        return ResolveIntoMatrixTarget(value, target, ctx);
      }
      AffineMatrix inherited, m, product;
      canvas->Operations->GetElementRenderTransform(canvas, &inherited);
      if (!ReadMatrix(value, &m)) return 0;
      MultiplyMatrix(&m, &inherited, &product);
      return canvas->Operations->SetCanvasRenderTransform(canvas, &product);
    }
    default: return 1;
  }
}

static int IsSingular(const AffineMatrix& m) { return m.m11 * m.m22 - m.m21 * m.m12 == 0.0f; }

int EndCanvas(ConversionContext* ctx) {
  CanvasObject* canvas = CurrentCanvas(ctx);
  if (!canvas || IsReplayBase(ctx)) return 0;
  CanvasElementData* d = canvas->Data;
  float bounds[4];
  std::memcpy(bounds, canvas->ChildBounds, sizeof bounds);
  AffineMatrix r = d->RenderTransform;
  BrushRecord* mask = &d->OpacityMask;
  if (canvas->GroupOpen) {
    int closed;
    if (IsSingular(r) || !IsBrushTransformInvertible(mask)) {
      closed = EmitEndGroupOpacity(1.0f, &r, nullptr, ctx);
    } else {
      const float o = d->Opacity;
      switch (mask->Kind) {
        case BRUSH_NONE: closed = EmitEndGroupOpacity(o, &r, nullptr, ctx); break;
        case BRUSH_SOLID:
          closed = EmitEndGroupOpacity(GetSolidBrushAlpha(mask) * o, &r, nullptr, ctx);
          break;
        case BRUSH_IMAGE:
        case BRUSH_VISUAL: closed = CloseGroupWithMask(mask->Kind, o, &r, nullptr, ctx); break;
        case BRUSH_LINEAR_GRADIENT:
        case BRUSH_RADIAL_GRADIENT:
          closed = CloseGroupWithMask(mask->Kind, o, &r, bounds, ctx);
          break;
        default: return 0;
      }
    }
    // An end record that cannot be written fails the Canvas: a page with a
    // group left open must never reach the host.
    if (!closed) return 0;
    canvas->GroupOpen = 0;
  }
  if (!ReleaseResources(&canvas->Resources, ctx)) return 0;
  return ctx->Operations.PopElement(CANVAS_TYPE, nullptr, ctx);
}

int StartCanvasClip(ConversionContext* ctx) {
  CanvasObject* canvas = CurrentCanvas(ctx);
  if (!canvas) return 0;
  return canvas->Data->ClipText == nullptr;
}

int EndCanvasOpacityMask(ConversionContext* ctx) {
  CanvasObject* canvas = CurrentCanvas(ctx);
  if (!canvas) return 0;
  if (IsBrushTranslucent(&canvas->Data->OpacityMask)) return OpenCanvasGroup(canvas, ctx);
  return 1;
}

int StartCanvasRenderTransform(ConversionContext* ctx) {
  CanvasObject* canvas = CurrentCanvas(ctx);
  if (!canvas) return 0;
  return canvas->Operations->GetElementRenderTransformAddress(canvas, &ctx->MatrixTarget);
}

// ---------------------------------------------------------------------------
// Resources.

int StartResourcesProperty(ConversionContext* ctx) {
  ResourceDictionary* dictionary = CreateResourceDictionary(ctx);
  if (!dictionary) return 0;
  ResourceDictionary** slot = ElementResourceSlot(ctx->TopNode);
  if (!slot || ctx->ElementStackDepth == 0) {
    DestroyResourceDictionary(dictionary, ctx);
    return 0;
  }
  // A second Resources property replaces the first, which is released
  // (unless a replay is reading it).
  if (!ReleaseResources(slot, ctx)) {
    DestroyResourceDictionary(dictionary, ctx);
    return 0;
  }
  *slot = dictionary;
  return 1;
}

ResourceDictionary* CurrentResourceDictionary(ConversionContext* ctx) {
  if (ctx->ElementStackDepth == 0 || !ctx->TopNode) return nullptr;
  if (ctx->CurrentElementType != FIXEDPAGE_TYPE && ctx->CurrentElementType != CANVAS_TYPE)
    return nullptr;
  ResourceDictionary** slot = ElementResourceSlot(ctx->TopNode);
  return slot ? *slot : nullptr;
}

int StartResourceDictionary(ConversionContext* ctx) {
  // Modes 0-4 always install.
  (void)SetDispatchMode(ctx->NamespacePrefixCount == 0 ? DISPATCH_RECORD_RESOURCE
                                                 : DISPATCH_PREFIXED_RECORD_RESOURCE,
                  ctx);
  return 1;
}

int EndResourceDictionary(ConversionContext* ctx) {
  (void)SetDispatchMode(ctx->NamespacePrefixCount == 0 ? DISPATCH_NORMAL : DISPATCH_PREFIXED, ctx);
  return 1;
}

// ---------------------------------------------------------------------------
// MatrixTransform and the shared property starts.

int ReadMatrixTransformAttribute(uint16_t attribute, const char* value, ConversionContext* ctx) {
  if (attribute != kAttributeMatrix) return 1;
  if (!ctx->MatrixTarget) return 0;
  AffineMatrix m, target, product;
  if (!ReadMatrix(value, &m)) return 0;
  std::memcpy(&target, ctx->MatrixTarget, sizeof target);
  MultiplyMatrix(&m, &target, &product);
  std::memcpy(ctx->MatrixTarget, &product, sizeof product);
  return 1;
}

int StartRenderTransformProperty(ConversionContext* ctx) {
  if (PathObject* path = CurrentPath(ctx))
    return path->Operations->GetPathRenderTransformAddress(path, &ctx->MatrixTarget);
  if (GlyphsObject* glyphs = CurrentGlyphs(ctx))
    return glyphs->Operations->GetElementRenderTransformAddress(glyphs, &ctx->MatrixTarget);
  return 0;
}

int StartGlyphsClip(ConversionContext* ctx) {
  GlyphsObject* glyphs = CurrentGlyphs(ctx);
  if (!glyphs) return 0;
  return glyphs->Data->ClipText == nullptr;
}

int StartFillProperty(ConversionContext* ctx) {
  if (PathObject* path = CurrentPath(ctx)) {
    path->Brushes.BrushSelector = BRUSH_SELECT_FILL;
    return 1;
  }
  if (GlyphsObject* glyphs = CurrentGlyphs(ctx)) {
    glyphs->Brushes.BrushSelector = BRUSH_SELECT_FILL;
    return 1;
  }
  return 0;
}

int AcceptElement(ConversionContext*) { return 1; }
int AcceptElementAttribute(uint16_t, const char*, ConversionContext*) { return 1; }
