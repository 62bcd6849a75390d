// Glyphs attributes: the codes stored, the set-once rules, and
// GetMatrixAverageScale.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "brush/brush.h"
#include "conversion_test.h"
#include "glyph_support.h"
#include "model/model.h"
#include "text/text.h"

namespace {

// Feeds attributes to an open Glyphs element through XPSReadAtt and checks the return value, the
// stored element data, or both. The fixture starts a FixedPage, gives it its namespace and then
// starts Glyphs, so a test body begins where Glyphs attributes are read. Tests that send several
// attributes share that one element, which is what exposes the difference between values that may
// be replaced and values that may be set once. The matrix test at the end needs no conversion
// context.
class GlyphsAttributeTest : public testhost::ConversionTest {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs on a half-opened
  // page.
  void SetUp() override {
    ConversionTest::SetUp();
    ASSERT_EQ(painttest::SetPixelDevice(ctx), 1);
    ASSERT_EQ(XPSStartElem("FixedPage", ctx), 1);
    ASSERT_EQ(XPSReadAtt("xmlns", "http://schemas.microsoft.com/xps/2005/06", ctx), 1);
    ASSERT_EQ(XPSStartElem("Glyphs", ctx), 1);
  }
  GlyphsElementData* Data() { return CurrentGlyphs(ctx)->Data; }
};

struct AttributeCase {
  const char* name;
  const char* value;
  int ok;
  const char* why;
};

// Each case runs on a fresh Glyphs element.
const AttributeCase kCases[] = {
    {"BidiLevel", "1", 1, "odd"},
    {"BidiLevel", "62", 0, "above 61 fails"},
    {"IsSideways", "trueish", 1, "a value that begins with true"},
    {"IsSideways", "True", 0, "capital T fails"},
    {"IsSideways", "false", 1, "false"},
    {"StyleSimulations", "BoldItalicSimulation", 1, "not taken for BoldSimulation"},
    {"StyleSimulations", "Bold", 0, "unknown text fails"},
    {"OpacityMask", "#FF000000", 0, "must be a resource reference"},
    {"OpacityMask", "{StaticResource none}", 1, "a reference that is not found"},
    {"RenderTransform", "1,0,0,1,5", 0, "five numbers"},
    {"CaretStops", "anything", 1, "ignored attributes are accepted"},
    {"Fill", "#FF102030", 1, "a colour"},
    {"Fill", "{StaticResource none}", 1, "a reference leaves the brush to the replay"},
};

TEST_F(GlyphsAttributeTest, OneAttributeOnAFreshElement) {
  for (const AttributeCase& c : kCases) {
    // A new context for each case keeps a value stored, or a failure caused, by one case from
    // deciding the next. It replaces the closed one in the fixture's ctx, and the opening steps of
    // SetUp are repeated on it.
    XPS2SPDLClose(ctx);
    ctx = host.Open();
    ASSERT_EQ(painttest::SetPixelDevice(ctx), 1);
    ASSERT_EQ(XPSStartElem("FixedPage", ctx), 1);
    ASSERT_EQ(XPSReadAtt("xmlns", "http://schemas.microsoft.com/xps/2005/06", ctx), 1);
    ASSERT_EQ(XPSStartElem("Glyphs", ctx), 1);
    EXPECT_EQ(XPSReadAtt(c.name, c.value, ctx), c.ok) << c.why;
  }
}

TEST_F(GlyphsAttributeTest, StoredCodes) {
  struct Code {
    const char* name;
    const char* value;
    // A pointer to member lets one loop check different fields.
    uint32_t GlyphsElementData::*field;
    uint32_t expected;
  };
  // Even levels store 2 and odd ones 1. "2.9" must give 2, which shows the fraction is dropped:
  // rounding to 3 would store 1. "ItalicSimulationX" shows that text after a known name is
  // tolerated.
  const Code codes[] = {
      {"BidiLevel", "0", &GlyphsElementData::BidiLevel, 2},
      {"BidiLevel", "3", &GlyphsElementData::BidiLevel, 1},
      {"BidiLevel", "2.9", &GlyphsElementData::BidiLevel, 2},
      {"StyleSimulations", "None", &GlyphsElementData::StyleSimulations, 1},
      {"StyleSimulations", "BoldSimulation", &GlyphsElementData::StyleSimulations, 2},
      {"StyleSimulations", "ItalicSimulationX", &GlyphsElementData::StyleSimulations, 3},
      {"StyleSimulations", "BoldItalicSimulation", &GlyphsElementData::StyleSimulations, 4},
  };
  for (const Code& c : codes) {
    // The cases share one element, and 0 is none of the expected codes, so a value left by an
    // earlier case cannot pass for this one's.
    Data()->*c.field = 0;
    ASSERT_EQ(XPSReadAtt(c.name, c.value, ctx), 1) << c.name << " " << c.value;
    EXPECT_EQ(Data()->*c.field, c.expected) << c.name << " " << c.value;
  }
}

TEST_F(GlyphsAttributeTest, SetOnceRulesAndTexts) {
  ASSERT_EQ(XPSReadAtt("Indices", "1;2", ctx), 1);
  ASSERT_EQ(XPSReadAtt("Indices", "3", ctx), 1);  // replaces
  EXPECT_STREQ(Data()->Indices, "3");
  const std::string wide = glyphtest::Utf16(u"\u4e2dA");
  ASSERT_EQ(XPSReadAtt("UnicodeString", wide.c_str(), ctx), 1);
  ASSERT_NE(Data()->UnicodeString, nullptr);
  // The text is kept as 16-bit units with a zero unit after the last.
  EXPECT_EQ(Data()->UnicodeString[0], 0x4e2d);
  EXPECT_EQ(Data()->UnicodeString[1], 'A');
  EXPECT_EQ(Data()->UnicodeString[2], 0);
  ASSERT_EQ(XPSReadAtt("IsSideways", "true", ctx), 1);
  EXPECT_EQ(Data()->IsSideways, 1);
  ASSERT_EQ(XPSReadAtt("OriginX", "12.5", ctx), 1);
  ASSERT_EQ(XPSReadAtt("RenderTransform", "2,0,0,2,1,1", ctx), 1);
  EXPECT_FLOAT_EQ(Data()->RenderTransform.m11, 2.0f);
  ASSERT_EQ(XPSReadAtt("Fill", "#FF102030", ctx), 1);
  EXPECT_EQ(Data()->Fill.Kind, BRUSH_SOLID);
  ASSERT_EQ(XPSReadAtt("FontRenderingEmSize", "12", ctx), 1);
  EXPECT_EQ(XPSReadAtt("FontRenderingEmSize", "13", ctx), 0);  // a second one fails
}

TEST_F(GlyphsAttributeTest, SecondUnicodeStringFails) {
  const std::string wide = glyphtest::Utf16(u"a");
  ASSERT_EQ(XPSReadAtt("UnicodeString", wide.c_str(), ctx), 1);
  // The same text again is still refused, so the rule depends on a value being present, not on it
  // differing.
  EXPECT_EQ(XPSReadAtt("UnicodeString", wide.c_str(), ctx), 0);
}

TEST(GlyphsMatrixTest, AverageScale) {
  struct Case {
    AffineMatrix m;
    float expected;
  };
  // The expected value is the mean length of the rows (m11, m12) and (m21, m22), and the offsets
  // play no part. The second case has rows of length 5 and 1, giving 3; the third has 2 and 0,
  // giving 1, so a zero row still counts in the mean.
  const Case cases[] = {
      {{2, 0, 0, 4, 10, 10}, 3.0f},
      {{3, 4, 0, -1, 0, 0}, 3.0f},
      {{0, -2, 0, 0, 0, 0}, 1.0f},
      {{1, 1, 1, 1, 0, 0}, 1.41421356f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(GetMatrixAverageScale(&c.m), c.expected);
}

}  // namespace
