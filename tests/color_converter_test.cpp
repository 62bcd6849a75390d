// The colour converter without profiles: every supported (kind, format) cell
// with exact output bytes, the unsupported cells, and which cells would open
// colour matching.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "color/color.h"
#include "conversion_test.h"
#include "fake_host.h"

using testhost::FakeHost;

namespace {

// Takes each conversion through the order a converter needs: create, Select, Open, Convert, Close,
// Destroy. Convert works in place, so one ColorChannels area holds the input and afterwards the
// result. The supported combinations are rows of one table, which a single test walks, and a new
// combination needs only a new row. The other tests check what Select decides (refusal, plain
// formula or colour matching, seen through its return value and the Open and Close pointers), the
// output channel count, the byte-to-float table, and creation when an allocation fails.
struct Input {
  std::vector<uint8_t> bytes;  // written from byte 0
  std::vector<float> slots;    // written from slot 0 (after the bytes, so set one of them)
};
// Leaves the float list empty, so the test's loop over slots writes nothing for a byte row;
// Floats() does the reverse.
Input Bytes(std::vector<uint8_t> b) { return {std::move(b), {}}; }
Input Floats(std::vector<float> f) { return {{}, std::move(f)}; }

// One row of the table. An expected list is compared only as far as it reaches: {10, 20, 30} says
// nothing about byte 3, and an empty list checks nothing.
struct Cell {
  uint32_t kind;
  uint32_t form;
  uint32_t format;
  Input in;
  std::vector<uint8_t> out_bytes;  // expected from byte 0 (empty: check slots)
  std::vector<float> out_slots;    // expected from slot 0
  const char* why;
};

// The float rows take their expected values from the converter's own table, so they prove which
// entry is looked up, not that the entry is right. The values themselves are checked in
// TransferTableMatchesTheInverseCurve.
const float T10 = ByteToScRgbTable[10], T20 = ByteToScRgbTable[20], T30 = ByteToScRgbTable[30];

// Expected bytes are truncated, not rounded. Gray of (10, 20, 30) is (300 + 1180 + 330) / 100 =
// 18.1, giving 18. scRGB 0.5 encodes to 1.099 * 0.5^0.45 - 0.099 = 0.7055, times 255 is 179.9,
// giving 179; gray is then taken from the encoded bytes, (30 * 255 + 59 * 179) / 100 = 182. An
// alpha of 1.5 gives 382, whose low byte is 126.
const std::vector<Cell>& Cells() {
  // The two four-channel formulas truncate on opposite sides. K2 truncates the ink: C 51 and K 51
  // are 0.2 each, 0.2 + 0.2 - 0.04 = 0.36, times 255 is 91, and 255 - 91 = 164. K1 truncates the
  // light that is left: (1 - 0.5) * (1 - 0.5) * 255 = 63.75, giving 63. G1 adds the weighted inks
  // and black, 0.15 + 0.11 + 0.5 = 0.76, and truncates 0.24 * 255 to 61.
  static const std::vector<Cell> kCells = {
      // sRGB bytes.
      {COLOR_SRGB, SAMPLE_FLOAT, OUT_RGB, Bytes({10, 20, 30}), {10, 20, 30}, {}, "nothing to do"},
      {COLOR_SRGB, SAMPLE_FLOAT, OUT_RGBA, Bytes({10, 20, 30, 7}), {10, 20, 30, 255}, {}, "opaque alpha added"},
      {COLOR_SRGB, SAMPLE_BYTE, OUT_RGB_FLOAT, Bytes({10, 20, 30}), {}, {T10, T20, T30}, "table lookup"},
      {COLOR_SRGB, SAMPLE_BYTE, OUT_RGBA_FLOAT, Bytes({10, 20, 30}), {}, {T10, T20, T30, 1.0f}, "table lookup, alpha 1"},
      {COLOR_SRGB, SAMPLE_BYTE, OUT_RGB_FLOAT, Bytes({128, 0, 255}), {}, {0.261474609375f, 0.0f, 1.0f}, "entry 128, ends exact"},
      {COLOR_SRGB, SAMPLE_FLOAT, OUT_GRAY, Bytes({255, 0, 0}), {76}, {}, "red weight 30"},
      {COLOR_SRGB, SAMPLE_FLOAT, OUT_GRAY, Bytes({0, 255, 0}), {150}, {}, "green weight 59"},
      {COLOR_SRGB, SAMPLE_FLOAT, OUT_GRAY, Bytes({0, 0, 255}), {28}, {}, "blue weight 11"},
      {COLOR_SRGB, SAMPLE_FLOAT, OUT_GRAY, Bytes({255, 255, 255}), {255}, {}, "white stays 255"},
      {COLOR_SRGB, SAMPLE_FLOAT, OUT_GRAY_ALPHA, Bytes({10, 20, 30}), {18, 255}, {}, "1810 div 100"},
      {COLOR_SRGB, SAMPLE_FLOAT, OUT_ALPHA, Bytes({10, 20, 30}), {255}, {}, "no alpha: opaque"},
      // sRGB with alpha.
      {COLOR_SRGB_ALPHA, SAMPLE_FLOAT, OUT_RGB, Bytes({10, 20, 30, 40}), {10, 20, 30}, {}, "nothing to do"},
      {COLOR_SRGB_ALPHA, SAMPLE_FLOAT, OUT_RGBA, Bytes({10, 20, 30, 40}), {10, 20, 30, 40}, {}, "nothing to do"},
      {COLOR_SRGB_ALPHA, SAMPLE_BYTE, OUT_RGBA_FLOAT, Bytes({10, 20, 30, 51}), {}, {T10, T20, T30, 0.2f}, "alpha / 255"},
      {COLOR_SRGB_ALPHA, SAMPLE_FLOAT, OUT_GRAY_ALPHA, Bytes({10, 20, 30, 40}), {18, 40}, {}, "alpha kept"},
      {COLOR_SRGB_ALPHA, SAMPLE_FLOAT, OUT_ALPHA, Bytes({10, 20, 30, 40}), {40}, {}, "the alpha byte"},
      // scRGB.
      {COLOR_SCRGB, SAMPLE_FLOAT, OUT_RGB, Floats({1.0f, 0.5f, 0.0f}), {255, 179, 0}, {}, "BT.709 encoding"},
      {COLOR_SCRGB, SAMPLE_FLOAT, OUT_RGB, Floats({0.01f, 0.2f, 0.018f}), {11, 110, 20}, {}, "linear toe below 0.018; 0.018 itself takes the curve"},
      {COLOR_SCRGB, SAMPLE_FLOAT, OUT_RGBA, Floats({1.0f, 0.5f, 0.0f}), {255, 179, 0, 255}, {}, "opaque"},
      {COLOR_SCRGB, SAMPLE_FLOAT, OUT_RGB_FLOAT, Floats({0.25f, 0.5f, 0.75f}), {}, {0.25f, 0.5f, 0.75f}, "nothing to do"},
      {COLOR_SCRGB, SAMPLE_FLOAT, OUT_RGBA_FLOAT, Floats({0.25f, 0.5f, 0.75f}), {}, {0.25f, 0.5f, 0.75f, 1.0f}, "alpha 1"},
      {COLOR_SCRGB, SAMPLE_FLOAT, OUT_GRAY, Floats({1.0f, 0.5f, 0.0f}), {182}, {}, "encoded, then 30/59/11"},
      {COLOR_SCRGB, SAMPLE_FLOAT, OUT_GRAY_ALPHA, Floats({1.0f, 0.5f, 0.0f}), {182, 255}, {}, "opaque"},
      {COLOR_SCRGB, SAMPLE_FLOAT, OUT_ALPHA, Floats({1.0f, 0.5f, 0.0f}), {255}, {}, "opaque"},
      {COLOR_SCRGB_ALPHA, SAMPLE_FLOAT, OUT_RGB, Floats({1.0f, 0.5f, 0.0f, 0.5f}), {255, 179, 0}, {}, "alpha ignored"},
      {COLOR_SCRGB_ALPHA, SAMPLE_FLOAT, OUT_RGBA, Floats({1.0f, 0.5f, 0.0f, 0.5f}), {255, 179, 0, 127}, {}, "trunc(0.5 * 255)"},
      {COLOR_SCRGB_ALPHA, SAMPLE_FLOAT, OUT_RGBA_FLOAT, Floats({0.1f, 0.2f, 0.3f, 0.4f}), {}, {0.1f, 0.2f, 0.3f, 0.4f}, "nothing to do"},
      {COLOR_SCRGB_ALPHA, SAMPLE_FLOAT, OUT_GRAY, Floats({1.0f, 0.5f, 0.0f, 0.5f}), {182}, {}, "alpha ignored"},
      {COLOR_SCRGB_ALPHA, SAMPLE_FLOAT, OUT_GRAY_ALPHA, Floats({1.0f, 0.5f, 0.0f, 0.5f}), {182, 127}, {}, "gray, alpha"},
      {COLOR_SCRGB_ALPHA, SAMPLE_FLOAT, OUT_ALPHA, Floats({0, 0, 0, 1.5f}), {126}, {}, "an alpha above 1 wraps: 382"},
      {COLOR_SCRGB_ALPHA, SAMPLE_FLOAT, OUT_ALPHA, Floats({0, 0, 0, 1e30f}), {255}, {}, "a huge alpha saturates, no UB"},
      // Alpha-only outputs of the ContextColor kinds need no profile.
      {COLOR_CONTEXT3, SAMPLE_FLOAT, OUT_ALPHA, Floats({0.1f, 0, 0, 0.5f}), {127}, {}, "slot 3"},
      {COLOR_CONTEXT3_COLOR, SAMPLE_FLOAT, OUT_ALPHA, Floats({0.1f, 0.2f, 0, 0.25f}), {63}, {}, "slot 3"},
      {COLOR_CONTEXT5, SAMPLE_FLOAT, OUT_ALPHA, Floats({0, 0, 0, 0, 0, 0.5f}), {127}, {}, "slot 5"},
      {COLOR_CONTEXT6, SAMPLE_FLOAT, OUT_ALPHA, Floats({0, 0, 0, 0, 0, 0, 0.5f}), {127}, {}, "slot 6"},
      {COLOR_CONTEXT7, SAMPLE_FLOAT, OUT_ALPHA, Floats({0, 0, 0, 0, 0, 0, 0, 0.5f}), {127}, {}, "slot 7"},
      {COLOR_CONTEXT8, SAMPLE_FLOAT, OUT_ALPHA, Floats({0, 0, 0, 0, 0, 0, 0, 0, 0.75f}), {191}, {}, "slot 8"},
      // Four channels without profile.
      {COLOR_FOUR, SAMPLE_BYTE, OUT_RGB, Bytes({0, 0, 0, 255}), {0, 0, 0}, {}, "full black"},
      {COLOR_FOUR, SAMPLE_BYTE, OUT_RGB, Bytes({255, 0, 0, 0}), {0, 255, 255}, {}, "full cyan"},
      {COLOR_FOUR, SAMPLE_BYTE, OUT_RGBA, Bytes({0, 0, 0, 0, 200}), {255, 255, 255, 200}, {}, "byte 4 is the alpha"},
      {COLOR_FOUR, SAMPLE_BYTE, OUT_RGB, Bytes({51, 102, 0, 51}), {164, 123, 204}, {}, "K2 in floats"},
      {COLOR_FOUR, SAMPLE_BYTE, OUT_GRAY, Bytes({0, 0, 0, 0}), {255}, {}, "no ink: white"},
      {COLOR_FOUR, SAMPLE_BYTE, OUT_GRAY_ALPHA, Bytes({255, 0, 0, 0, 9}), {179, 9}, {}, "255 - trunc(76.5)"},
      {COLOR_FOUR, SAMPLE_BYTE, OUT_GRAY, Bytes({255, 255, 255, 255, 9}), {0, 9}, {}, "clamped at 255; byte 1 written too"},
      {COLOR_CONTEXT4, SAMPLE_FLOAT, OUT_RGB, Floats({0.5f, 0.0f, 1.0f, 0.5f, 0.25f}), {63, 127, 0}, {}, "K1"},
      {COLOR_CONTEXT4, SAMPLE_FLOAT, OUT_RGBA, Floats({0.5f, 0.0f, 1.0f, 0.5f, 0.25f}), {63, 127, 0, 63}, {}, "A(slot 4)"},
      {COLOR_CONTEXT4, SAMPLE_FLOAT, OUT_GRAY_ALPHA, Floats({0.5f, 0.0f, 1.0f, 0.5f, 0.25f}), {61, 63}, {}, "G1"},
      {COLOR_CONTEXT4, SAMPLE_FLOAT, OUT_ALPHA, Floats({0, 0, 0, 0, 0.5f}), {127}, {}, "float form: A(slot 4)"},
      {COLOR_CONTEXT4, SAMPLE_BYTE, OUT_ALPHA, Bytes({1, 2, 3, 4, 77}), {77}, {}, "byte form: byte 4"},
      {COLOR_CONTEXT4, SAMPLE_BYTE, OUT_RGBA, Bytes({255, 0, 0, 0, 77}), {0, 255, 255, 77}, {}, "CMYK image with alpha"},
      // Gray.
      {COLOR_GRAY, SAMPLE_BYTE, OUT_RGB, Bytes({100}), {100, 100, 100}, {}, "replicated"},
      {COLOR_GRAY, SAMPLE_BYTE, OUT_RGBA, Bytes({100}), {100, 100, 100, 255}, {}, "opaque"},
      {COLOR_GRAY, SAMPLE_BYTE, OUT_GRAY, Bytes({100}), {100}, {}, "nothing to do"},
      {COLOR_GRAY, SAMPLE_BYTE, OUT_GRAY_ALPHA, Bytes({100}), {100, 255}, {}, "opaque"},
      {COLOR_GRAY, SAMPLE_BYTE, OUT_ALPHA, Bytes({100}), {255}, {}, "opaque"},
      {COLOR_GRAY_ALPHA, SAMPLE_BYTE, OUT_RGBA, Bytes({100, 50}), {100, 100, 100, 50}, {}, "alpha kept"},
      {COLOR_GRAY_ALPHA, SAMPLE_BYTE, OUT_RGB, Bytes({100, 50}), {100, 100, 100}, {}, "replicated"},
      {COLOR_GRAY_ALPHA, SAMPLE_BYTE, OUT_GRAY_ALPHA, Bytes({100, 50}), {100, 50}, {}, "nothing to do"},
      {COLOR_GRAY_ALPHA, SAMPLE_BYTE, OUT_ALPHA, Bytes({100, 50}), {50}, {}, "byte 1"},
      {COLOR_ALPHA_ONLY, SAMPLE_FLOAT, OUT_ALPHA, Bytes({42}), {42}, {}, "nothing to do"},
  };
  return kCells;
}

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class ConverterTest : public testhost::ConversionTest {
};

// Walks the whole table in one test. An ASSERT ends the walk at the first broken call, while the
// EXPECTs on the values let the remaining rows run.
TEST_F(ConverterTest, EverySupportedCellWithoutProfile) {
  for (const Cell& c : Cells()) {
    // Names the row in each failure below, since the line number alone would not tell which cell
    // failed.
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " form " << c.form << " format "
                                    << c.format << ": " << c.why);
    // A new converter for each row keeps the functions chosen by an earlier Select out of this
    // one.
    ColorConverter* cv = CreateColorConverter(c.form, ctx);
    ASSERT_NE(cv, nullptr);
    ColorChannels area;
    // Channels the row does not set are zero, so the result depends on the row alone.
    std::memset(&area, 0, sizeof area);
    for (size_t i = 0; i < c.in.slots.size(); ++i) area.Slots[i] = c.in.slots[i];
    for (size_t i = 0; i < c.in.bytes.size(); ++i) area.Bytes[i] = c.in.bytes[i];
    // The first argument is the profile URI. With none, even the ContextColor rows must settle on
    // a formula, which the next check confirms.
    ASSERT_EQ(cv->Select(nullptr, c.kind, c.format, cv), 1);
    EXPECT_NE(cv->Open, &OpenColorMatching) << "no profile: formula only";
    // Formula cells go through Open and Close as well, and both must report 1, so a caller need
    // not know which route was chosen.
    ASSERT_EQ(cv->Open(cv, ctx), 1);
    ASSERT_EQ(cv->Convert(&area, cv), 1);
    for (size_t i = 0; i < c.out_bytes.size(); ++i) EXPECT_EQ(area.Bytes[i], c.out_bytes[i]) << "byte " << i;
    // Floats are compared exactly: the expected values are table entries, unchanged inputs, or
    // results such as 51 / 255 that must equal the nearest float.
    for (size_t i = 0; i < c.out_slots.size(); ++i) EXPECT_EQ(area.Slots[i], c.out_slots[i]) << "slot " << i;
    ASSERT_EQ(cv->Close(cv, ctx), 1);
    EXPECT_EQ(cv->Destroy(cv, ctx), 1);
  }
}

