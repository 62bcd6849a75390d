// CFF text through the glyph run and the built-in engines: ItalicSimulation
// is the same shear given as a RenderTransform about the baseline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cff_builder.h"
#include "glyph_support.h"

namespace {

using namespace glyphtest;

// Renders one string through the built-in font engines with the italic simulation and again with
// the equivalent shear matrix, and demands the same bitmaps word for word. A third, upright run
// shows that the simulation has an effect at all. Each run gets its own fake host holding the same
// font, and the comparison covers three sizes, upright and sideways. Without the installed font
// the test is skipped.
constexpr const char* kFreeSans = "/usr/share/fonts/opentype/freefont/FreeSans.otf";

// Puts the position and size of each bitmap into one string, so a single comparison covers the
// page's layout and a failure prints both sides. Pixels are not part of it; the test compares them
// separately.
std::string Describe(const GlyphPage& page) {
  std::string s;
  for (const Bitmap15& b : page.bitmaps)
    s += std::to_string(b.left) + "," + std::to_string(b.top) + " " + std::to_string(b.width) +
         "x" + std::to_string(b.rows) + "; ";
  return s;
}

TEST(CffGlyphRun, ItalicSimulationIsItsShearAsARenderTransform) {
  const std::vector<uint8_t> font = cffbuild::ReadFileBytes(kFreeSans);
  if (font.empty()) GTEST_SKIP() << kFreeSans << " is not installed";
  // x' = x - t y about the baseline y = 100 (the origin): m21 = -t, dx = 100 t.
  const float t = static_cast<float>(std::tan(20.0 * 3.14159265358979323846 / 180.0));
  char shear[96];
  // Nine significant digits carry a float through text unchanged. A point at y = 90 maps to x -
  // 90t + 100t = x + 10t, about 3.64 to the right, while the baseline stays put.
  std::snprintf(shear, sizeof shear, "1,0,%.9g,1,%.9g,0", double(-t), double(100.0f * t));
  for (const char* sideways : {"false", "true"}) {
    for (const char* em : {"9", "13", "40"}) {
      const Attributes common = {{"FontUri", "font.otf"},
                                 {"UnicodeString", Utf16(u"Sphinx, aqkfW")},
                                 {"FontRenderingEmSize", em},
                                 {"IsSideways", sideways}};
      Attributes italic = common, sheared = common;
      italic.push_back({"StyleSimulations", "ItalicSimulation"});
      sheared.push_back({"RenderTransform", shear});
      testhost::FakeHost a, b, c;
      a.fonts["font.otf"] = b.fonts["font.otf"] = c.fonts["font.otf"] = font;
      const GlyphPage pa = RunGlyphPage(GlyphsElement(italic), &a, &kBuiltinFontEngines);
      const GlyphPage pb = RunGlyphPage(GlyphsElement(sheared), &b, &kBuiltinFontEngines);
      const GlyphPage upright = RunGlyphPage(GlyphsElement(common), &c, &kBuiltinFontEngines);
      EXPECT_NE(Describe(pa), Describe(upright)) << "the simulation slants the glyphs";
      ASSERT_EQ(pa.ok, 1);
      ASSERT_EQ(pb.ok, 1);
      ASSERT_FALSE(pa.bitmaps.empty()) << "sideways " << sideways << ", em " << em;
      EXPECT_EQ(Describe(pa), Describe(pb)) << "sideways " << sideways << ", em " << em;
      // Stops the test on a mismatch, because the loop below indexes both lists with one counter.
      ASSERT_EQ(pa.bitmaps.size(), pb.bitmaps.size());
      for (size_t i = 0; i < pa.bitmaps.size(); ++i)
        EXPECT_EQ(pa.bitmaps[i].words, pb.bitmaps[i].words)
            << "glyph " << i << ", sideways " << sideways << ", em " << em;
    }
  }
}

}  // namespace
