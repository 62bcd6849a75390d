// Colour texts of every syntax into solid brushes and gradient stops, their
// failures, the transparency mark, and the brush Opacity attribute.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brush/brush.h"
#include "color/color.h"
#include "conversion_test.h"
#include "fake_host.h"

using testhost::FakeHost;

namespace {

// One row serves both the solid brush and the gradient stop test. Only the listed bytes and slots
// are compared, so a row leaves the rest of the channels unchecked.
struct SyntaxCase {
  std::string text;
  uint32_t kind;             // COLOR_NONE: nothing stored
  std::vector<int> bytes;    // byte kinds
  std::vector<float> slots;  // float kinds, slot 0 on
  // Not owned: the pointer must stay valid as long as the table does.
  const char* uri;
  const char* why;
};

const std::vector<SyntaxCase>& Cases() {
  // Static because the table keeps a pointer into this string. The slash counts towards the
  // length, so 1 + 254 makes 255 characters, the longest URI accepted, and the next string is one
  // too long.
  static const std::string long_uri_255 = "/" + std::string(254, 'u');
  static const std::string long_uri_256 = "/" + std::string(255, 'u');
  // The number of commas picks the kind. For scRGB two mean plain colour and three mean a leading
  // alpha. A ContextColor has as many channels as commas, three to eight, since its first number
  // is the alpha: "1,0,0,0,1" has four, so the channels fill slots 0 to 3 and the alpha goes to
  // slot 4. Channels are clamped to 0..1, but an alpha of 1.5 is kept. In "sc#0.5,1.2.3,0.2" the
  // commas still give scRGB, yet reading stops at 1.2.3 and the slots after the first stay 0.
  static const std::vector<SyntaxCase> kCases = {
      {"#FF0000", COLOR_SRGB, {255, 0, 0}, {}, "", "six digits"},
      {"#ff00aA", COLOR_SRGB, {255, 0, 170}, {}, "", "either case"},
      {"#80FF0000", COLOR_SRGB_ALPHA, {255, 0, 0, 128}, {}, "", "alpha first in the text, last stored"},
      {"#GG0000", COLOR_SRGB, {0, 0, 0}, {}, "", "a non-hex pair gives 0"},
      {"#1G2233", COLOR_SRGB, {0, 0x22, 0x33}, {}, "", "one bad digit zeroes its pair"},
      {"#FF00001", COLOR_NONE, {}, {}, "", "eight characters store nothing"},
      {"#FFF", COLOR_NONE, {}, {}, "", "short form is not XPS"},
      {" \t\r\n#FF0000 and more", COLOR_SRGB, {255, 0, 0}, {}, "", "blanks skipped, token ends at a blank"},
      {"#FF0000\tx", COLOR_SRGB, {255, 0, 0}, {}, "", "a tab ends the token"},
      {"#", COLOR_NONE, {}, {}, "", "number sign alone"},
      {"sc#0.5,2,-1", COLOR_SCRGB, {}, {0.5f, 1.0f, 0.0f}, "", "channels clamped"},
      {"sc#0.5,0.2,0.3,0.4", COLOR_SCRGB_ALPHA, {}, {0.2f, 0.3f, 0.4f, 0.5f}, "", "alpha first"},
      {"sc# 1.5, 0.1, 0.2, 0.3", COLOR_SCRGB_ALPHA, {}, {0.1f, 0.2f, 0.3f, 1.5f}, "", "alpha stored as read"},
      {"sc#0.5,1.2.3,0.2", COLOR_SCRGB, {}, {0.5f, 0.0f, 0.0f}, "", "an unreadable number ends the list"},
      {"SC#0.5,0.2,0.3", COLOR_NONE, {}, {}, "", "upper case is not scRGB, nor ContextColor"},
      {"sc#1 2 3", COLOR_NONE, {}, {}, "", "no commas"},
      {"sc#0.1,0.2,0.3,0.4,0.5", COLOR_NONE, {}, {}, "", "four commas"},
      {"ContextColor /p.icc 1,0.5,0,0", COLOR_CONTEXT3, {}, {0.5f, 0, 0, 1.0f}, "/p.icc", "c2 = c3 = 0"},
      {"ContextColor /p.icc 1,0.5,0.2,0", COLOR_CONTEXT3_COLOR, {}, {0.5f, 0.2f, 0, 1.0f}, "/p.icc", "c2 not 0"},
      {"ContextColor /p.icc 0.5,2,-1,0.25", COLOR_CONTEXT3_COLOR, {}, {1.0f, 0, 0.25f, 0.5f}, "/p.icc", "clamped"},
      {"ContextColor /p.icc 1,0,0,0,1", COLOR_CONTEXT4, {}, {0, 0, 0, 1.0f, 1.0f}, "/p.icc", "alpha in slot 4"},
      {"ContextColor /a/b.icc 0.5,0.1,0.2,0.3,0.4,0.5", COLOR_CONTEXT5, {}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f}, "/a/b.icc", "five channels"},
      {"ContextColor /p.icc 1,1,1,1,1,1,1", COLOR_CONTEXT6, {}, {1, 1, 1, 1, 1, 1, 1}, "/p.icc", "six channels"},
      {"ContextColor /p.icc 1,0,0,0,0,0,0,0", COLOR_CONTEXT7, {}, {0, 0, 0, 0, 0, 0, 0, 1}, "/p.icc", "seven"},
      {"ContextColor /p.icc 0.25,0,0,0,0,0,0,0,1", COLOR_CONTEXT8, {}, {0, 0, 0, 0, 0, 0, 0, 1, 0.25f}, "/p.icc", "eight: alpha in slot 8"},
      {"ContextColor /p.icc 1,0,0,0,0,0,0,0,0,0", COLOR_NONE, {}, {}, "", "nine commas"},
      {"ContextColor /p.icc 1,0.5,0", COLOR_NONE, {}, {}, "", "two commas"},
      {"ContextColor p.icc 1,0,0,0", COLOR_NONE, {}, {}, "", "no slash"},
      {"ContextColor /p.icc", COLOR_NONE, {}, {}, "", "no blank after the URI"},
      {"contextcolor /p.icc 1,0,0,0", COLOR_NONE, {}, {}, "", "prefix is case-sensitive"},
      {"ContextColor\t/p.icc\t1,0.5,0,0", COLOR_CONTEXT3, {}, {0.5f, 0, 0, 1.0f}, "/p.icc", "tabs are blanks"},
      {"ContextColor " + long_uri_255 + " 1,0,0,0", COLOR_CONTEXT3, {}, {0, 0, 0, 1}, long_uri_255.c_str(), "255 characters fit"},
      {"ContextColor " + long_uri_256 + " 1,0,0,0", COLOR_NONE, {}, {}, "", "256 characters are refused"},
      {"red", COLOR_NONE, {}, {}, "", "named colours are not XPS"},
      {"", COLOR_NONE, {}, {}, "", "empty"},
  };
  return kCases;
}

