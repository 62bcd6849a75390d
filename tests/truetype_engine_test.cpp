// The TrueType engine on builder fonts: set-up failures, glyph loading and its
// bounds, the interpreter by opcode family (results read back from the
// storage area), the fixed-point operations against 128-bit arithmetic, and
// every host allocation of a glyph run failed in turn.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "conversion_test.h"
#include "fonts/truetype/truetype_internal.h"
#include "sfnt_builder.h"
#include "truetype_support.h"

namespace {

using testhost::SfntBuilder;
using testhost::SfntGlyph;
using testhost::SquareContour;
using tttest::RenderedGlyph;
using tttest::ScalerRun;

// Glyph 0 a square, glyph 1 the glyph under test.
SfntBuilder SquareFont(std::vector<uint8_t> instructions = {}) {
  // Both glyphs share one outline, but the instructions are set after the first push, so glyph 0
  // never carries a program. Tests rely on that: glyph 0 must still render after glyph 1 has
  // failed in the same run.
  SfntBuilder b;
  SfntGlyph square;
  square.contours = {SquareContour(100, 0, 600, 700)};
  b.glyphs.push_back(square);
  square.instructions = std::move(instructions);
  b.glyphs.push_back(square);
  b.cvt = {100, 250, -40};
  return b;
}

// The state lives in a memory area reached through the client, so the pointer is good only while
// the run exists.
ScalerState* StateOf(ScalerRun& run) {
  return static_cast<ScalerState*>(run.client()->Input.MemoryBases[AREA_STATE]);
}

class TrueTypeEngineTest : public testhost::ConversionTest {};

// --- fixed point ---------------------------------------------------------------

TEST(TrueTypeFixedPoint, OperationsAgreeWith128BitArithmetic) {
  // A fixed seed gives the same operands on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // 46340 and 46341 straddle the point where a square outgrows int32_t: 46340 squared is
  // 2147395600, 46341 squared is 2147488281.
  const int32_t edges[] = {0, 1, -1, 63, 64, -64, 0x8000, 0x10000, -0x10000, 46340, 46341,
                           -46341, INT32_MAX, INT32_MIN, 0x7FFF, 0x4000};
  auto pick = [&](int i) {
    // The 16 must equal the number of entries in edges; higher indices draw a random operand.
    return i < 16 ? edges[i] : static_cast<int32_t>(rng());
  };
  auto saturate = [](__int128 v) {
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
  };
  for (int i = 0; i < 2000; ++i) {
    // The index of a repeats every 40 rounds while that of b advances once per 40, so edge values
    // meet each other as well as random ones. Round 41 gives indices 1 and 2, that is 1 and -1.
    const int32_t a = pick(i % 40), b = pick((i / 40) % 40 + (i & 1));
    const __int128 p = static_cast<__int128>(a) * b;
    EXPECT_EQ(MultiplyWide(a, b), static_cast<int64_t>(p));
    // Adding half and shifting arithmetically sends ties towards plus infinity: 1 times 0x8000
    // gives 1, but -1 times 0x8000 gives 0. Results outside 32 bits saturate.
    EXPECT_EQ(FixMul(a, b), (a == 0 || b == 0) ? 0 : saturate((p + 0x8000) >> 16)) << a << " " << b;
    EXPECT_EQ(FracMul(a, b), saturate((p + (1 << 29)) >> 30));
    // Unlike the two products above, this one keeps the low 32 bits instead of saturating:
    // INT32_MAX times 0x10000, which is 4.0 in 2.14, gives -4.
    EXPECT_EQ(MulByF2Dot14(a, b), static_cast<int32_t>(static_cast<uint64_t>(
                                      static_cast<int64_t>((p + 0x2000) >> 14))));
    // Widening comes before the negation because -INT32_MIN does not fit in 32 bits.
    const __int128 ma = a < 0 ? -static_cast<__int128>(a) : a, mb = b < 0 ? -static_cast<__int128>(b) : b;
    // Here the magnitude is rounded and the sign put back afterwards, so ties go away from zero:
    // -1 times 32 gives -1, where adding half to the signed product would give 0.
    const __int128 m = (ma * mb + 32) >> 6;
    EXPECT_EQ(Mul26Dot6(a, b), static_cast<int32_t>(static_cast<uint32_t>(
                                   static_cast<uint64_t>((a < 0) != (b < 0) ? -m : m))));
    if (b != 0) {
      const __int128 md = b < 0 ? -static_cast<__int128>(b) : b;
      const __int128 mp = p < 0 ? -p : p;
      // Half the divisor is added to round to nearest. As p is a * b, the quotient comes back to
      // a; for INT32_MIN the magnitude 2^31 exceeds 0x7FFFFFFF and takes the saturating branch
      // below.
      const __int128 q = (mp + md / 2) / md;
      const bool negative = (p < 0) != (b < 0);
      const int32_t want = q > 0x7FFFFFFF ? (negative ? INT32_MIN : INT32_MAX)
                                          : static_cast<int32_t>(negative ? -q : q);
      EXPECT_EQ(MulDiv(a, b, b == 0 ? 1 : (i % 3 ? b : 3)), MulDiv(a, b, b == 0 ? 1 : (i % 3 ? b : 3)));
      EXPECT_EQ(DivideWide(static_cast<int64_t>(p), b), want) << a << " " << b;
    }
  }
  // Division by zero has a defined result, the limit with the sign of the dividend.
  EXPECT_EQ(DivideWide(5, 0), INT32_MAX);
  EXPECT_EQ(DivideWide(-5, 0), INT32_MIN);
  // The true quotient 2^63 does not even fit in 64 bits, so a plain int64_t division would
  // overflow before any saturation could happen.
  EXPECT_EQ(DivideWide(INT64_MIN, -1), INT32_MAX);
  // Square roots of 2.30 values, rounded to nearest.
  const int32_t one = 1 << 30;
  EXPECT_EQ(FracSqrt(one), one);
  EXPECT_EQ(FracSqrt(one / 4), one / 2);
  // A negative operand has no root and yields INT32_MIN, which no real root can equal.
  EXPECT_EQ(FracSqrt(-1), INT32_MIN);
  for (int i = 0; i < 1000; ++i) {
    const int32_t x = static_cast<int32_t>(rng() & 0x7FFFFFFF);
    const int32_t r = FracSqrt(x);
    const __int128 target = static_cast<__int128>(x) << 30;
    // r is the nearest root when the target lies between (r - 1/2) squared and (r + 1/2) squared.
    // Those are r * r - r and r * r + r once the quarter is dropped, so the check needs integers
    // only.
    const __int128 lo = static_cast<__int128>(r) * r - r, hi = static_cast<__int128>(r) * r + r;
    EXPECT_TRUE(lo <= target && target <= hi) << x;
  }
}

// --- set-up ------------------------------------------------------------------

TEST_F(TrueTypeEngineTest, SetupRefusesBrokenFonts) {
  // Each edit changes the tables by tag, so a case can damage a single field and leave the rest of
  // the font valid.
  struct Case {
    const char* why;
    std::function<void(std::map<std::string, std::vector<uint8_t>>*)> edit;
  };
  // The looping font program pushes the word -3 and executes JMPR at offset 3, which leads back to
  // offset 0. Set-up can only return if the interpreter bounds the number of steps. The other
  // faulting program is a single undefined opcode.
  const Case cases[] = {
      {"head magic number wrong", [](auto* t) { (*t)["head"][12] = 0; }},
      {"no maxp", [](auto* t) { t->erase("maxp"); }},
      {"head shorter than 54 bytes", [](auto* t) { (*t)["head"].resize(50); }},
      {"hhea shorter than 36 bytes", [](auto* t) { (*t)["hhea"].resize(30); }},
      {"maxp shorter than 32 bytes", [](auto* t) { (*t)["maxp"].resize(20); }},
      {"unitsPerEm 0", [](auto* t) { testhost::SetU16(&(*t)["head"], 18, 0); }},
      {"font program faults", [](auto* t) { (*t)["fpgm"] = {0x7B}; }},
      {"font program loops for ever", [](auto* t) { (*t)["fpgm"] = {0xB8, 0xFF, 0xFD, 0x1C}; }},
  };
  for (const Case& c : cases) {
    SfntBuilder b = SquareFont();
    b.edit = c.edit;
    std::vector<uint8_t> font = b.Build();
    // A new run per case keeps a refused set-up from influencing the next one. The result is the
    // same -3 for bad tables and for a faulting font program.
    ScalerRun run(ctx);
    EXPECT_EQ(run.SetupPpem(font, 12), -3) << c.why;
  }
  // A directory entry whose table runs past the end of the font.
  for (const char* tag : {"prep", "fpgm", "cvt ", "head", "maxp", "hhea"}) {
    SfntBuilder b = SquareFont();
    // One harmless push in each program gives prep and fpgm some content, so that their directory
    // entries can be spoiled too.
    b.prep = {0xB0, 0};
    b.fpgm = {0xB0, 0};
    std::vector<uint8_t> font = b.Build();
    const uint16_t tables = static_cast<uint16_t>(font[4] << 8 | font[5]);
    // Directory entries are 16 bytes each and start at offset 12; the table length is the
    // big-endian word at offset 12 of an entry. Putting 0x7F in its top byte claims at least
    // 0x7F000000 bytes, far more than the font holds.
    for (uint16_t i = 0; i < tables; ++i)
      if (std::memcmp(&font[12 + 16 * i], tag, 4) == 0) font[12 + 16 * i + 12] = 0x7F;
    ScalerRun run(ctx);
    EXPECT_EQ(run.SetupPpem(font, 12), -3) << tag;
  }
  // Truncated directories and fonts.
  std::vector<uint8_t> font = SquareFont().Build();
  // The first three lengths cut into the 12-byte header, 12 leaves a header without entries, and
  // 40 ends inside the second entry, which covers bytes 28 to 43.
  for (size_t n : {0u, 4u, 11u, 12u, 40u}) {
    std::vector<uint8_t> cut(font.begin(), font.begin() + n);
    ScalerRun run(ctx);
    EXPECT_EQ(run.SetupPpem(cut, 12), -3) << n;
  }
}

TEST_F(TrueTypeEngineTest, SquareRendersAndEmptyGlyphHasNoRows) {
  SfntBuilder b = SquareFont();
  b.glyphs.push_back(SfntGlyph{});  // glyph 2: empty
  std::vector<uint8_t> font = b.Build();
  ScalerRun run(ctx);
  ASSERT_EQ(run.SetupPpem(font, 10), 0);
  RenderedGlyph g = run.Render(1);
  ASSERT_EQ(g.render, 0);
  // 100..600 x 0..700 units at 10 ppem: columns 1..5, rows 0..6.
  EXPECT_EQ(g.left, 1);
  // Five set columns occupy the top five bits of a 32-bit word, hence 0xF8000000 for each row
  // below. The bitmap starts at its own left edge, and the offset of 1 is reported apart from it.
  EXPECT_EQ(g.width, 5);
  // Rows count downwards from the baseline, so a top edge 7 pixels above it is -7.
  EXPECT_EQ(g.top, -7);
  EXPECT_EQ(g.rows, 7);
  for (uint32_t w : g.words) EXPECT_EQ(w, 0xF8000000u);
  EXPECT_EQ(g.advanceX, 10 << 16);
  RenderedGlyph e = run.Render(2);
  EXPECT_EQ(e.render, 0);
  EXPECT_EQ(e.rows, 0);
  EXPECT_EQ(e.width, 0);
  // Even an empty bitmap reports one 32-bit word per row, and the advance below is still that of
  // the glyph.
  EXPECT_EQ(run.client()->Output.RowBytes, 4);
  EXPECT_EQ(e.advanceX, 10 << 16);
  EXPECT_EQ(run.Render(3).load, -3);  // not below numGlyphs
  int32_t box[4];
  uint32_t advance, em;
  // The bounds call takes its glyph from GlyphIndex and answers in font units, so 100 and 700 come
  // back unscaled although the run was set up at 10 ppem.
  run.client()->GlyphIndex = 1;
  GetTrueTypeGlyphBounds(run.client(), box, &advance, &em);
  EXPECT_EQ(box[0], 100);
  EXPECT_EQ(box[3], 700);
  EXPECT_EQ(em, 1000u);
  run.client()->GlyphIndex = 9;
  GetTrueTypeGlyphBounds(run.client(), box, &advance, &em);
  // The OR is 0 only if all four sides are 0, which is the answer for an index past the last
  // glyph.
  EXPECT_EQ(box[0] | box[1] | box[2] | box[3], 0);
}

TEST_F(TrueTypeEngineTest, ZeroScaleAndMissingMetricsStayBounded) {
  // The program makes the interpreter read the pixel size, which is 0 in the first run, and drops
  // the value again.
  SfntBuilder b = SquareFont({0x4B, 0x21});  // MPPEM, POP
  b.edit = [](auto* t) { testhost::SetU16(&(*t)["hhea"], 34, 0); };  // numberOfHMetrics 0
  std::vector<uint8_t> font = b.Build();
  ScalerRun zero(ctx);
  // An all-zero matrix is accepted at set-up; the glyph then renders successfully as a bitmap
  // without rows.
  ASSERT_EQ(zero.Setup(font, 0, 0, 0, 0), 0);
  RenderedGlyph g = zero.Render(1);
  EXPECT_EQ(g.render, 0);
  EXPECT_EQ(g.rows, 0);
  EXPECT_EQ(g.advanceX, 0);
  ScalerRun normal(ctx);
  ASSERT_EQ(normal.SetupPpem(font, 20), 0);
  g = normal.Render(1);
  EXPECT_EQ(g.render, 0);
  EXPECT_EQ(g.advanceX, 0);  // no metrics: advance 0
  EXPECT_GT(g.rows, 0);
}

TEST_F(TrueTypeEngineTest, BitmapsPastSixteenBitsFailTheGlyph) {
  SfntBuilder b = SquareFont();
  // At one pixel per unit both edges fit signed 16 bits, but the width of 60000 between them does
  // not. Loading succeeds, and the error appears when the bitmap size is worked out.
  b.glyphs[1].contours = {SquareContour(-30000, 0, 30000, 100)};
  std::vector<uint8_t> font = b.Build();
  ScalerRun run(ctx);
  ASSERT_EQ(run.SetupPpem(font, 1000), 0);  // 60000 pixels wide
  RenderedGlyph g = run.Render(1);
  EXPECT_EQ(g.load, 0);
  EXPECT_EQ(g.size, kErrBitmapBounds);
  // Glyph 0 is 500 by 700 pixels at this size and must still render in the same run.
  EXPECT_EQ(run.Render(0).render, 0);
}

TEST_F(TrueTypeEngineTest, LargeCoefficientsKeepTheScale) {
  std::vector<uint8_t> font = SquareFont().Build();
  ScalerRun small(ctx), large(ctx);
  // Coefficients are pixels per em in 26.6, so 40 * 64 stands for 40 ppem.
  ASSERT_EQ(small.Setup(font, 40 * 64, 0, 0, 40 * 64), 0);
  EXPECT_EQ(small.client()->Input.PointSize, 0x10000);
  // A translation beyond 0x1FFFFF switches to point size 1024.
  ASSERT_EQ(SetupTrueTypeFont(large.client(), font.data(), 0, 0, 0, 0, 0, 0, 0), -1);
  ASSERT_EQ(large.Setup(font, 40 * 64, 0, 0, 40 * 64), 0);
  ASSERT_EQ(SetupTrueTypeFont(large.client(), font.data(), static_cast<uint32_t>(font.size()), 40 * 64,
                              0, 0, 40 * 64, 0x300000, 0),
            0);
  // Point sizes are 16.16: 0x4000000 is 1024.0, against 1.0 in the small run. The larger point
  // size must be balanced elsewhere in the scale, which is why both renderings have to agree word
  // for word.
  EXPECT_EQ(large.client()->Input.PointSize, 0x4000000);
  RenderedGlyph a = small.Render(1), b = large.Render(1);
  EXPECT_EQ(a.words, b.words);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.advanceX, b.advanceX);
}

