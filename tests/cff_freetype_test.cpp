// The CFF engine against FreeType's unhinted outlines of real fonts: every
// pixel whose centre lies more than kDelta inside the outline is set, every
// set pixel lies inside or within kDelta (dropout and column-pass pixels
// within one pixel), and the ink stays within a few percent of FreeType's
// monochrome rendering.
#ifdef XPS2SPDL_HAVE_FREETYPE

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cff_oracle.h"
#include "cff_support.h"
#include "conversion_test.h"

namespace {

using namespace cfftest;

struct FontCase {
  const char* path;
  uint32_t max_glyphs;
};

class FreeTypeOracle : public testhost::ConversionTest,
                       public ::testing::WithParamInterface<FontCase> {};

TEST_P(FreeTypeOracle, EveryGlyphMatchesTheUnhintedOutline) {
  std::vector<uint8_t> font = ReadFile(GetParam().path);
  if (font.empty()) GTEST_SKIP() << GetParam().path << " not installed (scripts/install-deps.sh)";
  std::vector<uint8_t> cff = CffTable(font);
  ASSERT_FALSE(cff.empty());
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(lib, font.data(), FT_Long(font.size()), 0, &face), 0);
  uint32_t glyphs = std::min<uint32_t>(uint32_t(face->num_glyphs), GetParam().max_glyphs);
  const int sizes[] = {9, 12, 16, 24, 33, 48, 100};
  size_t checked = 0;
  for (int em : sizes) {
    float k[6];
    UprightMatrix(float(em), k);
    // One font unit is em / 1000 pixels, whatever the font's units per em.
    ASSERT_EQ(FT_Set_Char_Size(face, 0, FT_F26Dot6(em * 64.0 * face->units_per_EM / 1000.0 + 0.5),
                               72, 72), 0);
    size_t ours_ink = 0, ft_ink = 0, stray = 0;
    for (uint32_t g = 0; g < glyphs; ++g) {
      Grid grid;
      ASSERT_TRUE(Render(cff, uint16_t(g), k, ctx, &grid)) << "glyph " << g << " at " << em;
      ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      OracleResult res = CompareWithOutline(&face->glyph->outline, grid);
      if (res.empty_outline) {
        EXPECT_EQ(grid.Ink(), 0u) << "glyph " << g;
        continue;
      }
      EXPECT_EQ(res.misses + res.far, 0u) << "glyph " << g << " at " << em << ": " << res.first << "\n" << Ascii(grid);
      stray += res.strays;
      ours_ink += grid.Ink();
      ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
      const FT_Bitmap& bm = face->glyph->bitmap;
      for (unsigned r = 0; r < bm.rows; ++r)
        for (unsigned c = 0; c < bm.width; ++c)
          ft_ink += (bm.buffer[r * bm.pitch + (c >> 3)] >> (7 - (c & 7))) & 1;
      ++checked;
    }
    double ratio = ft_ink ? double(ours_ink) / double(ft_ink) : 1.0;
    EXPECT_NEAR(ratio, 1.0, em <= 12 ? 0.08 : 0.04) << "ink at " << em << " px";
    // Pixels added outside by the dropout rule and the column pass are few.
    EXPECT_LE(double(stray), (em <= 12 ? 0.05 : 0.02) * double(ours_ink) + 10) << "at " << em << " px";
  }
  EXPECT_GT(checked, 0u);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

INSTANTIATE_TEST_SUITE_P(
    DebianFonts, FreeTypeOracle,
    ::testing::Values(FontCase{"/usr/share/fonts/opentype/freefont/FreeSans.otf", 100000},
                      FontCase{"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 100000},
                      FontCase{"/usr/share/fonts/opentype/urw-base35/C059-Roman.otf", 100000},
                      FontCase{"/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf", 100000},
                      FontCase{"/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf", 100000}),
    [](const ::testing::TestParamInfo<FontCase>& info) {
      std::string p = info.param.path;
      std::string name = p.substr(p.rfind('/') + 1);
      name = name.substr(0, name.find('.'));
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

}  // namespace

#endif  // XPS2SPDL_HAVE_FREETYPE