// A refused Select returns 0 but must still leave Open and Convert callable: both return 1 and the
// colour stays as it was. The rows include formats 0 and 99 and kind 17 next to combinations of
// named constants.
TEST_F(ConverterTest, UnsupportedCellsAreRefusedAndLeaveTheColour) {
  struct Pair {
    uint32_t kind, form, format;
  };
  const Pair kPairs[] = {
      {COLOR_NONE, SAMPLE_FLOAT, OUT_RGB},         {COLOR_FOUR_ALPHA, SAMPLE_FLOAT, OUT_RGB},
      {COLOR_FOUR_ALPHA, SAMPLE_FLOAT, OUT_ALPHA}, {COLOR_CONTEXT5, SAMPLE_FLOAT, OUT_RGB},
      {COLOR_CONTEXT7, SAMPLE_FLOAT, OUT_RGBA},    {COLOR_CONTEXT8, SAMPLE_FLOAT, OUT_RGB},
      {COLOR_CONTEXT5, SAMPLE_FLOAT, OUT_GRAY},    {COLOR_CONTEXT8, SAMPLE_FLOAT, OUT_GRAY_ALPHA},
      {COLOR_FOUR, SAMPLE_BYTE, OUT_RGB_FLOAT},    {COLOR_FOUR, SAMPLE_BYTE, OUT_ALPHA},
      {COLOR_GRAY, SAMPLE_BYTE, OUT_RGBA_FLOAT},   {COLOR_GRAY_ALPHA, SAMPLE_BYTE, OUT_RGB_FLOAT},
      {COLOR_ALPHA_ONLY, SAMPLE_FLOAT, OUT_RGB},   {COLOR_ALPHA_ONLY, SAMPLE_FLOAT, OUT_GRAY},
      {COLOR_SRGB, SAMPLE_FLOAT, OUT_FOUR},        {COLOR_SRGB, SAMPLE_FLOAT, OUT_FOUR_ALPHA},
      {COLOR_SRGB, SAMPLE_FLOAT, 0},               {COLOR_SRGB, SAMPLE_FLOAT, 99},
      {17, SAMPLE_FLOAT, OUT_RGB},                 {COLOR_CONTEXT3, SAMPLE_BYTE, OUT_RGB},
  };
  for (const Pair& p : kPairs) {
    ColorConverter* cv = CreateColorConverter(p.form, ctx);
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(cv->Select(nullptr, p.kind, p.format, cv), 0) << p.kind << " -> " << p.format;
    ColorChannels area;
    // A nonzero fill shows both a cleared and a converted first byte; with zeros, a conversion to
    // black would go unnoticed.
    std::memset(&area, 0x3C, sizeof area);
    EXPECT_EQ(cv->Open(cv, ctx), 1);
    EXPECT_EQ(cv->Convert(&area, cv), 1) << "slots do nothing";
    EXPECT_EQ(area.Bytes[0], 0x3C);
    cv->Destroy(cv, ctx);
  }
}

