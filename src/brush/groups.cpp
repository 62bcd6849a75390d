// Transparency-group records (108 begin, 109 begin replace, 110 end with a
// constant alpha), the brush tests that let elements avoid groups, and the
// closing of a group by an opacity mask.
#include "brush/brush.h"
#include "displaylist/displaylist.h"

uint16_t OpacityToAlpha(float opacity) { return SaturateAlphaByte(opacity * 255.0f); }

int WriteBeginGroupRecord(uint32_t opcode, ConversionContext* ctx) {
  return WriteDisplayListRecord(opcode, nullptr, 0, ctx);
}

int WriteEndGroupRecord(uint16_t alpha, ConversionContext* ctx) {
  // u16 alpha and two padding bytes, zeroed (the store's chunks are not).
  uint8_t* p = static_cast<uint8_t*>(BeginDisplayListRecord(4, ctx));
  if (!p) return 0;
  p[0] = static_cast<uint8_t>(alpha & 0xFF);
  p[1] = static_cast<uint8_t>(alpha >> 8);
  p[2] = 0;
  p[3] = 0;
  return FinishDisplayListRecord(DL_END_GROUP_OPACITY, ctx);
}

int EmitBeginGroup(float* opacity, ConversionContext* ctx) {
  if (!WriteBeginGroupRecord(DL_BEGIN_GROUP, ctx)) return 0;
  *opacity = 1.0f;
  return 1;
}

int EmitBeginReplaceGroup(float* opacity, ConversionContext* ctx) {
  if (!WriteBeginGroupRecord(DL_BEGIN_REPLACE_GROUP, ctx)) return 0;
  *opacity = 1.0f;
  return 1;
}

int EmitEndGroupOpacity(float opacity, const AffineMatrix*, float*, ConversionContext* ctx) {
  return WriteEndGroupRecord(OpacityToAlpha(opacity), ctx);
}

int EmitEndGroupOpaque(float, const AffineMatrix*, float*, ConversionContext* ctx) {
  return WriteEndGroupRecord(255, ctx);
}

float GetSolidBrushAlpha(const BrushRecord* brush) {
  if (!brush) return 0.0f;
  const float opacity = brush->Opacity;
  switch (brush->ColorKind) {
    case COLOR_SRGB:
    case COLOR_SCRGB: return opacity;
    case COLOR_SRGB_ALPHA: return static_cast<float>(brush->Channels.Bytes[3]) / 255.0f * opacity;
    default: {
      const int slot = ColorAlphaSlot(brush->ColorKind);
      return slot < 0 ? 0.0f : opacity * brush->Channels.Slots[slot];
    }
  }
}

inline constexpr uint32_t kImagePixelFormatOffset = 17;

int IsBrushTranslucent(const BrushRecord* brush) {
  if (!brush) return 0;
  switch (brush->Kind) {
    case BRUSH_SOLID: {
      if (brush->Opacity != 1.0f) return 1;
      if (brush->ColorKind == COLOR_SRGB_ALPHA) return brush->Channels.Bytes[3] != 255;
      const int slot = ColorAlphaSlot(brush->ColorKind);
      if (slot < 0) return 0;
      return !(brush->Channels.Slots[slot] == 1.0f);  // NaN counts as not 1
    }
    case BRUSH_IMAGE: {
      if (brush->Opacity != 1.0f) return 1;
      if (!brush->Source) return 0;
      const uint8_t format = static_cast<const uint8_t*>(brush->Source)[kImagePixelFormatOffset];
      return format == 8 || format == 9 || format == 10;
    }
    case BRUSH_LINEAR_GRADIENT:
    case BRUSH_RADIAL_GRADIENT:
      // A gradient's Opacity counts too: a mask of Opacity 0.5 with opaque
      // stops would otherwise be dropped, and such a stroke get no group.
      return brush->Opacity != 1.0f || brush->HasTransparency != 0;
    case BRUSH_VISUAL: return 1;
    default: return 0;
  }
}

int FoldOpacityMask(float* opacity, BrushRecord* mask, ConversionContext* ctx) {
  if (!mask) return 1;
  // No mask (most elements) and nothing held: nothing to fold or drop.
  if (mask->Kind == BRUSH_NONE && !mask->Stops && !mask->Source && !mask->Profile &&
      !mask->VisualText)
    return 1;
  const int translucent = IsBrushTranslucent(mask);
  if (translucent && mask->Kind == BRUSH_SOLID) {
    *opacity *= GetSolidBrushAlpha(mask);
    mask->Kind = BRUSH_NONE;
  } else if (!translucent) {
    // The mask would change nothing: drop it with what it holds.
    ReleaseBrushBuffers(mask, ctx);
    mask->Kind = BRUSH_NONE;
  }
  return 1;
}

// Mask painters by mask kind.

const MaskPainterFn kOpacityMaskPainters[BRUSH_KIND_COUNT] = {
    nullptr,
    nullptr,
    PaintImageBrushMask,
    PaintLinearGradientMask,
    PaintRadialGradientMask,
    PaintVisualBrushMask,
};

int CloseGroupWithMask(uint32_t kind, float opacity, const AffineMatrix* transform, float* box,
                       ConversionContext* ctx) {
  MaskPainterFn painter = kind < BRUSH_KIND_COUNT ? kOpacityMaskPainters[kind] : nullptr;
  const uint32_t failures = ctx->AllocationFailures;
  if (painter && painter(opacity, transform, box, ctx)) return 1;
  // A mask lost to a failed allocation fails the element.
  if (ctx->AllocationFailures != failures) return 0;
  // A painter that wrote no end record leaves its group open; close it so
  // that the page's groups stay balanced. A painter that can prove the mask
  // covers nothing writes alpha 0 itself and succeeds.
  return EmitEndGroupOpacity(opacity, transform, box, ctx);
}
