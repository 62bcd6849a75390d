// The built-in FontEngineTable: the adaptors between the glyph run and the
// TrueType and CFF engines. Until the engines are in place every entry draws
// nothing: no character maps, a TrueType font does not open (its run ends
// with nothing drawn) and a CFF glyph is not drawn.
#include "text/text.h"

namespace {

int NoCharacterMap(const uint8_t*, uint32_t, uint16_t, uint16_t*) { return -1; }

int NoTrueTypeRun(const uint8_t*, uint32_t, const int32_t*, void** run, ConversionContext*) {
  *run = nullptr;
  return -1;
}

int NoTrueTypeGlyph(void*, uint16_t, EngineGlyph*, ConversionContext*) { return -1; }

void CloseNoTrueTypeRun(void*, ConversionContext*) {}

int NoCffGlyph(const uint8_t*, uint32_t, uint16_t, uint16_t, const float*, int16_t, EngineGlyph*,
               ConversionContext*) {
  return 0;
}

}  // namespace

const FontEngineTable kBuiltinFontEngines = {
    NoCharacterMap, NoTrueTypeRun, NoTrueTypeGlyph, CloseNoTrueTypeRun, NoCffGlyph,
};