class ColorSyntaxTest : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    ConversionTest::TearDown();
  }
  // Takes the fields one by one because brushes and stops are different types that both hold them.
  void Expect(uint32_t kind, const ColorChannels& ch, const char* uri, const SyntaxCase& c) {
    EXPECT_EQ(kind, c.kind) << c.why;
    // When nothing should be stored the kind is the whole answer, so channels and URI are not
    // compared.
    if (c.kind == COLOR_NONE) return;
    for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(ch.Bytes[i], c.bytes[i]) << c.why << " byte " << i;
    // An exact comparison: the parser must produce the same float as the compiler does for the
    // literal.
    for (size_t i = 0; i < c.slots.size(); ++i) EXPECT_EQ(ch.Slots[i], c.slots[i]) << c.why << " slot " << i;
    EXPECT_STREQ(uri, c.uri) << c.why;
  }
};

TEST_F(ColorSyntaxTest, EverySyntaxIntoASolidBrush) {
  for (const SyntaxCase& c : Cases()) {
    // A new brush for each text, because a solid brush refuses a second colour once one is stored.
    BrushRecord b{};
    ASSERT_EQ(InitBrush(&b, BRUSH_SOLID, ctx), 1);
    // The result is 1 for malformed texts too, so only ColorKind tells whether a colour was
    // stored.
    EXPECT_EQ(ParseColorAttribute(&b, c.text.c_str(), ctx), 1) << c.why << ": malformed texts are no error";
    Expect(b.ColorKind, b.Channels, b.ProfileUri, c);
  }
}

TEST_F(ColorSyntaxTest, EverySyntaxIntoTheCurrentStop) {
  for (const SyntaxCase& c : Cases()) {
    BrushRecord b{};
    ASSERT_EQ(InitBrush(&b, BRUSH_LINEAR_GRADIENT, ctx), 1);
    // The first stop can take a colour right after the array is started. A further stop needs
    // AdvanceGradientStop and then PrepareGradientStop before its colour is parsed.
    ASSERT_EQ(StartGradientStopArray(&b, ctx), 1);
    ASSERT_EQ(ParseColorAttribute(&b, "#010203", ctx), 1);
    ASSERT_EQ(AdvanceGradientStop(&b, ctx), 1);
    ASSERT_EQ(PrepareGradientStop(&b, ctx), 1);
    EXPECT_EQ(ParseColorAttribute(&b, c.text.c_str(), ctx), 1) << c.why;
    const GradientStop& stop = b.Stops[1];
    Expect(stop.ColorKind, stop.Channels, stop.ProfileUri, c);
    // Stop 0 must still hold #010203, which shows that the parser writes to the current stop and
    // not to the start of the array.
    EXPECT_EQ(b.Stops[0].ColorKind, uint32_t{COLOR_SRGB}) << "the first stop is left alone";
    EXPECT_EQ(b.Stops[0].Channels.Bytes[2], 3);
    ReleaseBrushBuffers(&b, ctx);
  }
}

