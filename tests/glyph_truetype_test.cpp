// Glyph runs with the built-in TrueType engine against FreeType as the
// oracle: the pen positions of a DejaVu Sans line are the test's own sums of
// FreeType's linearHoriAdvance (26.6, as the run takes the engine's linear
// advance), and each face of a collection (WenQuanYi Micro Hei) is the face
// FreeType opens at that index. A wrapping engine replaces every bitmap by
// one pixel at the pen, so a record's left is the rounded pen position.
// Skipped while the built-in TrueType engine is not in the tree.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "glyph_support.h"

#ifdef XPS2SPDL_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

using namespace glyphtest;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kWqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int PixelAtThePen(void* run, uint16_t glyph, EngineGlyph* out, ConversionContext* ctx) {
  const int r = kBuiltinFontEngines.RenderTrueTypeRunGlyph(run, glyph, out, ctx);
  if (r < 0 || !out->Bitmap) return r;
  HostFreeBlock(out->Bitmap, ctx);
  auto* b = static_cast<GlyphBitmap*>(HostAllocateChecked(12, ctx));
  if (!b) return r;
  *b = {0, 1, 0, 1};
  GlyphBitmapWords(b)[0] = 0x80000000u;
  out->Bitmap = b;
  out->BitmapBytes = 12;
  return r;
}

const FontEngineTable kPenEngines = {
    kBuiltinFontEngines.MapCharacterToGlyph, kBuiltinFontEngines.OpenTrueTypeRun, PixelAtThePen,
    kBuiltinFontEngines.CloseTrueTypeRun, kBuiltinFontEngines.RenderCffGlyph};

bool EngineInTree(const std::vector<uint8_t>& font) {
  testhost::ResetLedger();
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  const int32_t m[6] = {40 * 64, 0, 0, 40 * 64, 0, 0};
  void* run = nullptr;
  const bool open = kBuiltinFontEngines.OpenTrueTypeRun(font.data(), uint32_t(font.size()), m,
                                                        &run, ctx) >= 0;
  if (open) kBuiltinFontEngines.CloseTrueTypeRun(run, ctx);
  XPS2SPDLClose(ctx);
  return open;
}

