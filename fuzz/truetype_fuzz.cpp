// sfnt bytes x glyph index x transform for the TrueType engine. The input is
// an 8-byte header (glyph index, four signed matrix bytes, a glyph count)
// followed by the font. Every glyph either renders or fails; the run's areas
// and bitmaps go back to the fake host, whose ledger must balance.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fake_host.h"
#include "fonts/truetype/truetype.h"

namespace {

constexpr size_t kMaxInput = 1 << 21;  // the seed fonts are below 1 MiB

ConversionContext* Context() {
  static testhost::FakeHost host;
  static ConversionContext* ctx = host.Open();
  return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > kMaxInput) return 0;
  ConversionContext* ctx = Context();
  if (!ctx) std::abort();
  const uint64_t blocks = testhost::Ledger().outstanding_blocks;
  const uint16_t glyph = static_cast<uint16_t>(data[0] | data[1] << 8);
  // Up to 127 pixels per em along each entry, in steps of a quarter pixel.
  int32_t c[4];
  for (int i = 0; i < 4; ++i) c[i] = static_cast<int8_t>(data[2 + i]) * 16 * (1 + (data[7] >> 7) * 3);
  const uint32_t glyphs = 1 + (data[6] & 7);
  const uint8_t* font = data + 8;
  const uint32_t length = static_cast<uint32_t>(size - 8);

  ScalerClientRecord client{};
  client.LocationMode = 2;
  client.AreaMemory = client.BitmapMemory = ctx;
  InitFontEngineTables();
  client.Output.MemorySizes[AREA_STATE] = ScalerStateSize();
  client.Output.MemorySizes[AREA_POINT_BATCH] = kPointBatchBytes;
  if (AllocateScalerMemory(&client, 0, &client.Input, &client.Output) == 0 &&
      SetupTrueTypeFont(&client, font, length, c[0], c[1], c[2], c[3], 0, 0) == 0) {
    for (uint32_t i = 0; i < glyphs; ++i) {
      uint16_t g = static_cast<uint16_t>(glyph + i * 37);
      if (i == 1) MapCharacterToGlyph(font, length, static_cast<uint16_t>('a' + glyph), &g);
      client.GlyphIndex = g;
      if (LoadTrueTypeGlyph(&client, g) != 0) continue;
      if (GridFitAndSizeBitmap(&client.Input, &client.Output) != 0) continue;
      int32_t box[4];
      uint32_t advance, em;
      GetTrueTypeGlyphBounds(&client, box, &advance, &em);
      GlyphBitmap* bitmap = nullptr;
      if (RenderTrueTypeGlyph(&client, &bitmap) == 0) {
        const uint32_t words = static_cast<uint32_t>(bitmap->rows) * ((bitmap->width + 31) >> 5);
        uint32_t ink = 0;
        for (uint32_t w = 0; w < words; ++w) ink |= GlyphBitmapWords(bitmap)[w];
        if (bitmap->rows < 0 || bitmap->width < 0) std::abort();
        (void)ink;
        HostFreeBlock(bitmap, ctx);
      }
    }
  }
  FreeScalerMemory(&client);
  if (testhost::Ledger().outstanding_blocks != blocks) std::abort();
  return 0;
}