TEST_F(ColorSyntaxTest, TransparencyMarkComesFromANonOpaqueAlphaOfAStop) {
  struct Case {
    const char* text;
    uint8_t mark;
  };
  // The mark follows the alpha as stored: 0x80 is not 255 and 0.9 is not 1, so both set it. An
  // alpha of 1.5 sets it as well, because it is not clamped and so differs from 1. Kinds without
  // alpha leave it at 0.
  const Case kCases[] = {
      {"#80FF0000", 1},  {"#FFFF0000", 0},
      {"#FF0000", 0},    {"sc#0.5,0,0,0", 1},
      {"sc#1.0,0,0,0", 0}, {"sc#1.5,0,0,0", 1},
      {"sc#0,0,0", 0},   {"ContextColor /p.icc 0.9,0,0,0", 1},
      {"ContextColor /p.icc 1,0,0,0", 0}, {"ContextColor /p.icc 0,0,0,0,0", 1},
      {"sc#", 0},        {"#7F00000", 0},  // nothing read: no mark
  };
  for (const Case& c : kCases) {
    // A fresh brush per text, so that a mark set by one case cannot show up in the next.
    BrushRecord b{};
    ASSERT_EQ(InitBrush(&b, BRUSH_RADIAL_GRADIENT, ctx), 1);
    ASSERT_EQ(StartGradientStopArray(&b, ctx), 1);
    ASSERT_EQ(ParseColorAttribute(&b, c.text, ctx), 1);
    EXPECT_EQ(GetGradientHasTransparency(&b), c.mark) << c.text;
    ReleaseBrushBuffers(&b, ctx);
  }
  BrushRecord solid{};
  ASSERT_EQ(InitBrush(&solid, BRUSH_SOLID, ctx), 1);
  // Even a fully transparent colour leaves the mark clear on a solid brush.
  ASSERT_EQ(ParseColorAttribute(&solid, "#00FF0000", ctx), 1);
  EXPECT_EQ(solid.HasTransparency, 0) << "a solid brush has no mark";
}

TEST_F(ColorSyntaxTest, WhichBrushesTakeAColour) {
  EXPECT_EQ(ParseColorAttribute(nullptr, "#FF0000", ctx), 0) << "no brush record";
  BrushRecord solid{};
  ASSERT_EQ(InitBrush(&solid, BRUSH_SOLID, ctx), 1);
  // The malformed text leaves the kind at COLOR_NONE, and that is why the next colour is still
  // accepted. The one after it is refused and the first colour's bytes stay.
  ASSERT_EQ(ParseColorAttribute(&solid, "#12", ctx), 1);
  EXPECT_EQ(solid.ColorKind, uint32_t{COLOR_NONE});
  ASSERT_EQ(ParseColorAttribute(&solid, "#123456", ctx), 1) << "nothing was stored before";
  EXPECT_EQ(ParseColorAttribute(&solid, "#654321", ctx), 0) << "a second colour";
  EXPECT_EQ(solid.Channels.Bytes[0], 0x12);

  BrushRecord image{};
  ASSERT_EQ(InitBrush(&image, BRUSH_IMAGE, ctx), 1);
  EXPECT_EQ(ParseColorAttribute(&image, "#FF0000", ctx), 1);
  // The last argument is the length of the text, 7 with the number sign.
  EXPECT_EQ(ParseSrgbColor(&image, "#FF0000", 7), 1) << "image brushes ignore colours";
  EXPECT_EQ(image.ColorKind, 0u);
  BrushRecord free_record{};
  // ParseColorAttribute reports success for a record of no kind, while the parser it would choose
  // returns 0 for the same record. A caller cannot take the 1 as proof of a stored colour.
  EXPECT_EQ(ParseColorAttribute(&free_record, "#FF0000", ctx), 1);
  EXPECT_EQ(ParseSrgbColor(&free_record, "#FF0000", 7), 0);
  EXPECT_EQ(free_record.Kind, uint32_t{BRUSH_NONE});

  BrushRecord linear{};
  ASSERT_EQ(InitBrush(&linear, BRUSH_LINEAR_GRADIENT, ctx), 1);
  EXPECT_EQ(ParseColorAttribute(&linear, "#FF0000", ctx), 1) << "no stop array: nothing stored";
  // This parser gets the text after the "sc#" prefix, unlike ParseSrgbColor, which is given the
  // number sign too.
  EXPECT_EQ(ParseScRgbColor(&linear, "1,1,1"), 0);
}