// Checks the routing only. Select has to make the choice before anything is opened, so the URIs
// need not name a profile that exists.
TEST_F(ConverterTest, OnlyProfileCellsUseColourMatching) {
  struct Route {
    uint32_t kind, form, format;
    const char* uri;
    int matching;
  };
  // A URI alone does not cause matching: the scRGB row has one and stays on its formula, as does
  // the alpha output of COLOR_CONTEXT3. COLOR_CONTEXT4 with an empty URI falls back to K1 instead
  // of being refused.
  const Route kRoutes[] = {
      {COLOR_SRGB, SAMPLE_FLOAT, OUT_RGB, "", 0},              // a solid brush's empty URI
      {COLOR_SCRGB_ALPHA, SAMPLE_FLOAT, OUT_GRAY_ALPHA, "/x.icc", 0},
      {COLOR_CONTEXT3, SAMPLE_FLOAT, OUT_RGB, "/p.icc", 1},
      {COLOR_CONTEXT3_COLOR, SAMPLE_FLOAT, OUT_GRAY, "/p.icc", 1},
      {COLOR_CONTEXT3, SAMPLE_FLOAT, OUT_ALPHA, "/p.icc", 0},  // alpha needs no profile
      {COLOR_CONTEXT4, SAMPLE_FLOAT, OUT_RGBA, "/p.icc", 1},
      {COLOR_CONTEXT4, SAMPLE_FLOAT, OUT_RGBA_FLOAT, "/p.icc", 1},
      {COLOR_CONTEXT4, SAMPLE_FLOAT, OUT_RGB, "", 0},          // four floats, no profile: K1
      {COLOR_CONTEXT6, SAMPLE_FLOAT, OUT_RGB, "/p.icc", 1},
      {COLOR_CONTEXT6, SAMPLE_FLOAT, OUT_GRAY_ALPHA, "/p.icc", 1},
      {COLOR_FOUR, SAMPLE_BYTE, OUT_RGB, nullptr, 0},
  };
  for (const Route& r : kRoutes) {
    ColorConverter* cv = CreateColorConverter(r.form, ctx);
    ASSERT_NE(cv, nullptr);
    ASSERT_EQ(cv->Select(r.uri, r.kind, r.format, cv), 1) << r.kind << " -> " << r.format;
    // Compares two truth values, so a formula row that wrongly picks matching fails just as a
    // matching row that does not.
    EXPECT_EQ(cv->Open == &OpenColorMatching, r.matching == 1) << r.kind << " -> " << r.format;
    EXPECT_EQ(cv->Close == &CloseColorMatching, r.matching == 1);
    if (r.matching) {
      // The input count leaves out alpha: COLOR_CONTEXT6 carries seven floats, six inks and the
      // alpha, and counts 6.
      const uint32_t expected = r.kind == COLOR_CONTEXT6 ? 6 : r.kind == COLOR_CONTEXT4 ? 4 : 3;
      EXPECT_EQ(cv->InputChannelCount, expected);
    }
    cv->Close = nullptr;  // never opened
    cv->Destroy(cv, ctx);
  }
  // An image profile handed in makes a four-channel image a matching cell.
  ColorConverter* cv = CreateColorConverter(SAMPLE_BYTE, ctx);
  ASSERT_NE(cv, nullptr);
  // Four zero bytes are enough here, because the test stops after Select and never opens the
  // profile.
  uint8_t profile[4] = {};
  SetConverterSourceProfile(cv, profile, sizeof profile);
  ASSERT_EQ(cv->Select(nullptr, COLOR_FOUR, OUT_RGB, cv), 1);
  EXPECT_EQ(cv->Open, &OpenColorMatching);
  cv->Close = nullptr;
  cv->Destroy(cv, ctx);
}

