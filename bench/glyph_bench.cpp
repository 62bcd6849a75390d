// Synthetic bold against FreeType's FT_Bitmap_Embolden with the same growth,
// levels 0-6 on 100 to 400 pixel glyph-like bitmaps (a ring). Each iteration
// copies the source bitmap and emboldens the copy on both sides: ours into a
// host block through the fake host, FreeType with FT_Bitmap_Copy. FreeType
// works on 8-bit pixels (it converts the 1-bit bitmap first), so the ratio
// flatters us by that conversion. The counter "vs_freetype" is our time over
// FreeType's, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include "fake_host.h"
#include "spdl_decode.h"
#include "text/text.h"

namespace {

// Pixels grown by a level: 0 one, 1 two (width only); 2 two, n >= 3 n rounded
// up to even (both ways).
int Growth(int level) {
  if (level <= 1) return level + 1;
  if (level == 2) return 2;
  return (level + 1) & ~1;
}

std::vector<uint8_t> RingRows(int size, uint32_t words) {
  std::vector<uint8_t> rows(size_t(size) * words * 4, 0);
  const float c = float(size) / 2, r0 = float(size) * 0.3f, r1 = float(size) * 0.45f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float d2 = (float(x) - c) * (float(x) - c) + (float(y) - c) * (float(y) - c);
      if (d2 >= r0 * r0 && d2 <= r1 * r1) {
        uint32_t* w = reinterpret_cast<uint32_t*>(rows.data()) + size_t(y) * words + (x >> 5);
        *w |= 0x80000000u >> (x & 31);
      }
    }
  return rows;
}

