// The Glyphs start and attribute handlers: every attribute the glyph run
// needs is stored into the GlyphsObject under its set-once rule; attributes
// the run does not use are accepted and ignored. Also GetMatrixAverageScale.
#include <cmath>
#include <cstring>

#include "brush/brush.h"
#include "color/color.h"
#include "geometry/geometry.h"
#include "markup/markup.h"
#include "model/model.h"
#include "text/text.h"

namespace {

// One attribute spelling and the number passed to the setter when a value starts with it.
struct Keyword {
  const char* text;
  uint32_t value;
};

// Tested in this order; each matches a value that begins with it.
constexpr Keyword kStyleSimulations[] = {
    {"None", 1},
    {"ItalicSimulation", 3},
    {"BoldSimulation", 2},
    {"BoldItalicSimulation", 4},
};

// Highest level accepted: 61 passes, 62 makes the attribute fail.
constexpr int32_t kMaxBidiLevel = 61;

// Compares only the length of word, so trailing text is ignored and "trueish" counts as "true". A
// value shorter than word mismatches at its terminator. Case matters.
bool BeginsWith(const char* value, const char* word) {
  return std::strncmp(value, word, std::strlen(word)) == 0;
}

// Scans with a cursor of its own, so the caller's pointer stays put and text after the first
// number is ignored: "12,5" gives 12.
int ReadOneNumber(const char* value, float* out) {
  const char* cursor = value;
  return ParseNextNumber(&cursor, out);
}

// The element's copy of a NUL-terminated UTF-16 text; the host's text may
// be unaligned, so it is read byte-wise.
uint16_t* CopyWideText(GlyphsObject* o, const char* value, ConversionContext* ctx) {
  // Counts 16-bit units, not bytes, and leaves out the terminator. For "AB" n ends at 2: three
  // units are requested, four bytes are copied and copy[2] receives the zero.
  uint64_t n = 0;
  for (;; ++n) {
    uint16_t unit;
    std::memcpy(&unit, value + 2 * n, 2);
    if (unit == 0) break;
  }
  auto* copy = static_cast<uint16_t*>(AllocateGlyphsScratch(o, n + 1, 2, ctx));
  if (!copy) return nullptr;
  std::memcpy(copy, value, 2 * n);
  copy[n] = 0;
  return copy;
}

// Resolves a reference with the MatrixTarget on the Glyphs RenderTransform.
int ResolveIntoRenderTransform(GlyphsObject* o, const char* value, ConversionContext* ctx) {
  float* target = nullptr;
  if (!o->Operations->GetElementRenderTransformAddress(o, &target) || !target) return 0;
  ctx->MatrixTarget = target;
  const int ok = ResolveUnexamined(value, ctx);
  // Cleared whether or not the reference resolved, so the target is set only during this one call
  // and no later reference can write into this element's matrix.
  ctx->MatrixTarget = nullptr;
  return ok;
}

}  // namespace

// Takes no account of the translation. With m11 = 3, m12 = 4, m21 = 0 and m22 = 2 the lengths are
// 5 and 2, and the result is 3.5.
float GetMatrixAverageScale(const AffineMatrix* m) {
  auto length = [](float a, float b) -> float {
    // With one component zero the length is the other's magnitude, returned exactly, without
    // squaring or a root.
    if (a == 0.0f) return std::fabs(b);
    if (b == 0.0f) return std::fabs(a);
    return static_cast<float>(std::sqrt(static_cast<double>(a * a + b * b)));
  };
  return (length(m->m11, m->m12) + length(m->m21, m->m22)) * 0.5f;
}

int StartGlyphs(ConversionContext* ctx) { return ctx->Operations.PushElement(GLYPHS_TYPE, ctx); }