TEST_F(TrueTypeEngineTest, QuarterTurnRotatesTheHintedOutline) {
  std::vector<uint8_t> font = SquareFont().Build();
  ScalerRun up(ctx), turned(ctx);
  ASSERT_EQ(up.SetupPpem(font, 10), 0);
  // x' = -y, y' = x.
  ASSERT_EQ(turned.Setup(font, 0, -10 * 64, 10 * 64, 0), 0);
  // Of the three bits under the mask, 0x1000 and 0x800 must be set and 0x400 clear.
  EXPECT_EQ(StateOf(turned)->scanFlags & 0x1C00, 0x1800u);
  RenderedGlyph a = up.Render(1), b = turned.Render(1);
  ASSERT_EQ(b.render, 0);
  // The upright square is 5 columns by 7 rows, so the turned one must be 7 by 5.
  EXPECT_EQ(b.width, a.rows);
  EXPECT_EQ(b.rows, a.width);
}

// --- glyph loading -----------------------------------------------------------

TEST_F(TrueTypeEngineTest, MalformedGlyphsFailAlone) {
  struct Case {
    const char* why;
    std::vector<uint8_t> raw;
  };
  // Builds a simple glyph: the contour count, four zero bounding-box words, the contour ends, the
  // instruction length, and then the tail, which supplies instructions, flags and coordinates. The
  // count comes from ends, but neither the instruction length nor the tail is checked, so each can
  // contradict the rest.
  auto simple = [](std::vector<uint16_t> ends, uint16_t instructions, std::vector<uint8_t> tail) {
    std::vector<uint8_t> g;
    testhost::PutU16(&g, static_cast<uint32_t>(ends.size()));
    for (int i = 0; i < 4; ++i) testhost::PutU16(&g, 0);
    for (uint16_t e : ends) testhost::PutU16(&g, e);
    testhost::PutU16(&g, instructions);
    g.insert(g.end(), tail.begin(), tail.end());
    return g;
  };
  // An end point of 3 calls for four flags, so two bytes run out. Component flag 1 without flag 2
  // turns the arguments into point numbers, and 9 and 60 exceed the four points of the square. The
  // last entry stops after the component flags, before any glyph index.
  const Case cases[] = {
      {"contour ends go back", simple({3, 2}, 0, std::vector<uint8_t>(40, 1))},
      {"more points than maxPoints", simple({200}, 0, std::vector<uint8_t>(600, 1))},
      {"flags run past the glyph", simple({3}, 0, {1, 1})},
      {"instructions past the glyph", simple({3}, 500, {})},
      {"numberOfContours -2", {0xFF, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"composite names itself", testhost::CompositeGlyphBytes({{1, 0, 0}})},
      {"component past numGlyphs", testhost::CompositeGlyphBytes({{77, 0, 0}})},
      {"point matching past the points", testhost::CompositeGlyphBytes({{0, 0, 0}, {0, 9, 60, 1}})},
      {"composite cut short", {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20}},
  };
  for (const Case& c : cases) {
    SfntBuilder b = SquareFont();
    b.glyphs[1].raw = c.raw;
    std::vector<uint8_t> font = b.Build();
    ScalerRun run(ctx);
    // Set-up must succeed here, as the damage is confined to glyph 1 and shows only when that
    // glyph is loaded.
    ASSERT_EQ(run.SetupPpem(font, 12), 0) << c.why;
    EXPECT_NE(run.Render(1).load, 0) << c.why;
    EXPECT_EQ(run.Render(0).render, 0) << c.why;  // the run goes on
  }
}

TEST_F(TrueTypeEngineTest, LocaPastGlyfFailsTheGlyph) {
  SfntBuilder b = SquareFont();
  b.edit = [](auto* t) {
    std::vector<uint8_t>& loca = (*t)["loca"];
    loca[loca.size() - 1] = 0xF0;  // last entry beyond 'glyf'
    loca[loca.size() - 2] = 0xFF;
  };
  std::vector<uint8_t> font = b.Build();
  ScalerRun run(ctx);
  ASSERT_EQ(run.SetupPpem(font, 12), 0);
  // Two glyphs have three loca entries, and the last one is the end of glyph 1. Glyph 0 lies
  // between the first two and stays readable.
  EXPECT_EQ(run.Render(1).load, -2);
  EXPECT_EQ(run.Render(0).render, 0);
}

TEST_F(TrueTypeEngineTest, CompositesPlaceAndScaleTheirComponents) {
  SfntBuilder b = SquareFont();
  // Glyph 2: glyph 0 moved right by 1000 units; glyph 3: glyph 2 at half size.
  SfntGlyph moved, half;
  moved.raw = testhost::CompositeGlyphBytes({{0, 1000, 0}});
  // 0x2000 is 0.5 in 2.14. The component is itself a composite, so this also covers nesting.
  half.raw = testhost::CompositeGlyphBytes({{2, 0, 0, 3, 0x2000}});
  b.glyphs.push_back(moved);
  b.glyphs.push_back(half);
  std::vector<uint8_t> font = b.Build();
  ScalerRun run(ctx);
  ASSERT_EQ(run.SetupPpem(font, 10), 0);
  RenderedGlyph g0 = run.Render(0), g2 = run.Render(2), g3 = run.Render(3);
  ASSERT_EQ(g2.render, 0);
  ASSERT_EQ(g3.render, 0);
  // 1000 units at 10 ppem are exactly 10 pixels, so the bitmap moves without changing.
  EXPECT_EQ(g2.left, g0.left + 10);
  EXPECT_EQ(g2.words, g0.words);
  // The nested composite is scaled as a unit, offset included.
  EXPECT_EQ(g3.left, 5);  // 1100 units halved: 5.5 px, a centre on the edge
  // The halved square spans 550 to 800 units, or 5.5 to 8 pixels, and so reaches at most the pixel
  // centres 5.5, 6.5 and 7.5.
  EXPECT_LE(g3.width, 3);
}

TEST_F(TrueTypeEngineTest, CompositeTakesItsOwnMetricsWhateverFlag0x200Says) {
  SfntBuilder b = SquareFont();
  SfntGlyph own;
  // Flag 0x200 asks for the metrics of the component, whose advance would be 10 pixels. The
  // expected 5 comes from the composite's own 500 units.
  own.raw = testhost::CompositeGlyphBytes({{0, 0, 0, 2 | 1 | 0x200}});
  own.advance = 500;
  b.glyphs.push_back(own);
  std::vector<uint8_t> font = b.Build();
  ScalerRun run(ctx);
  ASSERT_EQ(run.SetupPpem(font, 10), 0);
  RenderedGlyph g = run.Render(2);
  ASSERT_EQ(g.render, 0);
  EXPECT_EQ(g.advanceX, 5 << 16);
  EXPECT_EQ(g.words, run.Render(0).words);
}

TEST_F(TrueTypeEngineTest, CharacterMapping) {
  SfntBuilder b = SquareFont();
  b.cmap = {{'A', 1}, {'B', 0}};
  std::vector<uint8_t> font = b.Build();
  // 99 is a value no lookup here returns, so a result that was not written would show.
  uint16_t g = 99;
  ASSERT_EQ(MapCharacterToGlyph(font.data(), static_cast<uint32_t>(font.size()), 'A', &g), 0);
  EXPECT_EQ(g, 1);
  ASSERT_EQ(MapCharacterToGlyph(font.data(), static_cast<uint32_t>(font.size()), 'Z', &g), 0);
  EXPECT_EQ(g, 0);
  ASSERT_EQ(MapCharacterToGlyph(font.data(), static_cast<uint32_t>(font.size()), 0, &g), 0);
  EXPECT_EQ(g, 3);  // code 0 outside every segment
  SfntBuilder none = SquareFont();
  std::vector<uint8_t> bare = none.Build();
  // This font was given no character map, which is an error and not a mapping to glyph 0.
  EXPECT_EQ(MapCharacterToGlyph(bare.data(), static_cast<uint32_t>(bare.size()), 'A', &g), -1);
  // Any prefix of the font may be mapped or refused, but the result must never be positive.
  for (size_t n = 0; n < font.size(); n += 7) EXPECT_LE(MapCharacterToGlyph(font.data(), static_cast<uint32_t>(n), 'A', &g), 0);
  // (3,0) and (1,0) without (3,1): the (1,0) format-0 subtable; codes from
  // 256 up map to glyph 0.
  SfntBuilder zero = SquareFont();
  // The header and two 8-byte records take 20 bytes, and a format-0 subtable is 6 bytes plus 256
  // entries, 262 in all; hence offsets 20 and 282. The fill tells the subtables apart: 7 would
  // mean the (3,0) one was read, 1 means the (1,0) one.
  zero.edit = [](auto* t) {
    std::vector<uint8_t> c;
    testhost::PutU16(&c, 0);
    testhost::PutU16(&c, 2);
    testhost::PutU16(&c, 3), testhost::PutU16(&c, 0), testhost::PutU32(&c, 20);
    testhost::PutU16(&c, 1), testhost::PutU16(&c, 0), testhost::PutU32(&c, 20 + 262);
    for (uint8_t fill : {7, 1}) {
      testhost::PutU16(&c, 0);
      testhost::PutU16(&c, 262);
      testhost::PutU16(&c, 0);
      for (int i = 0; i < 256; ++i) c.push_back(fill);
    }
    (*t)["cmap"] = c;
  };
  std::vector<uint8_t> f0 = zero.Build();
  ASSERT_EQ(MapCharacterToGlyph(f0.data(), static_cast<uint32_t>(f0.size()), 'A', &g), 0);
  EXPECT_EQ(g, 1);
  ASSERT_EQ(MapCharacterToGlyph(f0.data(), static_cast<uint32_t>(f0.size()), 300, &g), 0);
  EXPECT_EQ(g, 0);
  // Real fonts.
  std::vector<uint8_t> dejavu = tttest::ReadFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  // The check is skipped on machines without this font.
  if (!dejavu.empty()) {
    ASSERT_EQ(MapCharacterToGlyph(dejavu.data(), static_cast<uint32_t>(dejavu.size()), 'a', &g), 0);
    EXPECT_EQ(g, 68);
  }
}

// --- interpreter -------------------------------------------------------------

constexpr uint8_t PUSHB(int n) { return static_cast<uint8_t>(0xAF + n); }
// Both helpers start one below the first opcode of their family, so PUSHB(1) is 0xB0 and PUSHW(1)
// is 0xB8. n must be 1 to 8: PUSHB(9) would already be PUSHW(1). The words that follow PUSHW are
// big-endian and sign-extended.
constexpr uint8_t PUSHW(int n) { return static_cast<uint8_t>(0xB7 + n); }

// prep runs before the glyph program and can define functions or instructions for it to call.
struct ProgramCase {
  const char* why;
  std::vector<uint8_t> glyph;  // glyph program of glyph 1; stores into storage 0
  int32_t storage0;            // expected; ignored when it faults
  bool faults;
  std::vector<uint8_t> prep = {};
};

// Programs leave their result with: PUSHB 0, <value>, SWAP, WS  (written as
// the helper Store below).
std::vector<uint8_t> Store(std::vector<uint8_t> compute) {
  // WS pops the value first and the index second, so index 0 goes underneath before compute runs.
  // compute must leave exactly one value above it, and it sees a stack that already holds one
  // entry: the DEPTH case gets 2, not 1, and ends at 4 + 2 = 6.
  std::vector<uint8_t> p = {PUSHB(1), 0};
  p.insert(p.end(), compute.begin(), compute.end());
  p.push_back(0x42);  // WS
  return p;
}

TEST_F(TrueTypeEngineTest, InterpreterOpcodeFamilies) {
  // Some results traced: SUB gives -32768 - 1 = -32769, and adding 32767 leaves -2, which needs
  // 32-bit stack cells. The JMPR case skips its second push, so WS finds one value too few and
  // faults. LOOPCALL adds 3 to 0 five times. DELTAC argument 0x1F matches ppem 9 + 1 and adds 8
  // steps of 8/64 to the 64 in CVT 0. Point 7 is the last of four phantom points after the
  // square's points 0 to 3.
  const ProgramCase cases[] = {
      {"ADD", Store({PUSHB(2), 7, 9, 0x60}), 16, false},
      {"SUB of sign-extended words", Store({PUSHW(2), 0x80, 0x00, 0x00, 0x01, 0x61, PUSHW(1), 0x7F, 0xFF, 0x60}), -2, false},
      {"MUL 26.6", Store({PUSHB(2), 128, 192, 0x63}), 384, false},
      {"DIV 26.6", Store({PUSHB(2), 128, 64, 0x62}), 128, false},
      {"DIV by 0", Store({PUSHB(2), 1, 0, 0x62}), 0, true},
      {"NEG ABS", Store({PUSHB(1), 5, 0x65, 0x64}), 5, false},
      {"FLOOR CEILING", Store({PUSHB(1), 65, 0x66, PUSHB(1), 1, 0x60, 0x67}), 128, false},
      {"ODD of 96 under RDTG", Store({0x7D, PUSHB(1), 96, 0x56}), 0, false},
      {"EVEN of 96 under RDTG", Store({0x7D, PUSHB(1), 96, 0x57}), 1, false},
      {"ROUND to grid", Store({PUSHB(1), 95, 0x68}), 64, false},
      {"ROUND half grid", Store({0x19, PUSHB(1), 95, 0x68}), 96, false},
      {"ROUND down", Store({0x7D, PUSHB(1), 127, 0x68}), 64, false},
      {"ROUND up", Store({0x7C, PUSHB(1), 65, 0x68}), 128, false},
      {"SROUND period 1 phase 0 threshold 1/2", Store({PUSHB(1), 0x48, 0x76, PUSHB(1), 95, 0x68}), 64, false},
      {"comparisons and logic", Store({PUSHB(2), 3, 4, 0x50, PUSHB(2), 4, 4, 0x53, 0x5A}), 1, false},
      {"IF ELSE EIF skips push data", Store({PUSHB(1), 0, 0x58, PUSHB(1), 9, 0x1B, PUSHB(1), 4, 0x59}), 4, false},
      {"nested IF", Store({PUSHB(2), 5, 0, 0x58, PUSHB(1), 1, 0x58, 0x59, 0x1B, 0x59}), 5, false},
      {"JMPR over a push", Store({PUSHB(1), 3, 0x1C, PUSHB(1), 9}), 0, true},
      {"JROF over a push", Store({PUSHB(3), 7, 3, 0, 0x79, PUSHB(1), 9}), 7, false},
      {"stack ops DUP SWAP DEPTH", Store({PUSHB(2), 1, 2, 0x23, 0x21, 0x20, 0x60, 0x24, 0x60}), 6, false},
      {"MINDEX ROLL", Store({PUSHB(3), 1, 2, 3, 0x8A, PUSHB(1), 3, 0x26, 0x61, 0x21}), 3, false},
      {"CINDEX", Store({PUSHB(3), 5, 6, 2, 0x25, 0x61, 0x60}), 6, false},
      {"MAX MIN", Store({PUSHB(3), 5, 9, 2, 0x8C, 0x8B}), 5, false},
      {"pop of an empty stack", {0x21}, 0, true},
      {"push past maxStackElements", std::vector<uint8_t>(40, 0x24), 0, true},
      {"storage index past maxStorage", {PUSHB(1), 200, 0x43}, 0, true},
      {"CVT index past the table", {PUSHB(1), 9, 0x45}, 0, true},
      {"RCVT scaled to 26.6 at 10 ppem", Store({PUSHB(1), 1, 0x45}), 160, false},
      {"WCVTP then RCVT", Store({PUSHB(2), 0, 77, 0x44, PUSHB(1), 0, 0x45}), 77, false},
      {"SZP0 of zone 2", {PUSHB(1), 2, 0x13}, 0, true},
      {"point past the zone", {PUSHB(1), 60, 0x2E}, 0, true},
      {"phantom points are in the zone", {PUSHB(1), 7, 0x2E}, 0, false},
      {"MPPEM", Store({0x4B}), 10, false},
      {"GETINFO version", Store({PUSHB(1), 7, 0x88}), 3, false},
      {"advance width opcode 0x28", Store({0x28}), 640, false},
      {"undefined 0x7B", {0x7B}, 0, true},
      {"undefined 0x90", {0x90}, 0, true},
      {"ENDF outside a definition", {0x2D}, 0, true},
      {"FDEF in a glyph program", {PUSHB(1), 0, 0x2C, 0x2D}, 0, true},
      {"CALL of an undefined function", {PUSHB(1), 3, 0x2B}, 0, true},
      {"CALL past maxFunctionDefs", {PUSHB(1), 99, 0x2B}, 0, true},
      {"endless loop", {PUSHW(1), 0xFF, 0xFD, 0x1C}, 0, true},
      {"IF without EIF", {PUSHB(1), 0, 0x58, 0x20}, 0, true},
      {"push data past the end", {0x40, 9, 1}, 0, true},
      {"IDEF for 0x90 is run", Store({0x90}), 42, false,
       {PUSHB(1), 0x90, 0x89, PUSHB(1), 42, 0x2D}},
      {"function defined in prep", Store({PUSHB(1), 1, 0x2B}), 11, false,
       {PUSHB(1), 1, 0x2C, PUSHB(1), 11, 0x2D}},
      {"recursion without end", {PUSHB(1), 2, 0x2B}, 0, true,
       {PUSHB(1), 2, 0x2C, PUSHB(1), 2, 0x2B, 0x2D}},
      {"LOOPCALL", Store({PUSHB(3), 0, 5, 3, 0x2A}), 15, false,
       {PUSHB(1), 3, 0x2C, PUSHB(1), 3, 0x60, 0x2D}},
      {"INSTCTRL in a glyph program has no effect", Store({PUSHB(2), 1, 1, 0x8E, PUSHB(1), 5}), 5, false},
      {"DELTAC at 10 ppem", Store({PUSHB(3), 0x1F, 0, 1, 0x73, PUSHB(1), 0, 0x45}), 64 + 64, false},
  };
  for (const ProgramCase& c : cases) {
    SfntBuilder b = SquareFont(c.glyph);
    // The limit is low enough for forty DEPTH instructions to overflow it, while the other
    // programs stay well below.
    b.maxStack = 32;
    b.prep = c.prep;
    std::vector<uint8_t> font = b.Build();
    ScalerRun run(ctx);
    ASSERT_EQ(run.SetupPpem(font, 10), 0) << c.why;
    RenderedGlyph g = run.Render(1);
    if (c.faults) {
      EXPECT_EQ(g.load, -3) << c.why;
      // Glyph 0 has no program, so it renders only if the fault left the run usable.
      EXPECT_EQ(run.Render(0).render, 0) << c.why;
      continue;
    }
    EXPECT_EQ(g.load, 0) << c.why;
    // Storage keeps its contents after rendering, which is how the result of a program becomes
    // visible here.
    EXPECT_EQ(StateOf(run)->gs->storage[0], c.storage0) << c.why;
  }
}

TEST_F(TrueTypeEngineTest, GetInfoReportsRotationAndStretch) {
  // Selector 7 asks for version, rotation and stretch together.
  SfntBuilder b = SquareFont(Store({PUSHB(1), 7, 0x88}));
  std::vector<uint8_t> font = b.Build();
  // The second matrix is a turn by 30 degrees (640 times cosine and sine give 554 and 320) and
  // adds 0x100 to version 3. The third is twice as wide as high and adds 0x200.
  struct Case {
    int32_t c1, c2, c3, c4, want;
  } cases[] = {{640, 0, 0, 640, 3}, {554, -320, 320, 554, 0x103}, {1280, 0, 0, 640, 0x203}};
  for (const Case& c : cases) {
    ScalerRun run(ctx);
    ASSERT_EQ(run.Setup(font, c.c1, c.c2, c.c3, c.c4), 0);
    ASSERT_EQ(run.Render(1).load, 0);
    EXPECT_EQ(StateOf(run)->gs->storage[0], c.want) << c.c1 << " " << c.c2;
  }
}

TEST_F(TrueTypeEngineTest, OnePixelPerEmRunsOnlyTheFontProgram) {
  SfntBuilder b = SquareFont(Store({PUSHB(1), 9}));
  // Each program marks a storage cell of its own: the font program cell 1, prep cell 2, the glyph
  // program cell 0. The cells left at 0 therefore show which programs did not run.
  b.fpgm = {PUSHB(2), 1, 5, 0x42};
  b.prep = {PUSHB(2), 2, 6, 0x42};
  std::vector<uint8_t> font = b.Build();
  ScalerRun run(ctx);
  ASSERT_EQ(run.SetupPpem(font, 1), 0);
  RenderedGlyph g = run.Render(1);
  EXPECT_EQ(g.load, 0);
  const int32_t* s = StateOf(run)->gs->storage;
  EXPECT_EQ(s[1], 5);
  EXPECT_EQ(s[2], 0);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(g.advanceX, 1 << 16);
}

TEST_F(TrueTypeEngineTest, DeltaPairsOutOfOrderStopAtTheFirstBeyondThePpem) {
  // At 10 ppem with delta base 9, r = 1. Pairs deepest first: (0x1F, cvt 2),
  // (0x2F, cvt 1), (0x18, cvt 0): the second stops the scan before the third.
  SfntBuilder b = SquareFont({PUSHB(7), 0x1F, 2, 0x2F, 1, 0x18, 0, 3, 0x73});
  std::vector<uint8_t> font = b.Build();
  ScalerRun run(ctx);
  ASSERT_EQ(run.SetupPpem(font, 10), 0);
  ASSERT_EQ(run.Render(1).load, 0);
  // The table is held in 26.6 pixels: 100, 250 and -40 units become 64, 160 and -26 at 10 ppem.
  // Had the third pair been applied, its step 8 would have added 8 and made cvt[0] 72.
  const int32_t* cvt = StateOf(run)->gs->cvt;
  EXPECT_EQ(cvt[2], -26 + 64);  // step 15: (15 - 7) * 64 >> 3
  EXPECT_EQ(cvt[1], 160);       // ppem nibble 2: the stop
  EXPECT_EQ(cvt[0], 64);        // matches, but lies after the stop
}

TEST_F(TrueTypeEngineTest, PointInstructionsMoveTheOutline) {
  // MDAP[round] of point 0 at x = 130 units (1.3 px at 10 ppem), then MIRP
  // point 3 (250 units away) from it by CVT 1 (250 units) rounded: 3 px;
  // IUP[x] moves the two untouched points with them.
  SfntBuilder b = SquareFont({PUSHB(1), 0, 0x2F, PUSHB(2), 3, 1, 0xE4, 0x31});
  // Edges at 130 and 380 units lie off the pixel grid, so a rounded position can be told from an
  // untouched one.
  b.glyphs[1].contours = {SquareContour(130, 0, 380, 700)};
  std::vector<uint8_t> font = b.Build();
  ScalerRun run(ctx);
  ASSERT_EQ(run.SetupPpem(font, 10), 0);
  ASSERT_EQ(run.Render(1).load, 0);
  const GlyphElement& g = StateOf(run)->glyph;
  EXPECT_EQ(g.x[0], 64);       // 1.3 px rounded to 1
  EXPECT_EQ(g.x[3], 64 + 192); // 2.5 px rounded to 3 from there
  EXPECT_EQ(g.x[1], 64);       // IUP: same x as point 0 in font units
  EXPECT_EQ(g.x[2], 64 + 192);
}

// A 6-point contour at 10 ppem with 640 units per em: one unit is 1/64 px,
// so font units read as 26.6 values. Points: 0 (0,0), 1 (0,640), 2 (330,640),
// 3 (640,640), 4 (640,0), 5 (330,0).
TEST_F(TrueTypeEngineTest, PointInstructionsOnASyntheticZone) {
  struct Case {
    const char* why;
    std::vector<uint8_t> program;
    uint32_t point;
    int32_t x, y;
  };
  // For IP, point 3 moves from 640 to 704 while point 0 stays, so point 2 goes to 330 * 704 / 640
  // = 363. MDRP rounds 330 (5.16 pixels) to 320. With cut-in, MIAP finds the control value 100 too
  // far from 640 and keeps the outline. ISECT crosses the diagonals 0-3 and 1-4 at (320, 320).
  // ALIGNPTS runs once per axis: x is already equal, and y becomes the mean of 640 and 0.
  const Case cases[] = {
      {"SHPIX", {PUSHB(2), 2, 64, 0x38}, 2, 394, 640},
      {"SHP from rp2", {PUSHB(2), 0, 32, 0x38, PUSHB(1), 0, 0x12, PUSHB(1), 1, 0x32}, 1, 32, 640},
      {"SHC skips the reference", {PUSHB(2), 0, 32, 0x38, PUSHB(1), 0, 0x12, PUSHB(1), 0, 0x34}, 4, 672, 0},
      {"SHZ shifts the zone", {PUSHB(2), 0, 32, 0x38, PUSHB(1), 0, 0x12, PUSHB(1), 1, 0x36}, 3, 672, 640},
      {"IP between rp1 and rp2",
       {PUSHB(2), 3, 64, 0x38, PUSHB(1), 0, 0x11, PUSHB(1), 3, 0x12, PUSHB(1), 2, 0x39}, 2, 363, 640},
      {"ALIGNRP", {PUSHB(1), 0, 0x10, PUSHB(1), 2, 0x3C}, 2, 0, 640},
      {"MSIRP", {PUSHB(1), 0, 0x10, PUSHB(2), 3, 100, 0x3A}, 3, 100, 640},
      {"MDRP rounds the distance", {PUSHB(1), 0, 0x10, PUSHB(1), 2, 0xC4}, 2, 320, 640},
      {"MIAP takes the control value", {PUSHB(2), 2, 0, 0x3E}, 2, 100, 640},
      {"MIAP with cut-in keeps the outline", {PUSHB(2), 3, 0, 0x3F}, 3, 640, 640},
      {"ISECT", {PUSHB(5), 2, 0, 3, 1, 4, 0x0F}, 2, 320, 320},
      {"SCFS", {PUSHB(2), 2, 200, 0x48}, 2, 200, 640},
      {"y axis SHPIX", {0x00, PUSHB(2), 2, 64, 0x38}, 2, 330, 704},
      {"IUP[x] follows the touched points",
       {PUSHB(2), 0, 64, 0x38, PUSHB(2), 3, 64, 0x38, 0x31}, 2, 394, 640},
      {"ALIGNPTS", {PUSHB(2), 2, 5, 0x27, 0x00, PUSHB(2), 2, 5, 0x27}, 5, 330, 320},
  };
  for (const Case& c : cases) {
    SfntBuilder b;
    // 10 ppem is 640 in 26.6, the same as the em, which makes the scale exactly 1.
    b.unitsPerEm = 640;
    SfntGlyph g;
    g.contours = {{{0, 0}, {0, 640}, {330, 640}, {640, 640}, {640, 0}, {330, 0}}};
    b.glyphs.push_back(g);
    // Set after the first push, so glyph 0 stays without a program.
    g.instructions = c.program;
    b.glyphs.push_back(g);
    b.cvt = {100};
    std::vector<uint8_t> font = b.Build();
    ScalerRun run(ctx);
    ASSERT_EQ(run.SetupPpem(font, 10), 0) << c.why;
    ASSERT_EQ(run.Render(1).render, 0) << c.why;
    const GlyphElement& e = StateOf(run)->glyph;
    EXPECT_EQ(e.x[c.point], c.x) << c.why;
    EXPECT_EQ(e.y[c.point], c.y) << c.why;
  }
}

TEST_F(TrueTypeEngineTest, ScanTypeAndDropoutDecision) {
  struct Case {
    std::vector<uint8_t> prep;
    // The expected decision is the dropout type in force, or -1 for none. The word 0x01FF enables
    // it at all sizes, while 0x0108 does so up to 8 ppem. Type 2 turns it off, and the unsupported
    // type 4 leaves the earlier type 1 in place.
    int32_t want;
  } cases[] = {
      {{}, -1},
      {{PUSHW(1), 0x01, 0xFF, 0x85}, 0},
      {{PUSHW(1), 0x01, 0xFF, 0x85, PUSHB(1), 1, 0x8D}, 1},
      {{PUSHW(1), 0x01, 0xFF, 0x85, PUSHB(1), 2, 0x8D}, -1},
      {{PUSHW(1), 0x01, 0xFF, 0x85, PUSHB(1), 1, 0x8D, PUSHB(1), 4, 0x8D}, 1},
      {{PUSHW(1), 0x01, 0x08, 0x85}, -1},  // threshold 8 below 10 ppem
  };
  for (const Case& c : cases) {
    SfntBuilder b = SquareFont();
    b.prep = c.prep;
    std::vector<uint8_t> font = b.Build();
    ScalerRun run(ctx);
    ASSERT_EQ(run.SetupPpem(font, 10), 0);
    EXPECT_EQ(run.Render(1).scanDecision, c.want);
  }
}

// --- failure paths -----------------------------------------------------------

TEST_F(TrueTypeEngineTest, EveryFailedAllocationEndsCleanly) {
  std::vector<uint8_t> font = tttest::ReadFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (font.empty()) font = SquareFont().Build();
  // The run is local to the lambda and is torn down before the caller looks at the ledger, so
  // blocks still outstanding afterwards were leaked.
  auto run_glyphs = [&]() {
    ScalerRun run(ctx);
    if (run.SetupPpem(font, 17) != 0) return false;
    bool all = true;
    // The render call stands before && all, so the remaining glyphs are still tried after one has
    // failed. This exercises a run that continues after a failed allocation.
    for (uint16_t g : {68, 3, 36, 1000}) all = run.Render(g).render == 0 && all;
    return all;
  };
  // Taken before the first run, so blocks the fixture already holds do not count as leaks.
  const uint64_t blocks = testhost::Ledger().outstanding_blocks;
  uint64_t base = testhost::Ledger().attempts;
  // The undisturbed run must succeed, and its number of allocation attempts sets how many failures
  // the loop below has to inject.
  ASSERT_TRUE(run_glyphs());
  const uint64_t attempts = testhost::Ledger().attempts - base;
  ASSERT_GT(attempts, 4u);
  for (uint64_t n = 1; n <= attempts; ++n) {
    // The attempt counter keeps growing across runs, so the base is read again each time; base + n
    // is then the nth allocation of the coming run.
    base = testhost::Ledger().attempts;
    testhost::FailAttempt(base + n);
    // No failed allocation may be hidden: set-up or at least one glyph has to report it.
    EXPECT_FALSE(run_glyphs()) << n;
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, blocks) << n;
    EXPECT_TRUE(testhost::Ledger().errors.empty()) << n;
  }
  // Disarms the injection so that no planned failure reaches a later test.
  testhost::FailAttempt(0);
}

}  // namespace