void BM_EmboldenVsFreeType(benchmark::State& state) {
  const int size = int(state.range(0)), level = int(state.range(1));
  const uint32_t words = GlyphRowWords(size);
  const std::vector<uint8_t> rows = RingRows(size, words);

  testhost::ResetLedger();
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  FT_Library library;
  FT_Init_FreeType(&library);
  FT_Bitmap source;
  FT_Bitmap_Init(&source);
  source.rows = unsigned(size);
  source.width = unsigned(size);
  source.pitch = int(words * 4);
  source.pixel_mode = FT_PIXEL_MODE_MONO;
  source.num_grays = 2;
  std::vector<uint8_t> ft_rows(rows.size());
  // FreeType's mono rows are bytes, leftmost pixel in bit 7 of the first.
  for (size_t i = 0; i < rows.size(); i += 4)
    for (int b = 0; b < 4; ++b) ft_rows[i + size_t(b)] = rows[i + 3 - size_t(b)];
  source.buffer = ft_rows.data();
  const FT_Pos strength = FT_Pos(Growth(level)) * 64;

  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto* b = static_cast<GlyphBitmap*>(HostAllocateChecked(8 + rows.size(), ctx));
    *b = {0, int16_t(size), 0, int16_t(size)};
    std::memcpy(GlyphBitmapWords(b), rows.data(), rows.size());
    uint32_t bytes = uint32_t(8 + rows.size());
    EmboldenGlyphBitmap(&b, &bytes, level, ctx);
    benchmark::DoNotOptimize(b);
    HostFreeBlock(b, ctx);
    auto t1 = std::chrono::steady_clock::now();
    FT_Bitmap copy;
    FT_Bitmap_Init(&copy);
    FT_Bitmap_Copy(library, &source, &copy);
    FT_Bitmap_Embolden(library, &copy, strength, level <= 1 ? 0 : strength);
    benchmark::DoNotOptimize(copy.buffer);
    FT_Bitmap_Done(library, &copy);
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ours_us"] = benchmark::Counter(ours * 1e6 / double(state.iterations()));
  state.counters["freetype_us"] = benchmark::Counter(theirs * 1e6 / double(state.iterations()));
  state.counters["vs_freetype"] = theirs > 0 ? ours / theirs : 0;
  FT_Done_FreeType(library);
  XPS2SPDLClose(ctx);
}
BENCHMARK(BM_EmboldenVsFreeType)
    ->ArgsProduct({{100, 200, 400}, {0, 1, 2, 3, 4, 5, 6}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// ---------------------------------------------------------------------------
// A FixedPage of 60 Glyphs elements x 80 DejaVu Sans glyphs at 600 dpi (em 16
// XPS units, 100 pixels) through the exports, next to FreeType doing the same
// glyph work: a size set per element, then per glyph FT_Load_Char with a
// monochrome render and a copy of the bitmap rows. Our side also loads the
// font part through the host's loader per element and writes the page's
// display list. Counters: microseconds per glyph on both sides, our host
// allocations per glyph, and "vs_freetype". Without the built-in TrueType
// engine in the tree nothing is drawn and the counters say so (engine = 0).

namespace {

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string LineText(int element) {
  static const char kWords[] =
      "The quick brown fox jumps over the lazy dog while five boxing wizards jump quickly. ";
  std::string s;
  for (int i = 0; s.size() < 80; ++i) s.push_back(kWords[(element * 7 + i) % (sizeof kWords - 1)]);
  return s;
}

std::string Utf16Value(const std::string& ascii) {
  std::string bytes;
  for (char c : ascii) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  bytes.push_back('\0');
  return bytes;
}

void BM_TextPageVsFreeType(benchmark::State& state) {
  std::FILE* f = std::fopen(kDejaVuSans, "rb");
  if (!f) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  std::vector<uint8_t> font;
  for (int c; (c = std::fgetc(f)) != EOF;) font.push_back(uint8_t(c));
  std::fclose(f);
  constexpr int kElements = 60, kGlyphs = 80;
  std::vector<std::string> lines, values;
  for (int e = 0; e < kElements; ++e) {
    lines.push_back(LineText(e));
    values.push_back(Utf16Value(lines.back()));
  }

  testhost::ResetLedger();
  testhost::FakeHost host;
  host.fonts["dejavu.ttf"] = font;
  ConversionContext* ctx = host.Open();
  host.SetA4(ctx, 600);
  FT_Library library;
  FT_Init_FreeType(&library);
  FT_Face face;
  FT_New_Memory_Face(library, font.data(), FT_Long(font.size()), 0, &face);
  std::vector<uint8_t> copy(1 << 20);

  double ours = 0, theirs = 0;
  uint64_t allocations = 0, bitmaps = 0;
  for (auto _ : state) {
    const uint64_t before = testhost::Ledger().allocations;
    auto t0 = std::chrono::steady_clock::now();
    XPSStartElem("FixedPage", ctx);
    XPSReadAtt("xmlns", "http://schemas.microsoft.com/xps/2005/06", ctx);
    XPSReadAtt("Width", "816", ctx);
    XPSReadAtt("Height", "1056", ctx);
    for (int e = 0; e < kElements; ++e) {
      XPSStartElem("Glyphs", ctx);
      XPSReadAtt("Fill", "#FF000000", ctx);
      XPSReadAtt("FontUri", "dejavu.ttf", ctx);
      XPSReadAtt("FontRenderingEmSize", "16", ctx);
      XPSReadAtt("OriginX", "20", ctx);
      const std::string y = std::to_string(40 + 16 * e);
      XPSReadAtt("OriginY", y.c_str(), ctx);
      XPSReadAtt("UnicodeString", values[size_t(e)].c_str(), ctx);
      XPSEndElem("Glyphs", ctx);
    }
    XPSEndElem("FixedPage", ctx);
    auto t1 = std::chrono::steady_clock::now();
    allocations += testhost::Ledger().allocations - before;
    for (int e = 0; e < kElements; ++e) {
      FT_Set_Char_Size(face, 0, 100 * 64, 72, 72);  // 100 pixels per em
      for (char c : lines[size_t(e)]) {
        if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) continue;
        const FT_Bitmap& b = face->glyph->bitmap;
        const size_t bytes = size_t(b.rows) * size_t(b.pitch < 0 ? -b.pitch : b.pitch);
        if (bytes <= copy.size() && b.buffer) std::memcpy(copy.data(), b.buffer, bytes);
        benchmark::DoNotOptimize(copy.data());
      }
    }
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
    if (!host.pages.empty()) {
      std::vector<spdl::Record> records;
      std::string error;
      for (const auto& chunk : host.pages.back().chunks)
        spdl::ParseRecords(chunk.data(), chunk.size(), &records, &error);
      for (const auto& r : records) bitmaps += r.opcode == 15;
      host.pages.clear();
    }
  }
  const double glyphs = double(state.iterations()) * kElements * kGlyphs;
  state.counters["engine"] = bitmaps > 0 ? 1 : 0;
  state.counters["ours_us_per_glyph"] = ours * 1e6 / glyphs;
  state.counters["freetype_us_per_glyph"] = theirs * 1e6 / glyphs;
  state.counters["allocs_per_glyph"] = double(allocations) / glyphs;
  state.counters["vs_freetype"] = theirs > 0 ? ours / theirs : 0;
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  XPS2SPDLClose(ctx);
}
BENCHMARK(BM_TextPageVsFreeType)->Unit(benchmark::kMillisecond);

}  // namespace
