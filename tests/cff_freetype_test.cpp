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

#include "cff_support.h"
#include "conversion_test.h"

namespace {

using namespace cfftest;

constexpr double kDelta = 0.3;  // pixels; calibrated on the fonts below

struct Seg {
  double x0, y0, x1, y1;
};

struct Flattener {
  std::vector<Seg> segs;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  bool open = false;
  void Close() {
    if (open && (cx != sx || cy != sy)) segs.push_back({cx, cy, sx, sy});
    open = false;
  }
  void Line(double x, double y) {
    segs.push_back({cx, cy, x, y});
    cx = x;
    cy = y;
  }
};

// FreeType 26.6 with y up -> device pixels with y down.
double Px(FT_Pos v) { return double(v) / 64.0; }

// Pieces of about a pixel along the control polygon: the chord error stays
// far below kDelta.
int Steps(double length) { return std::clamp(int(length) + 4, 4, 512); }

int MoveTo(const FT_Vector* p, void* u) {
  Flattener* f = static_cast<Flattener*>(u);
  f->Close();
  f->cx = f->sx = Px(p->x);
  f->cy = f->sy = -Px(p->y);
  f->open = true;
  return 0;
}
int LineTo(const FT_Vector* p, void* u) {
  static_cast<Flattener*>(u)->Line(Px(p->x), -Px(p->y));
  return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* p, void* u) {
  Flattener* f = static_cast<Flattener*>(u);
  double x0 = f->cx, y0 = f->cy, x1 = Px(c->x), y1 = -Px(c->y), x2 = Px(p->x), y2 = -Px(p->y);
  int n = Steps(std::hypot(x1 - x0, y1 - y0) + std::hypot(x2 - x1, y2 - y1));
  for (int i = 1; i <= n; ++i) {
    double t = double(i) / n, m = 1 - t;
    f->Line(m * m * x0 + 2 * m * t * x1 + t * t * x2, m * m * y0 + 2 * m * t * y1 + t * t * y2);
  }
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* p, void* u) {
  Flattener* f = static_cast<Flattener*>(u);
  double x0 = f->cx, y0 = f->cy, x1 = Px(c1->x), y1 = -Px(c1->y), x2 = Px(c2->x),
         y2 = -Px(c2->y), x3 = Px(p->x), y3 = -Px(p->y);
  int n = Steps(std::hypot(x1 - x0, y1 - y0) + std::hypot(x2 - x1, y2 - y1) +
                std::hypot(x3 - x2, y3 - y2));
  for (int i = 1; i <= n; ++i) {
    double t = double(i) / n, m = 1 - t;
    f->Line(m * m * m * x0 + 3 * m * m * t * x1 + 3 * m * t * t * x2 + t * t * t * x3,
            m * m * m * y0 + 3 * m * m * t * y1 + 3 * m * t * t * y2 + t * t * t * y3);
  }
  return 0;
}

double Distance(const std::vector<Seg>& segs, double px, double py) {
  double best = 1e30;
  for (const Seg& s : segs) {
    double dx = s.x1 - s.x0, dy = s.y1 - s.y0, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    double ex = s.x0 + t * dx - px, ey = s.y0 + t * dy - py;
    best = std::min(best, ex * ex + ey * ey);
  }
  return std::sqrt(best);
}

// The outline's crossings with the line y = py, sorted, with their direction.
std::vector<std::pair<double, int>> RowCrossings(const std::vector<Seg>& segs, double py) {
  std::vector<std::pair<double, int>> out;
  for (const Seg& s : segs) {
    if ((s.y0 <= py) == (s.y1 <= py)) continue;
    out.push_back({s.x0 + (py - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0), s.y1 > s.y0 ? 1 : -1});
  }
  std::sort(out.begin(), out.end());
  return out;
}

int Winding(const std::vector<std::pair<double, int>>& row, double px) {
  int w = 0;
  for (const auto& c : row)
    if (c.first > px) w += c.second;
  return w;
}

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
  FT_Outline_Funcs funcs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
  const int sizes[] = {9, 12, 16, 24, 33, 48, 100};
  size_t checked = 0;
  for (int em : sizes) {
    float k[6];
    UprightMatrix(float(em), k);
    // One font unit is em / 1000 pixels, whatever the font's units per em.
    ASSERT_EQ(FT_Set_Char_Size(face, 0, FT_F26Dot6(em * 64.0 * face->units_per_EM / 1000.0 + 0.5),
                               72, 72), 0);
    size_t ours_ink = 0, ft_ink = 0, stray = 0, failures = 0;
    for (uint32_t g = 0; g < glyphs; ++g) {
      Grid grid;
      ASSERT_TRUE(Render(cff, uint16_t(g), k, ctx, &grid)) << "glyph " << g << " at " << em;
      ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      Flattener f;
      FT_Outline_Decompose(&face->glyph->outline, &funcs, &f);
      f.Close();
      // Advance: FreeType's linear advance is 16.16 pixels.
      // (FreeType takes it from 'hmtx', which some fonts set apart for .notdef.)
      if (g > 0) {
        EXPECT_NEAR(grid.advance_x / 64.0, face->glyph->linearHoriAdvance / 65536.0, 0.05)
            << "glyph " << g << " at " << em;
      }
      if (f.segs.empty()) {
        EXPECT_EQ(grid.Ink(), 0u) << "glyph " << g;
        continue;
      }
      double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
      for (const Seg& s : f.segs) {
        minx = std::min({minx, s.x0, s.x1});
        maxx = std::max({maxx, s.x0, s.x1});
        miny = std::min({miny, s.y0, s.y1});
        maxy = std::max({maxy, s.y0, s.y1});
      }
      for (int y = int(std::floor(miny)) - 1; y <= int(std::ceil(maxy)) + 1; ++y) {
        std::vector<std::pair<double, int>> row = RowCrossings(f.segs, y + 0.5);
        for (int x = int(std::floor(minx)) - 1; x <= int(std::ceil(maxx)) + 1; ++x) {
          double cx = x + 0.5, cy = y + 0.5;
          bool inside = Winding(row, cx) != 0;
          bool set = grid.At(x, y);
          if (inside == set) continue;
          double d = Distance(f.segs, cx, cy);
          if (inside && d > kDelta) {
            ADD_FAILURE() << "glyph " << g << " at " << em << ": pixel " << x << "," << y
                          << " inside by " << d << " not set";
            ++failures;
          } else if (!inside && d > kDelta) {
            ++stray;
            if (d > 1.0) {
              ADD_FAILURE() << "glyph " << g << " at " << em << ": pixel " << x << "," << y
                            << " set " << d << " outside";
              ++failures;
            }
          }
          if (failures > 20) FAIL() << Ascii(grid);
        }
      }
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