// Returns 1 for a value stored or ignored, 0 for one refused. Fill, OpacityMask and
// RenderTransform pass a value that starts with '{' to ResolveUnexamined; other values are
// converted here and go to the element's setters.
int ReadGlyphsAttribute(uint16_t id, const char* value, ConversionContext* ctx) {
  GlyphsObject* o = CurrentGlyphs(ctx);
  if (!o || !value) return 0;
  const GlyphsOperations* ops = o->Operations;
  float number;
  switch (id) {
    case kAttributeBidiLevel: {
      if (!ReadOneNumber(value, &number)) return 0;
      const int32_t level = TruncToInt32(number);
      if (level > kMaxBidiLevel) return 0;
      // Odd levels are stored as 1 and even ones as 2: level 0 gives 2, level 61 gives 1.
      ops->SetGlyphsBidiLevel(o, (level & 1) ? 1u : 2u);
      return 1;
    }
    case kAttributeClip: {
      char* copy = CopyAttributeText(value, ctx);
      if (!copy) return 0;
      if (!ops->SetGlyphsClipText(o, copy)) {
        // A refused copy still belongs to this handler. It is released as a host block, unlike the
        // UnicodeString copy, which goes back through FreeGlyphsScratch.
        HostFreeBlock(copy, ctx);
        return 0;
      }
      return 1;
    }
    case kAttributeFill: {
      // The Glyphs is current: its head is the current brush head.
      o->Brushes.BrushSelector = BRUSH_SELECT_FILL;
      if (value[0] == '{') return ResolveUnexamined(value, ctx);
      BrushRecord* brush = o->Brushes.Fill;
      // The record becomes a solid brush before the colour is parsed into it, so a bad colour
      // returns 0 with the brush already initialised.
      if (!InitBrush(brush, BRUSH_SOLID, ctx)) return 0;
      return ParseColorAttribute(brush, value, ctx);
    }
    case kAttributeFontRenderingEmSize:
      if (!ReadOneNumber(value, &number)) return 0;
      return ops->SetGlyphsFontRenderingEmSize(o, number);
    case kAttributeFontUri:
      return ops->SetGlyphsFontUri(o, value);
    case kAttributeIndices: {
      const uint64_t bytes = std::strlen(value) + 1;
      auto* copy = static_cast<char*>(AllocateGlyphsScratch(o, bytes, 1, ctx));
      if (!copy) return 0;
      std::memcpy(copy, value, bytes);
      return ops->SetGlyphsIndices(o, copy, ctx);
    }
    case kAttributeIsSideways:
      if (BeginsWith(value, "true")) return ops->SetGlyphsIsSideways(o, 1);
      if (BeginsWith(value, "false")) return ops->SetGlyphsIsSideways(o, 0);
      return 0;
    case kAttributeOpacity:
      if (!ReadOneNumber(value, &number)) return 0;
      return ops->MultiplyGlyphsOpacity(o, number);
    case kAttributeOpacityMask:
      // A mask can only be given as a reference; other text is refused before the selector is
      // changed.
      if (value[0] != '{') return 0;
      o->Brushes.BrushSelector = BRUSH_SELECT_OPACITY_MASK;
      return ResolveUnexamined(value, ctx);
    case kAttributeOriginX:
    case kAttributeOriginY:
      if (!ReadOneNumber(value, &number)) return 0;
      return id == kAttributeOriginX ? ops->SetGlyphsOriginX(o, number)
                                     : ops->SetGlyphsOriginY(o, number);
    case kAttributeRenderTransform: {
      if (value[0] == '{') return ResolveIntoRenderTransform(o, value, ctx);
      AffineMatrix inherited, m, product;
      ops->GetElementRenderTransform(o, &inherited);
      // Fills m11 and the five floats after it as one array, so AffineMatrix must keep its six
      // floats adjacent and in markup order.
      if (!ReadNumbers(value, &m.m11, 6)) return 0;
      MultiplyMatrix(&m, &inherited, &product);
      return ops->SetGlyphsRenderTransform(o, &product);
    }
    case kAttributeStyleSimulations:
      // No keyword is a prefix of another: "BoldItalicSimulation" fails against "BoldSimulation"
      // at its fifth character and goes on to 4. A new keyword that begins with an existing one
      // would have to stand before it.
      for (const Keyword& k : kStyleSimulations)
        if (BeginsWith(value, k.text)) return ops->SetGlyphsStyleSimulations(o, k.value);
      return 0;
    case kAttributeUnicodeString: {
      uint16_t* copy = CopyWideText(o, value, ctx);
      if (!copy) return 0;
      if (!ops->SetGlyphsUnicodeString(o, copy)) {
        FreeGlyphsScratch(o, copy, ctx);
        return 0;
      }
      return 1;
    }
    default:
      return 1;
  }
}