TEST_F(ColorSyntaxTest, MalformedStopColourKeepsTheOldOne) {
  BrushRecord b{};
  ASSERT_EQ(InitBrush(&b, BRUSH_LINEAR_GRADIENT, ctx), 1);
  ASSERT_EQ(StartGradientStopArray(&b, ctx), 1);
  ASSERT_EQ(ParseColorAttribute(&b, "#102030", ctx), 1);
  // One comma is too few for scRGB, so the text is dropped and #102030 must survive with its green
  // byte 0x20.
  ASSERT_EQ(ParseColorAttribute(&b, "sc#1,2", ctx), 1);
  EXPECT_EQ(b.Stops[0].ColorKind, uint32_t{COLOR_SRGB});
  EXPECT_EQ(b.Stops[0].Channels.Bytes[1], 0x20);
  // Here stops differ from solid brushes, where a second valid colour is an error.
  ASSERT_EQ(ParseColorAttribute(&b, "sc#1,0.5,0", ctx), 1) << "a stop's colour may be replaced";
  EXPECT_EQ(b.Stops[0].ColorKind, uint32_t{COLOR_SCRGB});
  ReleaseBrushBuffers(&b, ctx);
}

TEST_F(ColorSyntaxTest, OpacityAttribute) {
  struct Case {
    const char* text;
    int ok;
    float opacity;
  };
  // Values outside 0..1 are refused rather than clamped as colour channels are. The brush then
  // keeps the 1.0 it got from InitBrush, which is why the failing rows expect 1.0.
  const Case kCases[] = {
      {"0.5", 1, 0.5f}, {" 0.25 ", 1, 0.25f}, {"1", 1, 1.0f}, {"0", 1, 0.0f},
      {"1.5", 0, 1.0f}, {"-0.1", 0, 1.0f},    {"1.2.3", 0, 1.0f}, {"5e-1", 1, 0.5f},
  };
  for (const Case& c : kCases) {
    BrushRecord b{};
    ASSERT_EQ(InitBrush(&b, BRUSH_VISUAL, ctx), 1);
    EXPECT_EQ(ApplyBrushOpacity(&b, c.text, ctx), c.ok) << c.text;
    EXPECT_EQ(GetBrushOpacity(&b), c.opacity) << c.text;
  }
  BrushRecord free_record{};
  // A zeroed record has no brush kind and is refused, though the text itself is valid.
  EXPECT_EQ(ApplyBrushOpacity(&free_record, "0.5", ctx), 0);
  EXPECT_EQ(ApplyBrushOpacity(nullptr, "0.5", ctx), 0);
}

}  // namespace

namespace {

// Texts assembled from the pieces the syntaxes look for, in random order and
// cut anywhere: every parse stays inside the text (run under ASan) and every
// stored colour is of a kind the syntaxes make.
TEST_F(ColorSyntaxTest, RandomTextsStayInBounds) {
  static const char* const kPieces[] = {"#", "sc#", "ContextColor", " ", "/", "p.icc", ",", "0",
                                        "1", ".", "5", "e", "-", "+", "\t", "FF", "g", "1.2.3"};
  // A fixed seed gives the same 3000 texts on every run, so a failure can be repeated.
  uint32_t seed = 2024;
  // The assignment binds tighter than the comma, so the seed is advanced first and the shifted
  // value is what gets returned. The result lies in 0..32767 and is taken from the upper bits,
  // because the low bits of such a generator repeat after short periods.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Between 0 and 23 pieces, so the empty text is tried as well.
    const uint32_t pieces = next() % 24;
    for (uint32_t i = 0; i < pieces; ++i) text += kPieces[next() % (sizeof kPieces / sizeof *kPieces)];
    // An exact-size heap copy, so that a read past the NUL is caught.
    std::vector<char> copy(text.begin(), text.end());
    // The terminator is the last element of the buffer, so reading one character further already
    // leaves the vector.
    copy.push_back('\0');
    BrushRecord solid{};
    ASSERT_EQ(InitBrush(&solid, BRUSH_SOLID, ctx), 1);
    ASSERT_EQ(ParseColorAttribute(&solid, copy.data(), ctx), 1) << text;
    const uint32_t k = solid.ColorKind;
    // The parsers never produce the four-channel and gray kinds named here, so one of them would
    // mean a wrong count or a stray write.
    EXPECT_TRUE(k <= COLOR_CONTEXT8 && k != COLOR_FOUR_ALPHA && k != COLOR_FOUR && k != COLOR_GRAY &&
                k != COLOR_GRAY_ALPHA)
        << text;
    // A length below the array size shows that the URI was stored with its terminator inside the
    // field.
    EXPECT_LT(std::strlen(solid.ProfileUri), kProfileUriBytes);
  }
}

}  // namespace
