// The TrueType engine against FreeType (interpreter v35, monochrome) on the
// same fonts and sizes: hinted one-bit glyphs per second over the first 3000
// glyphs (our load, size, render and copy-out against FT_Load_Glyph with
// FT_LOAD_TARGET_MONO and FT_Render_Glyph), and the set-up of one glyph run
// (SetupTrueTypeFont and a first glyph, which runs prep) against opening the
// bytes, sizing and loading a glyph. Both sides allocate with the C heap; the
// two sides of each case are registered next to each other, so they run
// interleaved in one process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include "font_files.h"
#include "fonts/truetype/truetype.h"

namespace {

// These three functions are the allocation hooks placed in the context below. They go straight to
// malloc, free and realloc, so a block obtained through the context can be released with HeapFree
// directly, as OurRun::Glyph does with its bitmap.
void* HeapAllocate(uint32_t size) { return std::malloc(size); }
void HeapFree(void* block) { std::free(block); }
void* HeapReallocate(void* block, uint32_t size) { return std::realloc(block, size); }

// Built once, on the first call, and shared by every OurRun. The braces zero each field that is
// not a hook.
ConversionContext* HeapContext() {
  static ConversionContext ctx = [] {
    ConversionContext c{};
    c.HostAllocate = HeapAllocate;
    c.HostFree = HeapFree;
    c.HostReallocate = HeapReallocate;
    return c;
  }();
  return &ctx;
}

// Empty bytes mark a font that could not be used, and the benchmarks then skip with an error. A
// FreeType memory face reads this buffer in place, so it has to outlive the face; the static
// vector in Fonts() ensures that.
struct Font {
  const char* name;
  const char* path;
  std::vector<uint8_t> bytes;
};

std::vector<Font>& Fonts() {
  static std::vector<Font> fonts = [] {
    std::vector<Font> f = {
        {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", {}},
        {"LiberationSans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", {}},
        {"WqyMicroHei", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", {}},
    };
    // Face 0 is extracted once and both engines get the same buffer, so the collection file needs
    // no special case later.
    for (Font& font : f) font.bytes = testhost::ExtractCollectionFace(testhost::ReadFontFile(font.path), 0);
    return f;
  }();
  return fonts;
}

// Call Open once per object and Glyph only after it succeeds: Open clears client without releasing
// what it held. The destructor frees the scaler memory, also after a failed Open.
struct OurRun {
  ScalerClientRecord client{};
  bool Open(const std::vector<uint8_t>& font, int ppem) {
    client = {};
    client.LocationMode = 2;
    client.AreaMemory = client.BitmapMemory = HeapContext();
    InitFontEngineTables();
    // The sizes of these two areas must be in Output before AllocateScalerMemory reads it.
    client.Output.MemorySizes[AREA_STATE] = ScalerStateSize();
    client.Output.MemorySizes[AREA_POINT_BATCH] = kPointBatchBytes;
    if (AllocateScalerMemory(&client, 0, &client.Input, &client.Output)) return false;
    // The size is passed in 64ths of a pixel as the two equal diagonal terms, with zeros
    // elsewhere, so there is no rotation or skew: 12 ppem gives 768. Zero means success.
    return SetupTrueTypeFont(&client, font.data(), static_cast<uint32_t>(font.size()), ppem * 64, 0,
                             0, ppem * 64, 0, 0) == 0;
  }
  // One glyph the way the glyph run asks for it; the bitmap is dropped.
  bool Glyph(uint16_t g) {
    client.GlyphIndex = g;
    // Each call returns nonzero on failure, and the short circuit keeps grid fitting from running
    // on a glyph that did not load.
    if (LoadTrueTypeGlyph(&client, g) || GridFitAndSizeBitmap(&client.Input, &client.Output)) return false;
    int32_t box[4];
    uint32_t advance, em;
    // The results are unused; the call is here so that its cost is part of the measured time.
    GetTrueTypeGlyphBounds(&client, box, &advance, &em);
    GlyphBitmap* bitmap = nullptr;
    if (RenderTrueTypeGlyph(&client, &bitmap)) return false;
    benchmark::DoNotOptimize(bitmap->rows);
    HeapFree(bitmap);
    return true;
  }
  ~OurRun() { FreeScalerMemory(&client); }
};

FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l;
    FT_Init_FreeType(&l);
    // The interpreter is chosen before the library is first handed out, so every face opened from
    // it hints with v35.
    FT_UInt version = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(l, "truetype", "interpreter-version", &version);
    return l;
  }();
  return library;
}

constexpr int32_t kGlyphs = 3000;
// Embedded bitmaps are refused so that outlines really get rendered, and the autohinter is off so
// that hinting comes from the font's own instructions.
constexpr FT_Int32 kFreeTypeLoad = FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT;

void BM_TrueTypeGlyphs(benchmark::State& state, size_t font, int ppem) {
  const std::vector<uint8_t>& bytes = Fonts()[font].bytes;
  if (bytes.empty()) return state.SkipWithError("font not installed");
  OurRun run;
  if (!run.Open(bytes, ppem)) return state.SkipWithError("set-up failed");
  int64_t done = 0;
  // Set-up stays outside the timed loop. Glyph returns a bool, so a failed glyph adds 0 to the
  // count although its time is still measured.
  for (auto _ : state)
    for (int32_t g = 0; g < kGlyphs; ++g) done += run.Glyph(static_cast<uint16_t>(g));
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}

void BM_FreeTypeGlyphs(benchmark::State& state, size_t font, int ppem) {
  const std::vector<uint8_t>& bytes = Fonts()[font].bytes;
  if (bytes.empty()) return state.SkipWithError("font not installed");
  FT_Face face;
  if (FT_New_Memory_Face(Library(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face))
    return state.SkipWithError("FreeType refused the font");
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
  // Glyph indices stop at the end of the face: one with 2500 glyphs runs 2500 loads per iteration,
  // not 3000.
  const int32_t glyphs = std::min<int32_t>(kGlyphs, static_cast<int32_t>(face->num_glyphs));
  int64_t done = 0;
  for (auto _ : state)
    for (int32_t g = 0; g < glyphs; ++g)
      if (!FT_Load_Glyph(face, static_cast<FT_UInt>(g), kFreeTypeLoad) &&
          !FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO)) {
        benchmark::DoNotOptimize(face->glyph->bitmap.rows);
        ++done;
      }
  // kIsRate divides the total by the measured time, so 30000 glyphs in 2 seconds report 15000.
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
  FT_Done_Face(face);
}

void BM_TrueTypeSetup(benchmark::State& state, size_t font) {
  const std::vector<uint8_t>& bytes = Fonts()[font].bytes;
  if (bytes.empty()) return state.SkipWithError("font not installed");
  for (auto _ : state) {
    // Constructed inside the loop, so each iteration starts from nothing and also pays for the
    // release in the destructor, as the FreeType case pays for FT_Done_Face.
    OurRun run;
    if (!run.Open(bytes, 16) || !run.Glyph(36)) return state.SkipWithError("set-up failed");
  }
}

void BM_FreeTypeSetup(benchmark::State& state, size_t font) {
  const std::vector<uint8_t>& bytes = Fonts()[font].bytes;
  if (bytes.empty()) return state.SkipWithError("font not installed");
  for (auto _ : state) {
    FT_Face face;
    if (FT_New_Memory_Face(Library(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face))
      return state.SkipWithError("FreeType refused the font");
    FT_Set_Pixel_Sizes(face, 0, 16);
    FT_Load_Glyph(face, 36, kFreeTypeLoad);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
    FT_Done_Face(face);
  }
}

// The initializer runs before main, which puts the cases in place before the benchmarks start; the
// int is only a carrier. It also loads the fonts at that point. The bound 3 must match the list in
// Fonts(). Each font gets two cases at each of three sizes plus two set-up cases, 24 in all.
const int registered = [] {
  for (size_t f = 0; f < 3; ++f) {
    const std::string name = Fonts()[f].name;
    for (int ppem : {12, 24, 100}) {
      const std::string suffix = name + "/" + std::to_string(ppem);
      benchmark::RegisterBenchmark(("TrueTypeGlyphs/" + suffix).c_str(), BM_TrueTypeGlyphs, f, ppem)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("FreeTypeGlyphs/" + suffix).c_str(), BM_FreeTypeGlyphs, f, ppem)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("TrueTypeSetup/" + name).c_str(), BM_TrueTypeSetup, f)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("FreeTypeSetup/" + name).c_str(), BM_FreeTypeSetup, f)
        ->Unit(benchmark::kMicrosecond);
  }
  return 0;
}();

}  // namespace
