// Which brush the current element hands out: the element object on top of
// the stack begins with an ElementBrushHead.
#include "brush/brush.h"

// Looks up the current element anew on each call and picks one of its brushes; for a path or
// Glyphs the pick follows the selector SelectElementBrush stored in the element, so selection must
// come before painting.
static ElementBrushHead* CurrentBrushHead(ConversionContext* ctx) {
  if (!ctx || !ctx->Operations.GetCurrentElementObject) return nullptr;
  uint32_t type = ctx->CurrentElementType;
  // The cast below is valid only for element objects that begin with an ElementBrushHead.
  if (type != CANVAS_TYPE && type != PATH_TYPE && type != GLYPHS_TYPE) return nullptr;
  return static_cast<ElementBrushHead*>(ctx->Operations.GetCurrentElementObject(ctx));
}

BrushRecord* GetCurrentBrushRecord(ConversionContext* ctx) {
  ElementBrushHead* head = CurrentBrushHead(ctx);
  if (!head) return nullptr;
  // A canvas ignores BrushSelector, which is why SelectableBrushHead turns canvases away.
  if (ctx->CurrentElementType == CANVAS_TYPE) return head->OpacityMask;
  switch (head->BrushSelector) {
    case BRUSH_SELECT_FILL: return head->Fill;
    case BRUSH_SELECT_OPACITY_MASK: return head->OpacityMask;
    case BRUSH_SELECT_STROKE: return head->Stroke;
    default: return nullptr;
  }
}

ElementBrushHead* SelectableBrushHead(ConversionContext* ctx) {
  if (!ctx || !ctx->Operations.GetCurrentElementObject) return nullptr;
  if (ctx->CurrentElementType != PATH_TYPE && ctx->CurrentElementType != GLYPHS_TYPE) return nullptr;
  return static_cast<ElementBrushHead*>(ctx->Operations.GetCurrentElementObject(ctx));
}

int SelectElementBrush(uint32_t selector, ConversionContext* ctx) {
  ElementBrushHead* head = SelectableBrushHead(ctx);
  if (!head) return 0;
  // Stored unchecked: an unknown selector still returns 1 here, and GetCurrentBrushRecord then
  // gives null.
  head->BrushSelector = selector;
  return 1;
}

int IsCurrentBrushTranslucent(ConversionContext* ctx) {
  return IsBrushTranslucent(GetCurrentBrushRecord(ctx));
}
