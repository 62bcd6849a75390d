// RenderCffGlyph on builder fonts: FreeType reads the same fonts as intended
// (a CID-keyed one with a non-identity charset among them), the outputs'
// edge cases, bad input, every failed host allocation, and the per-run cache
// against the per-glyph build.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "cff_builder.h"
#include "cff_oracle.h"
#include "cff_support.h"
#include "conversion_test.h"

namespace {

using cffbuild::Bytes;
using cffbuild::Code;
using namespace cfftest;

Bytes Square(int x, int y, int w, int h) {
  return Code().N(x).N(y).Op(21).N(w).Op(6).N(h).Op(7).N(-w).Op(6).b;
}

// Name-keyed: .notdef, a square, a triangle drawn by a local subroutine, a
// round shape of curves drawn by a global subroutine, two contours.
cffbuild::Font NameKeyed() {
  cffbuild::Font f;
  f.top.default_width = 600;
  f.top.nominal_width = 500;
  f.top.local_subrs = {Code().N(100).N(100).Op(21).N(400).N(0).N(-200).N(500).Op(5).Op(11).b};
  f.global_subrs = {Code().N(300).N(50).Op(21)
                        .N(150).N(0).N(100).N(100).N(0).N(150).Op(8)
                        .N(0).N(150).N(-100).N(100).N(-150).N(0).Op(8)
                        .N(-150).N(0).N(-100).N(-100).N(0).N(-150).Op(8)
                        .N(0).N(-150).N(100).N(-100).N(150).N(0).Op(8).Op(11).b};
  Bytes two = Square(50, 50, 300, 300);
  Bytes inner = Code().N(100).N(-50).Op(21).N(100).Op(6).N(100).Op(7).N(-100).Op(6).b;
  two.insert(two.end(), inner.begin(), inner.end());
  two.push_back(14);
  Bytes sq = Square(100, 0, 500, 700);
  sq.push_back(14);
  f.charstrings = {Code().Op(14).b, sq, Code().N(50).N(-107).Op(10).Op(14).b,
                   Code().N(-107).Op(29).Op(14).b, two};
  f.charset = {34, 35, 36, 37};
  return f;
}

// CID-keyed: glyphs 1-3 are CIDs 700, 20, 5 (not the identity); glyphs 0-1
// use Font DICT 0, glyphs 2-3 Font DICT 1, whose local subroutine draws.
cffbuild::Font CidKeyed(int fd_select_format) {
  cffbuild::Font f;
  f.cid = true;
  f.fd_select_format = fd_select_format;
  cffbuild::FontDict fd0, fd1;
  fd0.default_width = 400;
  fd1.default_width = 800;
  fd1.nominal_width = 700;
  fd1.local_subrs = {Square(200, 200, 300, 100)};
  f.fd_array = {fd0, fd1};
  Bytes g1 = Square(0, 0, 600, 600);
  g1.push_back(14);
  f.charstrings = {Code().Op(14).b, g1, Code().N(-107).Op(10).Op(14).b,
                   Code().N(50).N(100).N(100).Op(21).N(300).Op(6).N(300).Op(7).Op(14).b};
  f.charset = {700, 20, 5};
  f.fd_select = {0, 0, 1, 1};
  return f;
}

class CffRender : public testhost::ConversionTest {};

#ifdef XPS2SPDL_HAVE_FREETYPE
// FreeType opens the bare table; a CID-keyed font is addressed by CID there.
void CheckWithFreeType(const Bytes& cff, const std::vector<std::pair<uint16_t, uint32_t>>& glyphs,
                       ConversionContext* ctx) {
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(lib, cff.data(), FT_Long(cff.size()), 0, &face), 0);
  for (int em : {10, 24, 60}) {
    ASSERT_EQ(FT_Set_Char_Size(face, 0, em * 64, 72, 72), 0);
    float k[6];
    UprightMatrix(float(em), k);
    for (auto [ours, theirs] : glyphs) {
      Grid grid;
      ASSERT_TRUE(Render(cff, ours, k, ctx, &grid)) << ours;
      ASSERT_EQ(FT_Load_Glyph(face, theirs, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0) << theirs;
      OracleResult r = CompareWithOutline(&face->glyph->outline, grid);
      EXPECT_FALSE(r.empty_outline) << ours;
      EXPECT_EQ(r.misses + r.far, 0u) << "glyph " << ours << " at " << em << ": " << r.first
                                      << "\n" << Ascii(grid);
      EXPECT_NEAR(grid.advance_x / 64.0, face->glyph->linearHoriAdvance / 65536.0, 0.05) << ours;
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

TEST_F(CffRender, BuilderFontsReadTheSameInFreeType) {
  CheckWithFreeType(NameKeyed().Build(), {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, ctx);
  for (int format : {0, 3}) CheckWithFreeType(CidKeyed(format).Build(), {{1, 700}, {2, 20}, {3, 5}}, ctx);
}
#endif

TEST_F(CffRender, AdvancesOriginAndFontDicts) {
  Bytes cid = CidKeyed(3).Build();
  float k[6];
  UprightMatrix(10, k);
  Grid g;
  ASSERT_TRUE(Render(cid, 2, k, ctx, &g));  // Font DICT 1's subroutine and default width
  EXPECT_EQ(g.advance_x, int32_t(800 * k[0]));
  EXPECT_EQ(g.advance_y, 0);
  EXPECT_EQ(g.left, 2);
  EXPECT_EQ(g.width, 3);
  EXPECT_EQ(g.top, -3);
  EXPECT_EQ(g.rows, 1);
  // Origin: the box's top-left corner (200, 300) in 26.6.
  EXPECT_EQ(g.origin[0], int32_t(200 * k[0]));
  EXPECT_EQ(g.origin[1], int32_t(300 * k[3]));
  ASSERT_TRUE(Render(cid, 3, k, ctx, &g));
  EXPECT_EQ(g.advance_x, int32_t((700 + 50) * k[0])) << "Font DICT 1's nominal width";
  ASSERT_TRUE(Render(cid, 1, k, ctx, &g));
  EXPECT_EQ(g.advance_x, int32_t(400 * k[0]));
  EXPECT_FALSE(Render(cid, 4, k, ctx, &g)) << "past the CharStrings INDEX";
  EXPECT_FALSE(Render(cid, 700, k, ctx, &g)) << "an id is a glyph index, never a CID";
  // The y advance is positive upwards: a matrix rotated by 90 degrees.
  const float rot[6] = {0, -6.4f, -6.4f, 0, 0, 0};
  ASSERT_TRUE(Render(cid, 1, rot, ctx, &g));
  EXPECT_EQ(g.advance_x, 0);
  EXPECT_EQ(g.advance_y, int32_t(400 * 6.4f));
}

TEST_F(CffRender, AdvancesPastTheInt32RangeSaturate) {
  // The width times the matrix leaves the 32-bit range: each advance clamps to
  // its end of the range, the y one after its sign is turned.
  cffbuild::Font f;
  f.top.default_width = 1000;
  f.charstrings = {Code().Op(14).b, Code().Op(14).b};
  Bytes t = f.Build();
  struct Case { float m0, m1; int32_t ax, ay; };
  const Case cases[] = {{0, -1e7f, 0, INT32_MAX}, {0, 1e7f, 0, INT32_MIN},
                        {-1e7f, 0, INT32_MIN, 0}, {1e7f, 0, INT32_MAX, 0}};
  for (const Case& c : cases) {
    const float k[6] = {c.m0, c.m1, 0, 64, 0, 0};
    GlyphBitmap* bm = nullptr;
    int32_t ax = -1, ay = -1, o[2];
    RenderCffGlyph(t.data(), 1, 1, ctx, uint32_t(t.size()), k, 12, &bm, &ax, &ay, o);
    HostFreeBlock(bm, ctx);
    EXPECT_EQ(ax, c.ax) << c.m0 << " " << c.m1;
    EXPECT_EQ(ay, c.ay) << c.m0 << " " << c.m1;
  }
}

// A post 100 units wide with a bar 30 units high between two row centres.
Bytes PostAndBar(int post_height) {
  Bytes b = Code().N(0).N(0).Op(21).N(100).Op(6).N(post_height).Op(7).N(-100).Op(6).b;
  Bytes bar = Code().N(100).N(1510 - post_height).Op(21).N(500).Op(6).N(30).Op(7).N(-500).Op(6).Op(14).b;
  b.insert(b.end(), bar.begin(), bar.end());
  return b;
}

TEST_F(CffRender, EmptyOutputsAndTheColumnPass) {
  cffbuild::Font f;
  f.charstrings = {
      Code().Op(14).b,
      Code().N(0).N(0).Op(21).N(500).Op(6).N(5).Op(7).N(-500).Op(6).Op(14).b,  // 0.05 px high
      PostAndBar(3000),                                                        // 30 rows
      Code().N(0).N(0).Op(21).N(10).N(10).Op(21).Op(14).b,                    // two bare movetos
      PostAndBar(15000),                                                       // 150 rows
  };
  Bytes t = f.Build();
  float k[6];
  UprightMatrix(10, k);
  Grid g;
  for (uint16_t glyph : {0, 1, 3}) {
    ASSERT_TRUE(Render(t, glyph, k, ctx, &g)) << glyph;
    EXPECT_EQ(g.raw, Bytes(8, 0)) << "glyph " << glyph << ": the 8-byte empty bitmap";
  }
  // The bar lies between the centres of rows -16 and -15 (y 15.1 to 15.4 px).
  ASSERT_TRUE(Render(t, 2, k, ctx, &g));
  ASSERT_LT(g.rows, 100);
  for (int x = 1; x < 6; ++x) EXPECT_TRUE(g.At(x, -16)) << "column pass keeps the bar\n" << Ascii(g);
  ASSERT_TRUE(Render(t, 4, k, ctx, &g));
  ASSERT_GE(g.rows, 100);
  for (int x = 1; x < 6; ++x) EXPECT_FALSE(g.At(x, -16)) << "no column pass: the bar vanishes";
  EXPECT_TRUE(g.At(0, -16));
}

TEST_F(CffRender, ReversedSpansPastTheCandidateListStillDraw) {
  // 40 posts 0.3 px wide between pixel centres, 150 rows: a large bitmap
  // without a column pass. The first row's 40 reversed spans overflow the
  // 32-entry candidate list; the 32nd has no next candidate, the rest and
  // every later row become their candidate pixel at once.
  cffbuild::Font f;
  Code posts;
  int x = 0;
  for (int i = 0; i < 40; ++i) {
    posts.N(200 * i + 40 - x).N(i ? -10000 : 0).Op(21).N(20).Op(6).N(10000).Op(7).N(-20).Op(6);
    x = 200 * i + 40;
  }
  posts.Op(14);
  f.charstrings = {Code().Op(14).b, posts.b};
  Bytes t = f.Build();
  float k[6];
  UprightMatrix(15, k);
  Grid g;
  ASSERT_TRUE(Render(t, 1, k, ctx, &g));
  ASSERT_EQ(g.rows, 150);
  ASSERT_GT(g.width, 32);
  for (int y = 0; y < g.rows; ++y) {
    int ink = 0;
    for (int c = 0; c < g.width; ++c) ink += g.px[size_t(y) * g.width + c];
    EXPECT_EQ(ink, 40) << "row " << y;
  }
}

TEST_F(CffRender, DropoutCountsTheRawEndsOfTheNextRowsReversedSpans) {
  // A hairline 0.3 px wide crossing the centres of rows 10 and 11 only, both
  // reversed spans: row 10 (x0 5, x1 4) and row 11 (x0 4, x1 3), candidates
  // 4 and 4; a square far away makes the bitmap large (76 x 140, no column
  // pass). For row 10 the row below touches x1 twice: its raw end 4 and its
  // candidate 4, so row 10 keeps pixel 4; row 11 then has the decided pixel
  // (4, 4) above it, a count of 2 on its x0 side, and keeps pixel 4 as well.
  // Skipping the raw ends counted one touch only and dropped both pixels.
  cffbuild::Font f;
  Code c;
  c.N(475).N(1020).Op(21).N(33).N(0).N(-96).N(160).N(-17).N(0).Op(5);
  c.N(3605).N(3820).Op(21).N(4000).Op(6).N(10000).Op(7).N(-4000).Op(6).Op(14);
  f.charstrings = {Code().Op(14).b, c.b};
  Bytes t = f.Build();
  const float k[6] = {0.64f, 0, 0, 0.64f, 0, 0};  // 0.01 px a unit, y down
  Grid g;
  ASSERT_TRUE(Render(t, 1, k, ctx, &g));
  ASSERT_EQ(g.top, 10);
  ASSERT_EQ(g.left, 4);
  ASSERT_EQ(g.rows, 140);
  for (int y : {10, 11}) {
    for (int x = 0; x < 10; ++x) EXPECT_EQ(g.At(x, y), x == 4) << x << ", " << y;
  }
}

TEST_F(CffRender, ARepeatedFirstPointDrawsTheSame) {
  cffbuild::Font f;
  Bytes open = Code().N(100).N(100).Op(21).N(300).N(0).N(-150).N(400).Op(5).Op(14).b;
  Bytes closed = Code().N(100).N(100).Op(21).N(300).N(0).N(-150).N(400).N(-150).N(-400).Op(5).Op(14).b;
  f.charstrings = {Code().Op(14).b, open, closed};
  Bytes t = f.Build();
  for (int em : {7, 20, 64}) {
    float k[6];
    UprightMatrix(float(em), k);
    Grid a, b;
    ASSERT_TRUE(Render(t, 1, k, ctx, &a));
    ASSERT_TRUE(Render(t, 2, k, ctx, &b));
    EXPECT_EQ(a.raw, b.raw) << em;
    EXPECT_GT(a.Ink(), 0u);
  }
}

TEST_F(CffRender, BadGeometryFailsTheGlyph) {
  cffbuild::Font f;
  Code many;
  many.N(0).N(0).Op(21);
  for (int i = 0; i < 6001; ++i) many.N(1).N(1).Op(5);
  many.Op(14);
  Bytes wide = Square(0, 0, 1000, 10);
  wide.push_back(14);
  f.top.default_width = 250;
  f.charstrings = {Code().Op(14).b, wide, many.b,
                   Code().N(0).N(0).Op(21).N(30000).Op(6).N(10).Op(7).Op(14).b};
  Bytes t = f.Build();
  float k[6];
  Grid g;
  UprightMatrix(100, k);
  EXPECT_FALSE(Render(t, 2, k, ctx, &g)) << "more than 6000 path elements";
  {
    // Not drawn, but the pen still moves by the glyph's width.
    GlyphBitmap* bm = nullptr;
    int32_t ax = -1, ay = -1, o[2];
    EXPECT_EQ(RenderCffGlyph(t.data(), 2, 1, ctx, uint32_t(t.size()), k, 100, &bm, &ax, &ay, o), 0);
    EXPECT_EQ(bm, nullptr);
    EXPECT_EQ(ax, int32_t(250 * k[0]));
    EXPECT_EQ(ay, 0);
  }
  UprightMatrix(1200, k);
  EXPECT_FALSE(Render(t, 3, k, ctx, &g)) << "a point beyond 2^21 in 26.6";
  UprightMatrix(32000, k);  // 1000 units become 32000 pixels: fits the i16 header
  EXPECT_TRUE(Render(t, 1, k, ctx, &g));
  UprightMatrix(32767.9f, k);
  EXPECT_FALSE(Render(t, 1, k, ctx, &g)) << "a bitmap over 32767 pixels";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float v : {nan, inf, -inf, 1e30f}) {
    const float m[6] = {v, 0, 0, v, 0, 0};
    Render(t, 1, m, ctx, &g);  // no undefined conversion, nothing leaked
  }
  const float zero[6] = {0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(Render(t, 1, zero, ctx, &g));
  EXPECT_EQ(g.raw, Bytes(8, 0));
}

TEST_F(CffRender, AFloodOfCrossingsFailsTheGlyphBeforeItsBuffers) {
  // 300 lines zigzagging over 30000 rows cross 9 million scan lines: past the
  // per-pass limit, so the glyph is not drawn (at the element limit the same
  // zigzag took 1.8 GB and seconds), yet its advance is still reported.
  cffbuild::Font f;
  f.top.default_width = 250;
  Code zig;
  zig.N(0).N(0).Op(21);
  for (int op = 0; op < 6; ++op) {
    for (int i = 0; i < 50; ++i) zig.N(1).N(i % 2 ? -30000 : 30000);
    zig.Op(5);
  }
  zig.Op(14);
  f.charstrings = {Code().Op(14).b, zig.b};
  Bytes t = f.Build();
  const float k[6] = {1, 0, 0, -64, 0, 0};  // 1 unit: 1/64 px across, 1 px down
  GlyphBitmap* bm = nullptr;
  int32_t ax = -1, ay = -1, o[2];
  EXPECT_EQ(RenderCffGlyph(t.data(), 1, 1, ctx, uint32_t(t.size()), k, 12, &bm, &ax, &ay, o), 0);
  EXPECT_EQ(bm, nullptr);
  EXPECT_EQ(ax, 250);
  EXPECT_LT(testhost::Ledger().peak_bytes, 64u << 20);
}

TEST_F(CffRender, TruncatedAndCorruptedTablesFailCleanly) {
  const uint64_t blocks = testhost::Ledger().outstanding_blocks;
  Bytes t = NameKeyed().Build();
  float k[6];
  UprightMatrix(20, k);
  Grid g;
  for (size_t cut = 0; cut < t.size(); ++cut) {
    Bytes part(t.begin(), t.begin() + cut);
    for (uint16_t glyph : {1, 2, 3}) Render(part, glyph, k, ctx, &g);
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    Bytes bad = t;
    for (int n = 0; n < 3; ++n) bad[rng() % bad.size()] = uint8_t(rng());
    Render(bad, uint16_t(rng() % 6), k, ctx, &g);
  }
  EXPECT_EQ(testhost::Ledger().outstanding_blocks, blocks);
}

TEST_F(CffRender, EveryFailedHostAllocationEndsCleanly) {
  const uint64_t blocks = testhost::Ledger().outstanding_blocks;  // the conversion's own
  for (Bytes t : {NameKeyed().Build(), CidKeyed(3).Build()}) {
    float k[6];
    UprightMatrix(40, k);
    for (int cached = 0; cached < 2; ++cached) {
      for (uint64_t n = 1;; ++n) {
        uint64_t injected = testhost::Ledger().injected_failures;
        testhost::FailAttempt(testhost::Ledger().attempts + n);
        GlyphBitmap* bm = nullptr;
        int32_t ax, ay, origin[2];
        int ok;
        if (cached) {
          CffRunCache* c = OpenCffRunCache(t.data(), uint32_t(t.size()), ctx);
          ok = c && RenderCffGlyphCached(c, 3, 1, ctx, k, &bm, &ax, &ay, origin);
          CloseCffRunCache(c, ctx);
        } else {
          ok = RenderCffGlyph(t.data(), 3, 1, ctx, uint32_t(t.size()), k, 40, &bm, &ax, &ay, origin);
        }
        testhost::FailAttempt(0);
        if (ok) HostFreeBlock(bm, ctx);
        EXPECT_EQ(testhost::Ledger().outstanding_blocks, blocks) << n;
        if (testhost::Ledger().injected_failures == injected) {
          EXPECT_EQ(ok, 1);
          EXPECT_GT(n, 4u);
          break;
        }
        EXPECT_EQ(ok, 0) << n;
      }
    }
  }
  for (const std::string& e : testhost::Ledger().errors) ADD_FAILURE() << e;
}

TEST_F(CffRender, CacheGivesTheSameBytesInShuffledOrder) {
  std::vector<uint8_t> font = ReadFile("/usr/share/fonts/opentype/freefont/FreeSans.otf");
  Bytes t = font.empty() ? NameKeyed().Build() : CffTable(font);
  Bytes cid = CidKeyed(0).Build();
  for (const Bytes* table : {&t, &cid}) {
    CffRunCache* c = OpenCffRunCache(table->data(), uint32_t(table->size()), ctx);
    ASSERT_NE(c, nullptr);
    std::vector<uint16_t> order;
    for (uint16_t g = 0; g < 600; ++g) order.push_back(g % 5 == 4 && table == &cid ? 3 : g);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    float k[6] = {4.8f, 0.3f, 1.1f, -5.2f, 0, 0};  // skewed, as a RenderTransform gives
    for (uint16_t g : order) {
      GlyphBitmap* a = nullptr;
      int32_t ax, ay, ao[2], bx, by, bo[2];
      int ok_cached = RenderCffGlyphCached(c, g, 1, ctx, k, &a, &ax, &ay, ao);
      gCffCacheDisabledForTest = 1;
      GlyphBitmap* b = nullptr;
      int ok_plain = RenderCffGlyphCached(c, g, 1, ctx, k, &b, &bx, &by, bo);
      gCffCacheDisabledForTest = 0;
      ASSERT_EQ(ok_cached, ok_plain) << g;
      if (!ok_cached) continue;
      Grid ga = FromBitmap(a), gb = FromBitmap(b);
      EXPECT_EQ(ga.raw, gb.raw) << g;
      EXPECT_EQ(ax, bx);
      EXPECT_EQ(ay, by);
      EXPECT_EQ(ao[0], bo[0]);
      EXPECT_EQ(ao[1], bo[1]);
      HostFreeBlock(a, ctx);
      HostFreeBlock(b, ctx);
    }
    CloseCffRunCache(c, ctx);
  }
}

TEST(CffRunList, BlocksOfEqualSpanCounts) {
  // Rows: "##..##", "##..##", "######", "......" -> blocks (2, 2), (1, 1), (0, 1).
  struct {
    GlyphBitmap h;
    uint32_t rows[4];
  } bm = {{5, 4, 10, 6}, {0xCC000000u, 0xCC000000u, 0xFC000000u, 0}};
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  CffWordBuffer out{};
  ASSERT_EQ(BuildRunList(&bm.h, &out, ctx), 0);
  std::vector<uint32_t> got(out.words, out.words + out.used);
  std::vector<uint32_t> want = {2, 2, 10, 11, 14, 15, 10, 11, 14, 15, 1, 1, 10, 15, 0, 1, 0, 0};
  EXPECT_EQ(got, want);
  HostFreeBlock(out.words, ctx);
  XPS2SPDLClose(ctx);
}

}  // namespace
