// One-bit CFF glyphs per second over the first 3000 glyphs of FreeSans and
// NimbusSans-Regular at 12, 24 and 100 pixels per em, next to FreeType's
// unhinted monochrome rendering (FT_Load_Glyph with FT_LOAD_NO_HINTING, then
// FT_Render_Glyph in FT_RENDER_MODE_MONO, one glyph per call, as its users
// call it). Each iteration renders the glyph list on every side in turn:
// ours with the per-run cache, ours rebuilding the font for every glyph, and
// FreeType. Counters: glyphs per second of each side, and the ratios of
// FreeType's time over ours (above 1 means we are faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <algorithm>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "cff_builder.h"
#include "fake_host.h"
#include "fonts/cff/cff.h"

namespace {

void BM_CffGlyphs(benchmark::State& state, const char* path) {
  int em = int(state.range(0));
  std::vector<uint8_t> font = cffbuild::ReadFileBytes(path);
  std::vector<uint8_t> cff = cffbuild::CffTableOf(font);
  if (cff.empty()) {
    state.SkipWithError("font not installed (scripts/install-deps.sh): n/a");
    return;
  }
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Memory_Face(lib, font.data(), FT_Long(font.size()), 0, &face);
  FT_Set_Char_Size(face, 0, FT_F26Dot6(em * 64.0 * face->units_per_EM / 1000.0 + 0.5), 72, 72);
  int glyphs = std::min<int>(3000, int(face->num_glyphs));
  const float k[6] = {0.064f * float(em), 0, 0, -0.064f * float(em), 0, 0};
  using Clock = std::chrono::steady_clock;
  double cached = 0, rebuilt = 0, freetype = 0;
  uint64_t sink = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    CffRunCache* c = OpenCffRunCache(cff.data(), uint32_t(cff.size()), ctx);
    for (int g = 0; g < glyphs; ++g) {
      GlyphBitmap* bm;
      int32_t ax, ay, o[2];
      if (RenderCffGlyphCached(c, uint16_t(g), 1, ctx, k, &bm, &ax, &ay, o)) {
        sink += uint64_t(bm->rows);
        HostFreeBlock(bm, ctx);
      }
    }
    CloseCffRunCache(c, ctx);
    auto t1 = Clock::now();
    for (int g = 0; g < glyphs; ++g) {
      GlyphBitmap* bm;
      int32_t ax, ay, o[2];
      if (RenderCffGlyph(cff.data(), uint16_t(g), 1, ctx, uint32_t(cff.size()), k, int16_t(em), &bm,
                         &ax, &ay, o)) {
        sink += uint64_t(bm->rows);
        HostFreeBlock(bm, ctx);
      }
    }
    auto t2 = Clock::now();
    for (int g = 0; g < glyphs; ++g) {
      if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
          FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0)
        sink += face->glyph->bitmap.rows;
    }
    auto t3 = Clock::now();
    cached += std::chrono::duration<double>(t1 - t0).count();
    rebuilt += std::chrono::duration<double>(t2 - t1).count();
    freetype += std::chrono::duration<double>(t3 - t2).count();
  }
  benchmark::DoNotOptimize(sink);
  double n = double(glyphs) * double(state.iterations());
  state.counters["cached_per_s"] = n / cached;
  state.counters["rebuilt_per_s"] = n / rebuilt;
  state.counters["freetype_per_s"] = n / freetype;
  state.counters["cached_vs_ft"] = freetype / cached;
  state.counters["rebuilt_vs_ft"] = freetype / rebuilt;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  XPS2SPDLClose(ctx);
}

BENCHMARK_CAPTURE(BM_CffGlyphs, FreeSans, "/usr/share/fonts/opentype/freefont/FreeSans.otf")
    ->Arg(12)->Arg(24)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CffGlyphs, NimbusSans, "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf")
    ->Arg(12)->Arg(24)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
