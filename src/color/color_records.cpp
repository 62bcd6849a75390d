// Colour records (opcode 10): the solid-brush painter, single colours of the
// gradient painters, and the alpha-only colour before brush records. Gray
// devices (colour mode 1) get gray paints, every other mode RGB paints.
#include <cstring>

#include "brush/brush.h"
#include "color/color.h"
#include "displaylist/displaylist.h"

namespace {

uint32_t RecordFormat(uint32_t kind, float o, const ConversionContext* ctx) {
  const bool opaque = (kind == COLOR_SRGB || kind == COLOR_SCRGB) && o == 1.0f;
  if (ctx->ColorMode == 1) return opaque ? OUT_GRAY : OUT_GRAY_ALPHA;
  return opaque ? OUT_RGB : OUT_RGBA;
}

// Writes {code, values..., 0} as u16 words, padded with zeros to a multiple
// of 4 bytes.
int WriteColorRecord(uint16_t code, const uint8_t* values, uint32_t count,
                     ConversionContext* ctx) {
  uint16_t words[8] = {};
  words[0] = code;
  for (uint32_t i = 0; i < count; ++i) words[1 + i] = values[i];
  uint32_t bytes = (2 + count) * 2;
  bytes = (bytes + 3) & ~3u;
  return WriteDisplayListRecord(DL_COLOR, words, bytes, ctx);
}

// Converts `area` of (kind, profile) to the record format for opacity o and
// writes the record. 0 when the pair cannot be converted, colour matching
// fails, or the record cannot be written.
int ConvertAndRecord(uint32_t kind, ColorChannels* area, const char* profile_uri, float o,
                     ConversionContext* ctx) {
  const uint32_t format = RecordFormat(kind, o, ctx);
  ColorConverter* cv = CreateColorConverter(SAMPLE_FLOAT, ctx);
  if (!cv) return 0;
  // An unsupported pair would leave the input's float bits as colour bytes.
  if (!cv->Select(profile_uri, kind, format, cv) || !cv->Open(cv, ctx)) {
    cv->Destroy(cv, ctx);
    return 0;
  }
  const int converted = cv->Convert(area, cv);
  cv->Destroy(cv, ctx);  // closes colour matching first when it is open
  if (!converted) return 0;

  uint8_t* b = area->Bytes;
  switch (format) {
    case OUT_RGB: return WriteColorRecord(COLOR_CODE_RGB, b, 3, ctx);
    case OUT_GRAY: return WriteColorRecord(COLOR_CODE_GRAY, b, 1, ctx);
    case OUT_RGBA:
      b[3] = SaturateAlphaByte(static_cast<float>(b[3]) * o);
      return WriteColorRecord(COLOR_CODE_RGBA, b, 4, ctx);
    default:  // OUT_GRAY_ALPHA
      b[1] = SaturateAlphaByte(static_cast<float>(b[1]) * o);
      return WriteColorRecord(COLOR_CODE_GRAY_ALPHA, b, 2, ctx);
  }
}

}  // namespace

int PaintSolidBrushRecord(const BrushRecord* brush, float opacity, ConversionContext* ctx) {
  uint32_t kind = 0;
  ColorChannels area;
  if (!GetSolidBrushColor(brush, &kind, &area)) return 0;
  const float o = GetBrushOpacity(brush) * opacity;
  return ConvertAndRecord(kind, &area, brush->ProfileUri, o, ctx);
}

int PaintSolidColorBrush(float opacity, const AffineMatrix*, const float*, ConversionContext* ctx) {
  return PaintSolidBrushRecord(GetCurrentBrushRecord(ctx), opacity, ctx);
}

int EmitColorRecord(float opacity, GradientStop* color, ConversionContext* ctx) {
  if (!color) return 0;
  const float o = GetBrushOpacity(GetCurrentBrushRecord(ctx)) * opacity;
  return ConvertAndRecord(color->ColorKind, &color->Channels, color->ProfileUri, o, ctx);
}

int EmitAlphaOnlyColor(float opacity, ConversionContext* ctx) {
  const uint8_t values[4] = {0, 0, 0, SaturateAlphaByte(opacity * 255.0f)};
  return WriteColorRecord(COLOR_CODE_RGBA, values, 4, ctx);
}
