// The glyph run through the exports with the fake engine: glyph choice and
// placement from Indices and UnicodeString, BidiLevel, sideways text,
// offsets, bold, the em cap, font forms, failures and the allocation sweep.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "glyph_support.h"

namespace {

using namespace glyphtest;

struct Placed {
  int glyph, left;
};

// The order is that of the page's bitmaps, and a glyph that is not drawn leaves no entry.
std::vector<Placed> Placements(const GlyphPage& page) {
  std::vector<Placed> out;
  for (const Bitmap15& b : page.bitmaps) out.push_back({b.Glyph(), b.left});
  return out;
}

// Every entry ends with a blank, the last one too, which is why the expected strings end with one.
std::string Text(const std::vector<Placed>& v) {
  std::string s;
  for (const Placed& p : v) s += std::to_string(p.glyph) + "@" + std::to_string(p.left) + " ";
  return s;
}

// Origin (10, 100), em 100 (s = 1), identity transform; a glyph's left is
// trunc(pen + 0.5) + 1; advances: 'a' 11, 'b' 5, 'c' 6, glyph 12 10, 7 5, 9 7.
struct IndicesCase {
  // An empty text leaves the attribute out altogether; it is not passed as an empty string.
  std::u16string text;  // u"" for none
  const char* indices;  // null for none
  const char* expected;
  const char* why;
};

// Traced for "12;;,50": glyph 12 at pen 10 gives left 11 and moves the pen by 10; the empty entry
// takes 'b' from the text at pen 20, left 21, and moves it by 5; the last entry has no index and
// takes 'c' at pen 25, left 26. Its advance of 50 moves only the pen after it, which nothing uses.
const IndicesCase kIndicesCases[] = {
    {u"abc", nullptr, "97@11 98@22 99@27 ", "advances from the font"},
    {u"abc", "12;;,50", "12@11 98@21 99@26 ", "index; empty entry maps; advance without index"},
    {u"ab", "12,;5", "12@11 5@11 ", "an empty advance field is present and 0"},
    {u"ab", "12,,5", "12@16 98@21 ", "a second comma: advance absent, uOffset 5"},
    {u"ab", "(2:1)7", "7@11 ", "one glyph for two code units"},
    {u"a", "(1:2)7;9", "7@11 9@16 ", "two glyphs share one code unit"},
    {u"{}ab", nullptr, "97@11 98@22 ", "the escape prefix is skipped"},
    {u"", "3;4", "3@11 4@19 ", "Indices alone: one glyph per entry"},
    {u"", ";", "0@11 0@16 ", "entries without index draw glyph 0"},
    {u"a?b", nullptr, "97@11 98@22 ", "an unmapped code unit is skipped and keeps the pen"},
    {u"ab", "998;5", "5@20 ", "a glyph not drawn still moves the pen"},
    {u"ab", "999;5", "5@11 ", "a skipped glyph does not move the pen"},
    {u"ab", "(100:1)7;8", "7@11 ", "a cluster past the end of the text is clamped"},
    {u"a", "(1:1000000)7;8", "7@11 8@16 ", "a huge glyph count adds at most the entries left"},
    {u"ab", "(-5:-7)7;8", "7@11 8@16 ", "negative cluster counts change nothing"},
    {u"ab", "12,nan;5", "12@11 5@11 ", "a NaN advance moves the pen by 0"},
    {u"ab", "12,inf;5", "12@11 ", "an infinite advance saturates and leaves the page"},
    {u"ab", "1e1;0x5", "10@11 5@19 ", "exponent and hexadecimal forms convert as strtod"},
    {u"ab", " 7 ; 8", "7@11 8@16 ", "blanks before a number are accepted"},
    {u"abc", "7}8;9", "7@11 9@16 99@23 ", "'}' inside a field ends only its number"},
    {u"abc", "7;}8", "7@11 98@16 99@21 ", "'}' at an entry's start ends the parse"},
};

TEST(GlyphRunTest, IndicesPlaceTheGlyphsTheyName) {
  for (const IndicesCase& c : kIndicesCases) {
    Attributes a;
    if (!c.text.empty()) a.push_back({"UnicodeString", Utf16(c.text)});
    if (c.indices) a.push_back({"Indices", c.indices});
    // Only the attributes under test are given; the origin and em size the table relies on come
    // from GlyphsElement.
    GlyphPage page = RunGlyphs(GlyphsElement(a));
    EXPECT_EQ(page.ok, 1) << c.why;
    EXPECT_TRUE(page.valid) << c.why << ": " << page.error;
    EXPECT_EQ(Text(Placements(page)), c.expected) << c.why;
  }
}

// Shifting OriginX by whole device pixels, or translating by the same amount
// in the RenderTransform, shifts every left by exactly that amount.
TEST(GlyphRunTest, WholePixelShiftsMoveEveryGlyphExactly) {
  for (const IndicesCase& c : kIndicesCases) {
    Attributes a;
    if (!c.text.empty()) a.push_back({"UnicodeString", Utf16(c.text)});
    if (c.indices) a.push_back({"Indices", c.indices});
    const std::vector<Placed> base = Placements(RunGlyphs(GlyphsElement(a)));
    Attributes shifted = a, translated = a;
    // The origin is 10 unless given, so 17 is a shift by 7, the same as the translation in the
    // transform below.
    shifted.push_back({"OriginX", "17"});
    translated.push_back({"RenderTransform", "1,0,0,1,7,0"});
    for (const Attributes& variant : {shifted, translated}) {
      const std::vector<Placed> moved = Placements(RunGlyphs(GlyphsElement(variant)));
      // The count has to agree first, as the loop indexes both lists. It also shows that the shift
      // neither hides a glyph nor brings one into view.
      ASSERT_EQ(moved.size(), base.size()) << c.why;
      for (size_t i = 0; i < base.size(); ++i) {
        EXPECT_EQ(moved[i].glyph, base[i].glyph) << c.why;
        // The match is exact because adding a whole number to a positive pen does not change what
        // trunc(pen + 0.5) cuts off.
        EXPECT_EQ(moved[i].left, base[i].left + 7) << c.why;
      }
    }
  }
}

TEST(GlyphRunTest, BidiLevelOneRunsRightToLeft) {
  // The pen moves back by each advance before the glyph is placed.
  GlyphPage page = RunGlyphs(GlyphsElement({{"UnicodeString", Utf16(u"ab")}, {"BidiLevel", "1"},
                                            {"OriginX", "100"}}));
  // 100 - 11 = 89 gives left 90, then 89 - 5 = 84 gives left 85.
  EXPECT_EQ(Text(Placements(page)), "97@90 98@85 ");
  // An Indices advance replaces the font's after the glyph was placed.
  page = RunGlyphs(GlyphsElement({{"UnicodeString", Utf16(u"ab")}, {"Indices", ",20"},
                                  {"BidiLevel", "1"}, {"OriginX", "100"}}));
  // 'a' is still placed with the font's advance, at pen 89. After that the pen stands at 100 - 20
  // = 80, so 'b' is placed at 75, left 76.
  EXPECT_EQ(Text(Placements(page)), "97@90 98@76 ");
  // Even levels run left to right.
  for (const char* level : {"2", "4"}) {
    page = RunGlyphs(GlyphsElement({{"UnicodeString", Utf16(u"ab")}, {"BidiLevel", level}}));
    EXPECT_EQ(Text(Placements(page)), "97@11 98@22 ") << level;
  }
}

TEST(GlyphRunTest, SidewaysUsesTheOs2ExtentAndTheIndicesAdvance) {
  // em 50: V = ((800 + 200) x 50 / 1000, 0); the placement pen moves by
  // (800 x 50 / 1000 - advance / 2, 0) and back.
  GlyphPage page = RunGlyphs(
      GlyphsElement({{"UnicodeString", Utf16(u"ab")}, {"IsSideways", "true"}, {"FontRenderingEmSize", "50"}}));
  // The fake engine's advances stay 11 and 5 at em 50. 'a' is placed at 10 + 40 - 5.5 = 44.5, left
  // 46; the pen then moves by 50, and 'b' is placed at 60 + 40 - 2.5 = 97.5, left 99.
  EXPECT_EQ(Text(Placements(page)), "97@46 98@99 ");
  ASSERT_EQ(page.bitmaps.size(), 2u);
  EXPECT_EQ(page.bitmaps[0].top, 98);
  // An Indices advance gives the vertical advance (s x 30); the TrueType
  // horizontal advance is not replaced.
  page = RunGlyphs(GlyphsElement({{"UnicodeString", Utf16(u"ab")}, {"Indices", ",30;"},
                                  {"IsSideways", "true"}, {"FontRenderingEmSize", "50"}}));
  // s is 0.5 at em 50, so the pen moves by 15 and 'b' is placed at 25 + 40 - 2.5 = 62.5, left 64.
  // Half of the font's own 5 is still subtracted, not half of the 15.
  EXPECT_EQ(Text(Placements(page)), "97@46 98@64 ");
  // Without an 'OS/2' table the extent is 0: every glyph at the same pen.
  page = RunGlyphs(GlyphsElement({{"UnicodeString", Utf16(u"ab")}, {"IsSideways", "true"},
                                  {"FontRenderingEmSize", "50"}}),
                   MakeFont("\x00\x01\x00\x00", "glyf"));
  // Only the half advances are left: 10 - 5.5 = 4.5 gives left 6, and 10 - 2.5 = 7.5 gives left 9.
  EXPECT_EQ(Text(Placements(page)), "97@6 98@9 ");
}

TEST(GlyphRunTest, OffsetsMoveTheBitmapNotThePen) {
  GlyphPage page = RunGlyphs(GlyphsElement({{"UnicodeString", Utf16(u"ab")}, {"Indices", "12,,5,10"}}));
  ASSERT_EQ(page.bitmaps.size(), 2u);
  // The pen alone would give left 11; the uOffset adds 5.
  EXPECT_EQ(page.bitmaps[0].left, 16);
  EXPECT_EQ(page.bitmaps[0].top, 88);  // 100 - 2 - 10: vOffset is upwards
  // The pen stands at 10 + 10 = 20 for 'b'. Had the offset been added to the pen, left would be
  // 26.
  EXPECT_EQ(page.bitmaps[1].left, 21);
  EXPECT_EQ(page.bitmaps[1].top, 98);
}

TEST(GlyphRunTest, BoldWidensShiftsAndAdvances) {
  // em 100 px: level 2 (one pixel on every side), bold advance 128 (2 px),
  // shift (1, -1).
  GlyphPage page = RunGlyphs(GlyphsElement({{"UnicodeString", Utf16(u"ab")},
                                            {"StyleSimulations", "BoldSimulation"}}));
  ASSERT_EQ(page.bitmaps.size(), 2u);
  // Growing by one pixel on every side takes left from 11 to 10, and the shift brings it back to
  // 11. Upwards both act the same way: 98 - 1 - 1 = 96.
  EXPECT_EQ(page.bitmaps[0].left, 11);
  EXPECT_EQ(page.bitmaps[0].top, 96);
  EXPECT_EQ(page.bitmaps[0].width, 18);
  EXPECT_EQ(page.bitmaps[0].rows, 4);
  // The pen moves by the font's 11 and the bold 2, to 23. The growth to the left and the shift
  // cancel out again.
  EXPECT_EQ(page.bitmaps[1].left, 24);
  // Italic shears the TrueType matrix: A2 += trunc(A1 x tan 20).
  page = RunGlyphs(GlyphsElement({{"UnicodeString", Utf16(u"a")},
                                  {"StyleSimulations", "ItalicSimulation"}}));
  EXPECT_EQ(EngineLog().tt_matrix[0], 6400);
  // The matrix entries are in 1/64 pixel: em 100 gives 6400, and 6400 x tan 20 = 2329.4 is cut to
  // 2329.
  EXPECT_EQ(EngineLog().tt_matrix[1], 2329);
  EXPECT_EQ(EngineLog().tt_matrix[3], 6400);
}

TEST(GlyphRunTest, EmSizeIsCappedByTheLargestCoefficient) {
  RunGlyphs(GlyphsElement({{"UnicodeString", Utf16(u"a")}, {"FontRenderingEmSize", "1000"},
                           {"RenderTransform", "40,0,0,40,0,0"}, {"OriginX", "0"}, {"OriginY", "0"}}));
  // An em of 1000 under a scale of 40 would be 40000 device pixels; the em is reduced to 750,
  // which gives 30000.
  EXPECT_EQ(EngineLog().tt_matrix[0], 40 * 750 * 64);
}

TEST(GlyphRunTest, CffFontsRenderThroughTheCffEntry) {
  // The engine log outlives a single page, so the counter is cleared before the run whose glyphs
  // are counted.
  EngineLog().cff_glyphs = 0;
  GlyphPage page = RunGlyphs(GlyphsElement({{"Indices", "7;8"}, {"FontRenderingEmSize", "20"}}),
                             MakeFont("OTTO", "CFF ", 16));
  EXPECT_EQ(page.ok, 1);
  EXPECT_EQ(EngineLog().cff_glyphs, 2);
  EXPECT_EQ(EngineLog().cff_em, 20);
  EXPECT_FLOAT_EQ(EngineLog().cff_matrix[0], 0.064f * 20);
  // The vertical coefficient has its sign flipped, in contrast to the TrueType matrix, where both
  // diagonal entries are positive.
  EXPECT_FLOAT_EQ(EngineLog().cff_matrix[3], -0.064f * 20);
  EXPECT_EQ(Text(Placements(page)), "7@11 8@16 ");
}

TEST(GlyphRunTest, FontPartsThatCannotBeUsedFailTheElement) {
  struct Case {
    std::vector<uint8_t> font;
    int ok;
    const char* why;
  };
  std::vector<uint8_t> lying_cff = MakeFont("OTTO", "CFF ", 16);
  // Offset 24 is the length field of the first table record: 12 bytes of font header, then tag,
  // checksum and offset of 4 bytes each.
  PutU32(&lying_cff, 24, 0x7FFFFFFF);
  std::vector<uint8_t> huge_collection(64, 0);
  PutTag(&huge_collection, 0, "ttcf");
  PutU32(&huge_collection, 8, 0xFFFFFFFF);
  std::vector<uint8_t> face_past_end(32, 0);
  PutTag(&face_past_end, 0, "ttcf");
  PutU32(&face_past_end, 8, 1);
  // A collection has its face count at offset 8 and the directory offsets from 12 on. The only
  // face here points to 1000 in a part of 32 bytes.
  PutU32(&face_past_end, 12, 1000);
  const Case cases[] = {
      {MakeFont("OTTO", "glyf", 16), 0, "OTTO without a 'CFF ' table"},
      {MakeFont("OTTO", "CFF ", 0), 0, "a 'CFF ' table of length 0"},
      {lying_cff, 0, "a 'CFF ' table past the end of the part"},
      {huge_collection, 0, "a collection claiming 2^32 - 1 faces"},
      {face_past_end, 0, "a face directory past the end"},
      {{'t', 'r', 'u'}, 1, "three bytes are a TrueType part the engine refuses (fake: draws)"},
  };
  for (const Case& c : cases) {
    // These tests do not use the ledger checking fixture, so each case starts with a fresh ledger
    // and checks for itself that no block is left, also when the element fails.
    testhost::ResetLedger();
    GlyphPage page = RunGlyphs(GlyphsElement({{"Indices", "7"}}), c.font);
    EXPECT_EQ(page.ok, c.ok) << c.why;
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << c.why;
  }
}

std::vector<uint8_t> Collection(uint32_t faces) {
  // Each face: a directory of one 'OS/2' table; the tables follow the last
  // directory (shared data).
  const uint32_t head = 12 + 4 * faces;
  // One face's directory: the 12 byte font header and a single 16 byte table record.
  const uint32_t dir = 12 + 16;
  // With three faces the directories start at 24, 52 and 80, and the 96 byte tables at 108, 204
  // and 300.
  const uint32_t tables = head + faces * dir;
  std::vector<uint8_t> f(tables + faces * 96, 0);
  PutTag(&f, 0, "ttcf");
  PutU32(&f, 8, faces);
  for (uint32_t i = 0; i < faces; ++i) {
    const uint32_t at = head + i * dir;
    PutU32(&f, 12 + 4 * i, at);
    f[at + 1] = 1;  // version 0x00010000
    PutU16(&f, at + 4, 1);
    PutTag(&f, at + 12, "OS/2");
    // The table offset counts from the start of the whole collection, not from the face's own
    // directory.
    PutU32(&f, at + 20, tables + i * 96);
    PutU32(&f, at + 24, 96);
    PutU16(&f, tables + i * 96, 1);
    // Offset 68 in 'OS/2' is the typographic ascender. The descender after it stays 0, so the
    // sideways extent comes from this value alone.
    PutU16(&f, tables + i * 96 + 68, 100 * (i + 1));
  }
  return f;
}

TEST(GlyphRunTest, CollectionFacesAreNamedByTheFragment) {
  // The face's 'OS/2' ascender (100 x (face + 1)) shows in sideways text.
  for (uint32_t face = 0; face < 3; ++face) {
    testhost::FakeHost host;
    host.fonts["font.ttf"] = Collection(3);
    GlyphPage page = RunGlyphPage(
        GlyphsElement({{"FontUri", "font.ttf#" + std::to_string(face)}, {"Indices", "7;7"},
                       {"IsSideways", "true"}, {"FontRenderingEmSize", "10"}}),
        &host);
    ASSERT_EQ(page.ok, 1) << face;
    ASSERT_EQ(page.bitmaps.size(), 2u) << face;
    // Both glyphs are the same, so their half advances cancel out and the distance is the extent
    // alone: for face 0, 100 x 10 / 1000 = 1 pixel.
    EXPECT_EQ(page.bitmaps[1].left - page.bitmaps[0].left, int(face + 1)) << face;
  }
  testhost::FakeHost host;
  host.fonts["font.ttf"] = Collection(3);
  // Faces count from 0, so #3 is one past the last of the three and the element fails.
  EXPECT_EQ(RunGlyphPage(GlyphsElement({{"FontUri", "font.ttf#3"}, {"Indices", "7"}}), &host).ok, 0);
}

TEST(GlyphRunTest, ElementsThatDrawNothingStillSucceed) {
  struct Case {
    Attributes attributes;
    int ok;
    int bitmaps;  // -1: not checked
    const char* why;
  };
  // The singular transform has determinant 1 x 4 - 2 x 2 = 0. In the bold case level 625 is
  // rounded up to 626, and half of that is the 313 passes.
  const Case cases[] = {
      {{{"Indices", "7"}, {"RenderTransform", "1,2,2,4,0,0"}}, 1, 0, "singular transform"},
      {{{"Indices", "7"}, {"Clip", "M 0,0 L 0,0 Z"}}, 1, 0, "empty clip"},
      {{{"Indices", "7"}, {"FontUri", "missing.ttf"}}, 0, 0, "the loader has no font"},
      {{{"FontRenderingEmSize", "0"}, {"Indices", "7"}}, 1, 1, "em 0"},
      {{{"RenderTransform", "nan,0,0,1,0,0"}, {"Indices", "7"}}, 1, -1, "a NaN transform"},
      {{}, 0, 0, "neither Indices nor UnicodeString"},
      {{{"RenderTransform", "1e30,0,0,1e30,0,0"}, {"Indices", "7"}}, 1, 0,
       "a pen far off the page saturates and is not drawn"},
      {{{"Indices", "7"}, {"FontRenderingEmSize", "30000"}, {"StyleSimulations", "BoldSimulation"}},
       1, 1, "em 30000 with bold: level 625, 313 passes"},
  };
  for (const Case& c : cases) {
    testhost::ResetLedger();
    GlyphPage page = RunGlyphs(GlyphsElement(c.attributes));
    EXPECT_EQ(page.ok, c.ok) << c.why;
    EXPECT_TRUE(page.valid) << c.why << ": " << page.error;
    if (c.bitmaps >= 0) {
      EXPECT_EQ(page.bitmaps.size(), size_t(c.bitmaps)) << c.why;
    }
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << c.why;
  }
}

TEST(GlyphRunTest, ClipTextsAreParsedIntoTheClip) {
  // A clip of columns 0-14 crops the first glyph and hides the second.
  GlyphPage page = RunGlyphs(GlyphsElement({{"Indices", "7;7"}, {"Clip", "M 0,0 L 15,0 L 15,200 L 0,200 Z"}}));
  ASSERT_EQ(page.ok, 1);
  // Glyph 7 advances by 5, so the second one starts at column 16, just right of the last column
  // that counts.
  ASSERT_EQ(page.bitmaps.size(), 1u);
  EXPECT_EQ(page.bitmaps[0].left, 11);
  EXPECT_EQ(page.bitmaps[0].width, 5);  // columns 11-15: the outline's edge column counts
  // A Clip given as a resource reference replays cleanly.
  std::vector<Event> events = {
      Start("FixedPage.Resources"), Start("ResourceDictionary"),
      Start("PathGeometry", {{"x:Key", "g"}, {"Figures", "M 0,0 L 10,0 L 10,10 Z"}}),
      End("PathGeometry"), End("ResourceDictionary"), End("FixedPage.Resources")};
  auto glyphs = GlyphsElement({{"Indices", "7"}, {"Clip", "{StaticResource g}"}});
  // The resources have to be replayed before the element, which looks the geometry up by its key.
  events.insert(events.end(), glyphs.begin(), glyphs.end());
  testhost::ResetLedger();
  page = RunGlyphs(events);
  EXPECT_TRUE(page.valid) << page.error;
  EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
}

TEST(GlyphRunTest, ATranslucentFillPaintsInsideAGroup) {
  GlyphPage page = RunGlyphs(GlyphsElement({{"Indices", "7"}, {"Fill", "#80FF0000"}}));
  EXPECT_EQ(page.ok, 1);
  EXPECT_TRUE(page.valid) << page.error;
  // The group's opening and its END enclose the bitmap. The second line is not checked, and the
  // last only by its beginning.
  ASSERT_EQ(page.lines.size(), 4u);
  EXPECT_EQ(page.lines[0], "REPLACE_GROUP");
  EXPECT_EQ(page.lines[2], "FILL_BITMAP");
  EXPECT_EQ(page.lines[3].rfind("END", 0), 0u);
}

// A run under an image opacity mask whose image is missing validates (the
// mask is dropped); a run without a Fill writes nothing at all.
TEST(GlyphRunTest, OpacityMaskResourcesAndAMissingFill) {
  const std::vector<Event> resources = {
      Start("FixedPage.Resources"), Start("ResourceDictionary"),
      Start("ImageBrush", {{"x:Key", "m"}, {"ImageSource", "missing.png"}, {"Viewbox", "0,0,1,1"},
                           {"Viewport", "0,0,10,10"}, {"ViewboxUnits", "Absolute"},
                           {"ViewportUnits", "Absolute"}}),
      End("ImageBrush"), End("ResourceDictionary"), End("FixedPage.Resources")};
  for (bool fill : {true, false}) {
    std::vector<Event> events = resources;
    auto glyphs = GlyphsElement({{"Indices", "7"}, {"OpacityMask", "{StaticResource m}"}});
    // This relies on GlyphsElement putting Fill first among the attributes of its first event.
    if (!fill) glyphs[0].attributes.erase(glyphs[0].attributes.begin());  // no Fill
    events.insert(events.end(), glyphs.begin(), glyphs.end());
    GlyphPage page = RunGlyphs(events);
    EXPECT_EQ(page.ok, 1) << fill;
    EXPECT_TRUE(page.valid) << fill << ": " << page.error;
    EXPECT_EQ(page.bitmaps.size(), fill ? 1u : 0u);
    if (!fill) {
      // Without a Fill there must not even be an empty group for the mask.
      EXPECT_TRUE(page.lines.empty());
    }
  }
}

TEST(GlyphRunTest, AMillionEntriesRunPromptly) {
  std::string indices;
  // The advance of 0 keeps the pen in place, so every glyph stays on the page and is recorded.
  for (int i = 0; i < 1000000; ++i) indices += "7,0;";
  GlyphPage page = RunGlyphs(GlyphsElement({{"Indices", indices}}));
  EXPECT_EQ(page.ok, 1);
  EXPECT_TRUE(page.valid) << page.error;
  // The text ends with ';', which opens one more, empty entry. It has no index and draws glyph 0,
  // hence the extra bitmap.
  EXPECT_EQ(page.bitmaps.size(), 1000001u);
}

// Every allocation of a page with a bold, region-clipped run fails in turn:
// the conversion fails, nothing leaks, and what was written validates.
TEST(GlyphRunTest, AllocationFailureSweep) {
  // The slanted top edge keeps the clip from being a plain rectangle, so the run also goes through
  // the region masking.
  const std::vector<Event> content = GlyphsElement(
      {{"UnicodeString", Utf16(u"abc")}, {"StyleSimulations", "BoldSimulation"},
       {"Clip", "M 0,0 L 30,10 L 30,200 L 0,200 Z"}});
  testhost::ResetLedger();
  const GlyphPage reference = RunGlyphs(content);
  ASSERT_EQ(reference.ok, 1);
  // With the bold advances the pens are 10, 23 and 30. 'c' would start at column 31, right of the
  // clip, so only two bitmaps are left.
  ASSERT_EQ(reference.bitmaps.size(), 2u);
  int failed = 0;
  // The loop has no bound of its own; it ends with the first run in which no failure was injected.
  // The ledger is reset before the failure is set, so nth counts from the start of each run.
  for (uint64_t nth = 1;; ++nth) {
    testhost::ResetLedger();
    testhost::FailAttempt(nth);
    const GlyphPage page = RunGlyphs(content);
    testhost::FailAttempt(0);
    ASSERT_EQ(testhost::Ledger().outstanding_blocks, 0u) << nth;
    ASSERT_TRUE(testhost::Ledger().errors.empty()) << nth;
    ASSERT_TRUE(page.valid) << nth << ": " << page.error;
    // No injected failure means that the page made fewer than nth attempts and all of them have
    // been tried. The break comes after the checks, so this last run is checked as well.
    if (testhost::Ledger().injected_failures == 0) break;
    // A page may succeed in spite of a failed allocation, but only with exactly the output of the
    // undisturbed run.
    if (page.ok) {
      EXPECT_EQ(page.chunks, reference.chunks) << nth;
    } else {
      ++failed;
    }
    // Keeps the sweep from running forever should the injection never stop firing.
    ASSERT_LT(nth, 10000u);
  }
  // At least one failure has to reach the caller; otherwise the sweep would pass without having
  // tested a failing page.
  EXPECT_GT(failed, 0);
}

}  // namespace
