// Test-side helpers for the TrueType engine: a scaler driven the way the glyph
// run drives it, on the fake host's allocator or another context.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fake_host.h"
#include "font_files.h"
#include "fonts/truetype/truetype.h"

namespace tttest {

using testhost::ExtractCollectionFace;
using testhost::ReadFontFile;

// Takes a font from raw bytes to bitmaps that outlive the engine's own memory. A ScalerRun is
// built on a context, set up once for a size, and then asked for glyphs; each Render copies its
// result into a RenderedGlyph. Setup must return 0 before Render is called.
struct RenderedGlyph {
  int32_t load = 0, size = 0, render = 0;
  int16_t top = 0, rows = 0, left = 0, width = 0;
  std::vector<uint32_t> words;  // rows x ((width + 31) >> 5)
  int32_t advanceX = 0, advanceY = 0;  // 16.16
  int32_t scanDecision = -1;
  // There is no range check, so x and y must lie inside the bitmap. Pixels run from the high bit:
  // at width 40 a row has 2 words, and x = 33 is word 1, shifted by 30.
  bool Pixel(int x, int y) const {
    const int w = (width + 31) >> 5;
    return (words[static_cast<size_t>(y) * w + (x >> 5)] >> (31 - (x & 31))) & 1;
  }
};

// One glyph run's scaler on the fake host's allocator.
class ScalerRun {
 public:
  explicit ScalerRun(ConversionContext* ctx) {
    client_ = {};
    client_.LocationMode = 2;
    client_.AreaMemory = ctx;
    client_.BitmapMemory = ctx;
    ctx_ = ctx;
  }
  ~ScalerRun() { FreeScalerMemory(&client_); }
  // The destructor frees the client's memory, so a copy would free it twice.
  ScalerRun(const ScalerRun&) = delete;
  ScalerRun& operator=(const ScalerRun&) = delete;

  int32_t Setup(const std::vector<uint8_t>& font, int32_t c1, int32_t c2, int32_t c3, int32_t c4) {
    InitFontEngineTables();
    // The sizes must be in place before AllocateScalerMemory reads them.
    client_.Output.MemorySizes[AREA_STATE] = ScalerStateSize();
    client_.Output.MemorySizes[AREA_UNUSED] = 0;
    client_.Output.MemorySizes[AREA_POINT_BATCH] = kPointBatchBytes;
    if (AllocateScalerMemory(&client_, 0, &client_.Input, &client_.Output)) return -1;
    return SetupTrueTypeFont(&client_, font.data(), static_cast<uint32_t>(font.size()), c1, c2, c3,
                             c4, 0, 0);
  }
  // The size is passed in 26.6, so 12 ppem becomes 768.
  int32_t SetupPpem(const std::vector<uint8_t>& font, int32_t ppem) {
    return Setup(font, ppem * 64, 0, 0, ppem * 64);
  }

  // Stops at the first step that fails and leaves its code in the result, with words still empty.
  RenderedGlyph Render(uint16_t glyph) {
    RenderedGlyph g;
    client_.GlyphIndex = glyph;
    g.load = LoadTrueTypeGlyph(&client_, glyph);
    if (g.load) return g;
    g.size = GridFitAndSizeBitmap(&client_.Input, &client_.Output);
    if (g.size) return g;
    g.advanceX = client_.Output.LinearAdvanceX;
    g.advanceY = client_.Output.LinearAdvanceY;
    g.scanDecision = TrueTypeScanDecision(&client_);
    GlyphBitmap* bitmap = nullptr;
    g.render = RenderTrueTypeGlyph(&client_, &bitmap);
    if (g.render) return g;
    g.top = bitmap->top;
    g.rows = bitmap->rows;
    g.left = bitmap->left;
    g.width = bitmap->width;
    // The words are copied out before the block is freed: 10 rows at width 40 make 20.
    const size_t words = static_cast<size_t>(g.rows) * ((g.width + 31) >> 5);
    g.words.assign(GlyphBitmapWords(bitmap), GlyphBitmapWords(bitmap) + words);
    HostFreeBlock(bitmap, ctx_);
    return g;
  }
  ScalerClientRecord* client() { return &client_; }

 private:
  ScalerClientRecord client_;
  ConversionContext* ctx_;
};

// A failed glyph has no rows and gives an empty string.
inline std::string Ascii(const RenderedGlyph& g) {
  std::string s;
  for (int y = 0; y < g.rows; ++y) {
    for (int x = 0; x < g.width; ++x) s += g.Pixel(x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

}  // namespace tttest
