// The built-in FontEngineTable: the adaptors between the glyph run and the
// TrueType and CFF engines. A TrueType run owns one ScalerClientRecord (host
// memory, zero-filled): the engine tables are refilled, memory areas 0-2
// allocated, the font opened under the run's matrix; each glyph is loaded,
// grid-fitted, measured and rendered; the areas and the record are released
// at the end. A CFF glyph is rendered by RenderCffGlyph, its font record
// built for every glyph. While an engine is not in the tree its entries draw
// nothing: no character maps, a TrueType font does not open (the run ends
// with nothing drawn), a CFF glyph is not drawn.
#include "text/text.h"

#if __has_include("fonts/cff/cff.h")
#include "fonts/cff/cff.h"
#define XPS2SPDL_CFF_ENGINE 1
#endif
#if __has_include("fonts/truetype/truetype.h")
#include "fonts/truetype/truetype.h"
#define XPS2SPDL_TRUETYPE_ENGINE 1
#endif

namespace {

#if XPS2SPDL_TRUETYPE_ENGINE

void ReleaseClient(ScalerClientRecord* client, ConversionContext* ctx) {
  FreeScalerMemory(client);
  HostFreeBlock(client, ctx);
}

int OpenTrueType(const uint8_t* font, uint32_t length, const int32_t m[6], void** run,
                 ConversionContext* ctx) {
  *run = nullptr;
  auto* client = static_cast<ScalerClientRecord*>(HostAllocateZeroed(sizeof(ScalerClientRecord), ctx));
  if (!client) return -1;
  client->LocationMode = 2;  // glyph locations from 'loca'
  client->AreaMemory = ctx;
  client->BitmapMemory = ctx;
  InitFontEngineTables();
  client->Output.MemorySizes[AREA_STATE] = ScalerStateSize();
  client->Output.MemorySizes[AREA_UNUSED] = 0;
  client->Output.MemorySizes[AREA_POINT_BATCH] = kPointBatchBytes;
  if (AllocateScalerMemory(client, 0, &client->Input, &client->Output) != 0 ||
      SetupTrueTypeFont(client, font, length, m[0], m[1], m[2], m[3], m[4], m[5]) < 0) {
    ReleaseClient(client, ctx);
    return -1;
  }
  *run = client;
  return 0;
}

int RenderTrueType(void* run, uint16_t glyph, EngineGlyph* out, ConversionContext*) {
  auto* client = static_cast<ScalerClientRecord*>(run);
  client->GlyphIndex = glyph;
  if (LoadTrueTypeGlyph(client, glyph) < 0) return -1;
  if (GridFitAndSizeBitmap(&client->Input, &client->Output) != 0) return -1;
  const ScalerOutputRecord& o = client->Output;
  out->AdvanceX = o.LinearAdvanceX / 1024;  // 16.16 -> 26.6, toward zero
  out->AdvanceY = o.LinearAdvanceY / 1024;
  out->BitmapBytes = o.MemorySizes[AREA_BITMAP] + 8;
  out->Inked = o.YMax != o.YMin;
  int32_t bounds[4];
  uint32_t advance = 0;
  GetTrueTypeGlyphBounds(client, bounds, &advance, &out->UnitsPerEm);
  GlyphBitmap* bitmap = nullptr;
  if (RenderTrueTypeGlyph(client, &bitmap) >= 0) out->Bitmap = bitmap;
  return 0;
}

void CloseTrueType(void* run, ConversionContext* ctx) {
  if (run) ReleaseClient(static_cast<ScalerClientRecord*>(run), ctx);
}

int MapCharacter(const uint8_t* font, uint32_t length, uint16_t code, uint16_t* glyph) {
  return MapCharacterToGlyph(font, length, code, glyph);
}

#else

int MapCharacter(const uint8_t*, uint32_t, uint16_t, uint16_t*) { return -1; }

int OpenTrueType(const uint8_t*, uint32_t, const int32_t*, void** run, ConversionContext*) {
  *run = nullptr;
  return -1;
}

int RenderTrueType(void*, uint16_t, EngineGlyph*, ConversionContext*) { return -1; }

void CloseTrueType(void*, ConversionContext*) {}

#endif

#if XPS2SPDL_CFF_ENGINE

int RenderCff(const uint8_t* cff, uint32_t length, uint16_t glyph, uint16_t from_indices,
              const float* k, int16_t em, EngineGlyph* out, ConversionContext* ctx) {
  int32_t origin[2] = {0, 0};
  GlyphBitmap* bitmap = nullptr;
  const int drawn = RenderCffGlyph(cff, glyph, from_indices, ctx, length, k, em, &bitmap,
                                   &out->AdvanceX, &out->AdvanceY, origin);
  out->OriginX = origin[0];
  out->OriginY = origin[1];
  if (drawn == 1) out->Bitmap = bitmap;
  return drawn == 1;
}

#else

int RenderCff(const uint8_t*, uint32_t, uint16_t, uint16_t, const float*, int16_t, EngineGlyph*,
              ConversionContext*) {
  return 0;
}

#endif

}  // namespace

const FontEngineTable kBuiltinFontEngines = {
    MapCharacter, OpenTrueType, RenderTrueType, CloseTrueType, RenderCff,
};