// Lefts FreeType's linear advances give from pen x = 10 at `ppem`.
std::vector<int> FreeTypeLefts(const char* path, int face_index, const std::u16string& text,
                               int ppem) {
  FT_Library library;
  FT_Init_FreeType(&library);
  FT_Face face;
  EXPECT_EQ(FT_New_Face(library, path, face_index, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
  std::vector<int> lefts;
  float pen = 10.0f;
  for (char16_t c : text) {
    lefts.push_back(int(std::trunc(double(pen) + 0.5)));
    FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    const int32_t advance = int32_t(face->glyph->linearHoriAdvance / 1024);  // 16.16 -> 26.6
    pen += float(advance) / 64.0f;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  // The 200-pixel page keeps the pixels up to column 199.
  while (!lefts.empty() && lefts.back() > 199) lefts.pop_back();
  return lefts;
}

std::vector<int> OurLefts(const std::vector<uint8_t>& font, const std::string& uri,
                          const std::u16string& text, int ppem) {
  testhost::FakeHost host;
  host.fonts["font.ttf"] = font;
  GlyphPage page = RunGlyphPage(GlyphsElement({{"FontUri", uri},
                                               {"UnicodeString", Utf16(text)},
                                               {"FontRenderingEmSize", std::to_string(ppem)}}),
                                &host, &kPenEngines);
  EXPECT_EQ(page.ok, 1);
  EXPECT_TRUE(page.valid) << page.error;
  std::vector<int> lefts;
  for (const Bitmap15& b : page.bitmaps) lefts.push_back(b.left);
  return lefts;
}

TEST(GlyphTrueTypeTest, DejaVuPenPositionsAreSumsOfFreeTypeLinearAdvances) {
  const std::vector<uint8_t> font = ReadFile(kDejaVu);
  if (font.empty()) GTEST_SKIP() << kDejaVu << " is not installed";
  if (!EngineInTree(font)) GTEST_SKIP() << "the built-in TrueType engine is not in the tree";
  const std::u16string line = u"Sphinx of black quartz, judge my vow: 0123456789 AVAWAY";
  for (int ppem : {5, 9, 13, 17, 40}) {
    EXPECT_EQ(OurLefts(font, "font.ttf", line, ppem), FreeTypeLefts(kDejaVu, 0, line, ppem))
        << ppem << " ppem";
  }
}

int CffPixelAtThePen(const uint8_t* cff, uint32_t length, uint16_t glyph, uint16_t from_indices,
                     const float* k, int16_t em, EngineGlyph* out, ConversionContext* ctx) {
  const int r = kBuiltinFontEngines.RenderCffGlyph(cff, length, glyph, from_indices, k, em, out, ctx);
  if (!out->Bitmap) return r;
  HostFreeBlock(out->Bitmap, ctx);
  out->Bitmap = nullptr;
  auto* b = static_cast<GlyphBitmap*>(HostAllocateChecked(12, ctx));
  if (!b) return 0;
  *b = {0, 1, 0, 1};
  GlyphBitmapWords(b)[0] = 0x80000000u;
  out->Bitmap = b;
  out->OriginX = out->OriginY = 0;
  return r;
}

// An "OTTO" font draws through the CFF engine; its advances are the font's
// widths, as FreeType's linear advances give them.
TEST(GlyphTrueTypeTest, OpenTypeCffPenPositionsFollowFreeType) {
  const char* path = "/usr/share/fonts/opentype/freefont/FreeSans.otf";
  const std::vector<uint8_t> font = ReadFile(path);
  if (font.empty()) GTEST_SKIP() << path << " is not installed";
  const FontEngineTable engines = {kBuiltinFontEngines.MapCharacterToGlyph, nullptr, nullptr,
                                   nullptr, CffPixelAtThePen};
  const std::u16string line = u"Sphinx of black quartz";
  testhost::FakeHost host;
  host.fonts["font.otf"] = font;
  GlyphPage page = RunGlyphPage(GlyphsElement({{"FontUri", "font.otf"},
                                               {"UnicodeString", Utf16(line)},
                                               {"FontRenderingEmSize", "12"}}),
                                &host, &engines);
  ASSERT_EQ(page.ok, 1);
  if (page.bitmaps.empty()) GTEST_SKIP() << "the built-in CFF engine is not in the tree";
  std::vector<int> lefts;
  for (const Bitmap15& b : page.bitmaps) lefts.push_back(b.left);
  EXPECT_EQ(lefts, FreeTypeLefts(path, 0, line, 12));
}

TEST(GlyphTrueTypeTest, CollectionFacesAreTheFacesFreeTypeOpens) {
  const std::vector<uint8_t> font = ReadFile(kWqy);
  if (font.empty()) GTEST_SKIP() << kWqy << " is not installed";
  if (!EngineInTree(MakeFont("\x00\x01\x00\x00", "glyf")) && !EngineInTree(ReadFile(kDejaVu)))
    GTEST_SKIP() << "the built-in TrueType engine is not in the tree";
  FT_Library library;
  FT_Init_FreeType(&library);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(library, kWqy, -1, &face), 0);
  const int faces = int(face->num_faces);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  ASSERT_GE(faces, 2);
  const std::u16string line = u"iW \u4e2d\u6587 iiW";
  for (int f = 0; f < faces; ++f) {
    EXPECT_EQ(OurLefts(font, "font.ttf#" + std::to_string(f), line, 24),
              FreeTypeLefts(kWqy, f, line, 24))
        << "face " << f;
  }
  // The two faces differ, so the test tells them apart.
  EXPECT_NE(FreeTypeLefts(kWqy, 0, line, 24), FreeTypeLefts(kWqy, 1, line, 24));
}

}  // namespace
#endif