TEST_F(ConverterTest, OutputChannelCountFollowsTheFormat) {
  // The count covers colour channels without alpha, so OUT_RGBA gives 3 like OUT_RGB and
  // OUT_GRAY_ALPHA gives 1. OUT_ALPHA, which has no colour, still counts 1.
  const std::pair<uint32_t, uint32_t> kCounts[] = {
      {OUT_RGB, 3}, {OUT_RGBA, 3}, {OUT_RGB_FLOAT, 3}, {OUT_RGBA_FLOAT, 3},
      {OUT_GRAY, 1}, {OUT_GRAY_ALPHA, 1}, {OUT_ALPHA, 1}};
  for (const auto& [format, count] : kCounts) {
    ColorConverter* cv = CreateColorConverter(SAMPLE_FLOAT, ctx);
    ASSERT_NE(cv, nullptr);
    cv->Select(nullptr, COLOR_SRGB, format, cv);
    EXPECT_EQ(cv->OutputChannelCount, count) << format;
    EXPECT_EQ(cv->OutputFormat, format);
    cv->Destroy(cv, ctx);
  }
}

// The table holds the inverse of the BT.709 curve in steps of 1/8192. Entry 128 shows it: the
// curve gives about 0.26149, times 8192 is 2142.1, and 2142 / 8192 is 0.261474609375.
TEST_F(ConverterTest, TransferTableMatchesTheInverseCurve) {
  EXPECT_EQ(ByteToScRgbTable[0], 0.0f);
  EXPECT_EQ(ByteToScRgbTable[255], 1.0f);
  EXPECT_EQ(ByteToScRgbTable[128], 0.261474609375f);
  for (int i = 0; i < 256; ++i) {
    const double v = i / 255.0;
    // The straight part ends at 0.081, which is 4.5 * 0.018, the same join the encoding direction
    // uses.
    const double linear = v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
    // Half a step is the largest error that rounding to the nearest step can leave; the 1e-9
    // covers the double arithmetic.
    EXPECT_NEAR(ByteToScRgbTable[i], linear, 0.5 / 8192 + 1e-9) << i;
    // Scaling a float by a power of two is exact here, so this proves that the entry is a whole
    // number of steps.
    EXPECT_EQ(ByteToScRgbTable[i] * 8192.0f, std::round(ByteToScRgbTable[i] * 8192.0f)) << i;
    // Entry 0 has no predecessor. Equal neighbours are allowed, since rounding can put two entries
    // on the same step.
    if (i) {
      EXPECT_GE(ByteToScRgbTable[i], ByteToScRgbTable[i - 1]);
    }
  }
}

TEST_F(ConverterTest, CreationFailureGivesNull) {
  // Attempts are counted across the run, so the next one is the current count plus one.
  testhost::FailAttempt(testhost::Ledger().attempts + 1);
  EXPECT_EQ(CreateColorConverter(SAMPLE_FLOAT, ctx), nullptr);
  // Disarms the failure so that it cannot hit an allocation of the teardown or of a later test.
  testhost::FailAttempt(0);
}

}  // namespace
