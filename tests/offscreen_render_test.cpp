// The off-screen interpreter, dispatchers, solid painters, groups and polygon
// blocks, against the reference painter and the record definitions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "conversion_test.h"
#include "offscreen/offscreen.h"
#include "painters/brush_walk.h"
#include "offscreen_lists.h"

using offtest::ListBuilder;
using offtest::Raster;
using offtest::RenderBand;
using offtest::RenderInBands;
using offtest::ReferencePaint;

namespace {

class OffscreenRender : public testhost::ConversionTest {
 protected:
  Raster Render(const ListBuilder& b, uint32_t planes = 3, uint32_t width = 64, uint32_t rows = 48) {
    return RenderBand(ctx, {b.bytes}, planes, width, 0, rows);
  }
};

// Every (sa, da, src, dst) the over rule can see, against the plain formula,
// for the division by 255 and the shared pixel rule.
TEST(OffscreenArithmetic, Div255IsExactOverItsRange) {
  for (uint32_t x = 0; x <= 255u * 255u; ++x) ASSERT_EQ(Div255(x), x / 255) << x;
}

TEST(OffscreenArithmetic, BlendPixelMatchesThePlainRuleEverywhere) {
  for (uint32_t sa = 0; sa < 256; ++sa)
    for (uint32_t da = 0; da < 256; ++da)
      for (uint32_t src = 0; src < 256; src += 3)
        for (uint32_t dst = 0; dst < 256; dst += 5) {
          uint8_t d = static_cast<uint8_t>(dst), a = static_cast<uint8_t>(da);
          uint8_t s = static_cast<uint8_t>(src);
          uint8_t* planes[1] = {&d};
          BlendPixel(planes, &a, 0, &s, sa, 1);
          uint32_t want_c = dst, want_a = da;
          if (sa != 0) {
            if (da == 0 || sa == 255) want_c = src;
            else if (da == 255) want_c = (src * sa + dst * (255 - sa)) / 255;
            else want_c = (src * 255 * sa + dst * (255 - sa) * da) / (255 * sa + (255 - sa) * da);
            want_a = da == 0 ? sa : (sa == 255 || da == 255) ? 255 : da + sa - da * sa / 255;
          }
          // A plain test first: gtest's assertions on each of these 2.9 *
          // 10^8 cases would double the test's time under the sanitizers.
          if (d != want_c || a != want_a) {
            ASSERT_EQ(d, want_c) << sa << " " << da << " " << src << " " << dst;
            ASSERT_EQ(a, want_a) << sa << " " << da << " " << src << " " << dst;
          }
        }
}

namespace {

// The over rule of the alpha brushes for one plane, as plain formulas:
// (colour, alpha) of a pixel (D, b) after a sample S at effective alpha a.
std::pair<uint32_t, uint32_t> AlphaOver(uint32_t a, uint32_t b, uint32_t S, uint32_t D) {
  if (a == 0) return {D, b};
  if (b == 0) return {S, a};
  if (a == 255) return {S, 255};
  if (b == 255) return {(a * S + (255 - a) * D) / 255, 255};
  const uint32_t ws = 255 * a, wd = (255 - a) * b;
  return {(S * ws + D * wd) / (ws + wd), b + a - b * a / 255};
}

// One target row of one colour plane and its alpha, and the writer of an
// alpha brush over it.
struct AlphaRow {
  uint8_t colour[256], alpha[256];
  RasterTarget t{};
  explicit AlphaRow(uint8_t A) {
    t.PlaneCount = 1;
    t.RowWidth = 256;
    t.Planes[0] = colour;
    t.AlphaPlane = alpha;
    t.ColorAlpha = A;
  }
  void Preset(uint8_t d, uint8_t b) {
    std::memset(colour, d, 256);
    std::memset(alpha, b, 256);
  }
};

}  // namespace

// The writer of the alpha brushes, through its run forms (a run of
// consecutive samples, a run of one sample), against the plain formulas:
// every effective alpha a (CLASS_OPAQUE, a = s) over every backdrop alpha b
// (the run of one sample over b on a stride), colours on strides; and the effective alpha (s * A) / 255 of CLASS_BLEND
// and CLASS_REPLACE for every (s, A).
TEST(OffscreenArithmetic, AlphaBrushWriterMatchesThePlainRule) {
  using painters_internal::BrushRunWriter;
  uint8_t samples[256], alphas[256];
  for (uint32_t s = 0; s < 256; ++s) alphas[s] = uint8_t(s);
  const uint8_t* src[2] = {samples, alphas};
  AlphaRow row(255);
  const PainterCall call{nullptr, &row.t, nullptr, nullptr, 0};
  for (uint32_t b = 0; b < 256; ++b)
    for (uint32_t S = 0; S < 256; S += 7)
      for (uint32_t D = 0; D < 256; D += 11) {
        std::memset(samples, int(S), 256);
        row.Preset(uint8_t(D), uint8_t(b));
        {
          BrushRunWriter<CLASS_OPAQUE, true> w(call);
          w.SetRow(0);
          w.Copy(0, 256, src, 0);  // column a takes alpha sample a
        }
        for (uint32_t a = 0; a < 256; ++a) {
          const auto [c, na] = AlphaOver(a, b, S, D);
          if (row.colour[a] != c || row.alpha[a] != na) {  // plain test first (speed)
            ASSERT_EQ(row.colour[a], c) << a << " " << b << " " << S << " " << D;
            ASSERT_EQ(row.alpha[a], na) << a << " " << b << " " << S << " " << D;
          }
        }
      }
  // One sample over a run: the run form of a scaled brush column.
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t b = 0; b < 256; b += 5)
      for (uint32_t S = 0; S < 256; S += 31)
        for (uint32_t D = 0; D < 256; D += 29) {
          std::memset(samples, int(S), 256);
          row.Preset(uint8_t(D), uint8_t(b));
          {
            BrushRunWriter<CLASS_OPAQUE, true> w(call);
            w.SetRow(0);
            w.Fill(3, 37, src, a);
          }
          const auto [c, na] = AlphaOver(a, b, S, D);
          if (row.colour[3] != c || row.alpha[39] != na || row.alpha[40] != b) {
            ASSERT_EQ(row.colour[3], c) << a << " " << b;
            ASSERT_EQ(row.alpha[39], na) << a << " " << b;
            ASSERT_EQ(row.alpha[40], b) << a << " " << b;
          }
        }
  for (uint32_t A = 1; A < 256; ++A) {
    AlphaRow r{uint8_t(A)};
    const PainterCall c{nullptr, &r.t, nullptr, nullptr, 0};
    std::memset(samples, 9, 256);
    r.Preset(200, 77);
    {
      BrushRunWriter<CLASS_REPLACE, true> w(c);
      w.SetRow(0);
      w.Copy(0, 256, src, 0);
    }
    for (uint32_t s = 0; s < 256; ++s) {
      ASSERT_EQ(r.alpha[s], s * A / 255) << s << " " << A;
      ASSERT_EQ(r.colour[s], 9) << s << " " << A;
    }
    if (A == 255) continue;
    r.Preset(200, 77);
    {
      BrushRunWriter<CLASS_BLEND, true> w(c);
      w.SetRow(0);
      w.Copy(0, 256, src, 0);
    }
    for (uint32_t s = 0; s < 256; ++s) {
      const auto [cc, na] = AlphaOver(s * A / 255, 77, 9, 200);
      ASSERT_EQ(r.colour[s], cc) << s << " " << A;
      ASSERT_EQ(r.alpha[s], na) << s << " " << A;
    }
  }
}

// The SSE2 kernel of opaque runs against the formula for every sa, src and
// dst, over run lengths that reach every path of the kernel.
TEST(OffscreenArithmetic, OpaqueRunKernelMatchesTheFormulaEverywhere) {
  uint8_t run[263];
  for (uint32_t sa = 0; sa < 256; ++sa)
    for (uint32_t src = 0; src < 256; ++src)
      // The vector body with an overlapping last vector (263, 17), a short run
      // through a copied vector (7) and the scalar tail (3).
      for (uint32_t n : {263u, 17u, 7u, 3u}) {
        for (uint32_t i = 0; i < n; ++i) run[i] = static_cast<uint8_t>(i);
        BlendOpaqueRun(run, n, src, sa);
        for (uint32_t i = 0; i < n; ++i)
          ASSERT_EQ(run[i], (src * sa + (i & 255) * (255 - sa)) / 255) << sa << " " << src << " " << i;
      }
}

TEST(OffscreenArithmetic, RunLengthStopsAtTheFirstOtherByte) {
  std::vector<uint8_t> a(100, 255);
  for (size_t stop : {0u, 5u, 15u, 16u, 17u, 31u, 64u, 99u}) {
    a.assign(100, 255);
    a[stop] = 254;
    EXPECT_EQ(RunLength(a.data(), a.size(), 255), stop);
    EXPECT_EQ(RunLength(a.data(), stop, 255), stop);
  }
  EXPECT_EQ(RunLength(a.data(), 0, 255), 0u);
}

struct BlendCase {
  uint8_t sa, da, src, dst, want_colour, want_alpha;
  const char* why;
};
const BlendCase kBlendCases[] = {
    {128, 0, 200, 9, 200, 128, "transparent pixel takes the colour and the paint's alpha"},
    {128, 255, 255, 0, 128, 255, "opaque pixel: (255 x 128) / 255"},
    {128, 128, 255, 0, 170, 192, "both partial: weighted by both alphas"},
    {1, 254, 0, 0, 0, 255, "alpha 254 + 1 - 0 reaches 255"},
};

TEST(OffscreenArithmetic, BlendEdgeCases) {
  for (const BlendCase& c : kBlendCases) {
    // Direct: paint the starting pixel with replace semantics by hand.
    Raster r;
    r.planes = 1;
    r.width = 4;
    r.rows = 1;
    r.samples.assign(8, 0);
    r.At(0, 0, 0) = c.dst;
    r.At(1, 0, 0) = c.da;
    uint8_t* planes[1] = {&r.At(0, 0, 0)};
    BlendPixel(planes, &r.At(1, 0, 0), 0, &c.src, c.sa, 1);
    EXPECT_EQ(r.At(0, 0, 0), c.want_colour) << c.why;
    EXPECT_EQ(r.At(1, 0, 0), c.want_alpha) << c.why;
  }
}

TEST_F(OffscreenRender, EmptyListIsTransparentWhite) {
  ListBuilder b;
  Raster r = Render(b);
  for (uint32_t y = 0; y < r.rows; ++y)
    for (uint32_t x = 0; x < r.width; ++x) {
      ASSERT_EQ(r.At(0, y, x), 255);
      ASSERT_EQ(r.At(3, y, x), 0);
    }
}

TEST_F(OffscreenRender, ColourRecords) {
  ListBuilder b;
  b.Rect(0, 1, 0, 0);  // before any paint: value 0 at alpha 255
  b.Color({10, 20, 30});
  b.Rect(1, 1, 0, 0);
  b.ColorAlpha({40}, 77);  // code 101 changes plane 0 only
  b.Rect(2, 1, 0, 0);
  Raster r = Render(b);
  EXPECT_EQ(r.At(0, 0, 0), 0);
  EXPECT_EQ(r.At(3, 0, 0), 255);
  EXPECT_EQ(r.At(1, 1, 0), 20);
  EXPECT_EQ(r.At(0, 2, 0), 40);
  EXPECT_EQ(r.At(1, 2, 0), 20);
  EXPECT_EQ(r.At(3, 2, 0), 77);
}

// Framing of untrusted records: lengths that cannot frame end the block,
// short payloads are skipped, a 9-value colour is ignored.
TEST_F(OffscreenRender, FramingMends) {
  struct Case {
    const char* why;
    void (*build)(ListBuilder*);
    bool second_rect_drawn;
  };
  const Case cases[] = {
      {"unknown opcode of 16 bytes is skipped",
       [](ListBuilder* b) { b->Record(77, {1, 2, 3, 4, 5, 6, 7, 8}); }, true},
      {"length below 8 ends the block",
       [](ListBuilder* b) { b->bytes.insert(b->bytes.end(), {77, 0, 0, 0, 4, 0, 0, 0}); }, false},
      {"length not a multiple of 4 ends the block",
       [](ListBuilder* b) { b->bytes.insert(b->bytes.end(), {77, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0}); },
       false},
      {"length past the block ends it",
       [](ListBuilder* b) { b->bytes.insert(b->bytes.end(), {77, 0, 0, 0, 0, 1, 0, 0}); }, false},
      {"short rectangle is skipped", [](ListBuilder* b) { b->Record(40, {0, 0, 1, 0}); }, true},
      {"colour of nine values is ignored",
       [](ListBuilder* b) {
         std::vector<uint8_t> p = {9, 0};
         for (int i = 0; i < 9; ++i) p.insert(p.end(), {200, 0});
         p.insert(p.end(), {0, 0});
         b->Record(10, p);
       },
       true},
      {"end group at the top level is ignored", [](ListBuilder* b) { b->EndGroup(0); }, true},
  };
  for (const Case& c : cases) {
    ListBuilder b;
    b.Color({7, 7, 7});
    b.Rect(0, 1, 0, 0);
    c.build(&b);
    b.Rect(1, 1, 0, 0);
    Raster r = Render(b);
    EXPECT_EQ(r.At(0, 0, 0), 7) << c.why;
    EXPECT_EQ(r.At(3, 1, 0), c.second_rect_drawn ? 255 : 0) << c.why;
    if (c.second_rect_drawn) {
      EXPECT_EQ(r.At(0, 1, 0), 7) << c.why;
    }
  }
}

// A colour record that is refused (nine values, or values and alpha past its
// payload) is ignored whole: the brush before it stays the current paint, so
// the rectangle after it is not painted in solid colour.
TEST_F(OffscreenRender, RefusedColourKeepsTheCurrentPaint) {
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> colours = {
      {"nine values", {9, 0, 200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 0, 0}},
      {"code 3 with one value", {3, 0, 200, 0}},
      {"code 103 without its alpha", {103, 0, 200, 0, 200, 0, 200, 0}},
  };
  for (const auto& [why, colour] : colours) {
    ListBuilder b;
    b.Color({7, 7, 7});
    b.Record(11, std::vector<uint8_t>(12, 0));  // a brush record (one that draws nothing)
    b.Record(10, colour);
    b.Rect(0, 1, 0, 0);
    Raster r = Render(b);
    EXPECT_EQ(r.At(3, 0, 0), 0) << why;
    EXPECT_EQ(r.At(0, 0, 0), 255) << why;
  }
}

// Shapes whose bytes would reach past their record draw nothing.
TEST_F(OffscreenRender, ShapesPastTheirRecordDrawNothing) {
  std::vector<std::pair<const char*, std::vector<uint8_t>>> records = {
      {"spans: 3 rows, 1 span", {0, 0, 3, 0, 0, 0, 5, 0}},
      {"span list: band past the record", {0, 0, 2, 0, 1, 0, 2, 0, 0, 0, 5, 0}},
      {"bitmap: 2 rows of 1 word, one given", {0, 0, 2, 0, 0, 0, 8, 0, 255, 255, 255, 255}},
      {"polygons: block past the record", {0, 0, 4, 0, 1, 0, 4, 0, 0, 0, 3, 0}},
      {"polygons: negative rows", {0, 0, 0xFF, 0xFF}},
  };
  const uint32_t opcodes[] = {30, 20, 15, 90, 90};
  for (size_t i = 0; i < records.size(); ++i) {
    ListBuilder b;
    b.Record(opcodes[i], records[i].second);
    Raster r = Render(b);
    for (uint32_t y = 0; y < r.rows; ++y)
      for (uint32_t x = 0; x < r.width; ++x) ASSERT_EQ(r.At(3, y, x), 0) << records[i].first;
  }
}

// One pixel set written as each shape record gives the same bytes in each class.
TEST_F(OffscreenRender, OnePixelSetAsEveryShapeRecord) {
  const int16_t y0 = 3;
  const std::vector<offtest::Span> spans = {{2, 9}, {2, 9}, {2, 9}, {2, 9}};
  const std::vector<std::string> bits(4, "0011111111");
  std::vector<std::function<void(ListBuilder*)>> shapes = {
      [&](ListBuilder* b) { b->Rect(y0, 4, 2, 9); },
      [&](ListBuilder* b) { b->Spans(y0, spans); },
      [&](ListBuilder* b) { b->Spans(y0, spans, true); },
      [&](ListBuilder* b) { b->SpanList(y0, {{{{2, 9}}, {{2, 9}}}, {{{2, 9}}, {{2, 9}}}}); },
      [&](ListBuilder* b) { b->Bitmap(y0, 0, 10, bits); },
      [&](ListBuilder* b) { b->SpanBlock(y0, {{{2, 9}}, {{2, 9}}, {{2, 9}}, {{2, 9}}}); },
  };
  const std::function<void(ListBuilder*)> classes[] = {
      [](ListBuilder* b) { b->Color({50, 60, 70}); },
      [](ListBuilder* b) { b->ColorAlpha({50, 60, 70}, 100); },
      [](ListBuilder* b) {
        b->BeginGroup(true);
        b->ColorAlpha({50, 60, 70}, 100);
      },
  };
  for (const auto& cls : classes) {
    std::vector<uint8_t> first;
    for (size_t s = 0; s < shapes.size(); ++s) {
      ListBuilder b;
      b.ColorAlpha({1, 2, 3}, 90);  // a partial background under the shape
      b.Rect(0, 10, 0, 12);
      cls(&b);
      shapes[s](&b);
      Raster r = Render(b, 3, 16, 10);
      if (s == 0)
        first = r.samples;
      else
        EXPECT_EQ(r.samples, first) << "shape " << s;
    }
  }
}

TEST_F(OffscreenRender, GroupEdgeCases) {
  {  // alpha 128 over a transparent parent
    ListBuilder b;
    b.BeginGroup();
    b.Color({10, 20, 30});
    b.Rect(0, 2, 0, 3);
    b.EndGroup(128);
    Raster r = Render(b, 3, 8, 4);
    EXPECT_EQ(r.At(0, 0, 0), 10);
    EXPECT_EQ(r.At(3, 0, 0), 128);
    EXPECT_EQ(r.At(3, 0, 4), 0);
    EXPECT_EQ(r.At(0, 0, 4), 255);
  }
  {  // replace group: alpha 64 set, then blended; colour after the group is the parent's
    ListBuilder b;
    b.Color({5, 5, 5});
    b.BeginGroup(true);
    b.ColorAlpha({200, 200, 200}, 64);
    b.Rect(0, 1, 0, 0);
    b.Rect(0, 1, 0, 0);
    b.EndGroup(255);
    b.Rect(1, 1, 0, 0);
    Raster r = Render(b, 3, 8, 4);
    EXPECT_EQ(r.At(3, 0, 0), 64);
    EXPECT_EQ(r.At(0, 0, 0), 200);
    EXPECT_EQ(r.At(0, 1, 0), 5);
  }
  {  // alpha 0 and a list ending inside a group
    ListBuilder b;
    b.BeginGroup();
    b.Rect(0, 1, 0, 0);
    b.EndGroup(0);
    b.BeginGroup();
    b.Rect(1, 1, 0, 0);
    Raster r = Render(b, 3, 8, 4);
    EXPECT_EQ(r.At(3, 0, 0), 0);
    EXPECT_EQ(r.At(3, 1, 0), 255);
  }
  {  // a group whose shape lies outside the band allocates nothing
    ListBuilder b;
    b.BeginGroup();
    b.Rect(100, 1, 0, 0);
    b.EndGroup(255);
    const uint64_t before = testhost::Ledger().allocations;
    Render(b, 3, 8, 4);
    EXPECT_EQ(testhost::Ledger().allocations, before);
  }
}

// 108 ... 110 at 255 around opaque shapes changes nothing.
TEST_F(OffscreenRender, OpaqueGroupEqualsNoGroup) {
  ListBuilder plain, grouped;
  for (ListBuilder* b : {&plain, &grouped}) {
    b->ColorAlpha({9, 8, 7}, 100);
    b->Rect(0, 20, 0, 30);
    if (b == &grouped) b->BeginGroup();
    b->Color({90, 80, 70});
    b->Rect(5, 10, 3, 20);
    b->Spans(2, {{1, 4}, {6, 9}});
    if (b == &grouped) b->EndGroup(255);
  }
  EXPECT_EQ(Render(plain).samples, Render(grouped).samples);
}

TEST_F(OffscreenRender, DeepGroupsAreCappedAndDrawn) {
  ListBuilder b;
  b.Color({1, 2, 3});
  for (int i = 0; i < 300; ++i) b.BeginGroup();
  b.Rect(0, 1, 0, 0);
  for (int i = 0; i < 300; ++i) b.EndGroup(255);
  b.Rect(1, 1, 0, 0);
  Raster r = Render(b, 3, 4, 2);
  EXPECT_EQ(r.At(0, 0, 0), 1);
  EXPECT_EQ(r.At(3, 0, 0), 255);
  EXPECT_EQ(r.At(3, 1, 0), 255);
}

TEST_F(OffscreenRender, PolygonEdges) {
  {  // (0,0)->(1024,256): columns 0-4 in row 0, column 4 in row 1
    ListBuilder b;
    b.Polygon(0, 2, {{0, 0}, {1024, 256}, {1024, 512}}, {{0, 0}, {1024, 256}, {1024, 512}});
    Raster r = Render(b, 1, 16, 4);
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(r.At(1, 0, x), x <= 4 ? 255 : 0) << x;
      EXPECT_EQ(r.At(1, 1, x), x == 4 ? 255 : 0) << x;
    }
  }
  {  // a vertical edge at 10.5 covers column 10
    ListBuilder b;
    b.Polygon(0, 3, {{2688, 0}, {2688, 768}}, {{2688, 0}, {2688, 768}});
    Raster r = Render(b, 1, 16, 4);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 16; ++x) EXPECT_EQ(r.At(1, y, x), x == 10 ? 255 : 0);
  }
  {  // wholly right of the columns: nothing (not the last column)
    ListBuilder b;
    b.Polygon(0, 2, {{40 << 8, 0}, {40 << 8, 512}}, {{41 << 8, 0}, {41 << 8, 512}});
    Raster r = Render(b, 1, 16, 4);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(r.At(1, 0, x), 0);
  }
  {  // a chain going back up stops there instead of looping
    ListBuilder b;
    b.Polygon(0, 2, {{0, 0}, {4096, 512}, {0, 0}}, {{0, 0}, {4096, 512}, {-4096, 256}});
    Render(b, 1, 16, 4);
  }
}

TEST_F(OffscreenRender, SpanBlockPassesOf128Rows) {
  ListBuilder b;
  std::vector<std::vector<offtest::Span>> rows;
  for (int y = 0; y < 300; ++y) rows.push_back({{1, 2}, {5, 5}});
  b.SpanBlock(0, rows);
  Raster r = Render(b, 1, 8, 310);
  for (uint32_t y = 0; y < 310; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      ASSERT_EQ(r.At(1, y, x), y < 300 && (x == 1 || x == 2 || x == 5) ? 255 : 0) << y << " " << x;
}

// Dispatcher edge cases: which pixels of a small band take paint ('#' alpha
// 255, '+' partial, '.' untouched), rows from the band's first row.
TEST_F(OffscreenRender, DispatcherEdgeCases) {
  struct Case {
    const char* why;
    int32_t first_row;
    std::function<void(ListBuilder*)> build;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"rectangle from 5 rows above the band, 10 rows: band rows 0-4", 5,
       [](ListBuilder* b) { b->Rect(0, 10, 1, 2); },
       {".##.", ".##.", ".##.", ".##.", ".##.", "...."}},
      {"rectangle with x1 = x0 paints one column, x1 < x0 none", 0,
       [](ListBuilder* b) {
         b->Rect(0, 1, 2, 2);
         b->Rect(1, 1, 2, 1);
       },
       {"..#.", "....", "....", "....", "....", "...."}},
      {"span list of bands of 3 and 4 rows, 5 rows above: third row of the second band", 5,
       [](ListBuilder* b) {
         b->SpanList(0, {{{{0, 0}}, {{0, 0}}, {{0, 0}}},
                         {{{1, 1}}, {{2, 2}}, {{3, 3}}, {{0, 3}}}});
       },
       {"...#", "####", "....", "....", "....", "...."}},
      {"glyph of width 33: two words a row", 0,
       [](ListBuilder* b) { b->Bitmap(0, -30, 33, {std::string(32, '0') + "1"}); },
       {"..#.", "....", "....", "....", "....", "...."}},
      {"glyph of width 0 draws nothing", 0,
       [](ListBuilder* b) { b->Record(15, {0, 0, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}); },
       {"....", "....", "....", "....", "....", "...."}},
      {"bits 31 and 0 of a word: its first and 32nd column", 0,
       [](ListBuilder* b) {
         b->Bitmap(0, 0, 32, {"1" + std::string(30, '0') + "1"});
         b->Bitmap(1, -31, 32, {"1" + std::string(30, '0') + "1"});
       },
       {"#...", "#...", "....", "....", "....", "...."}},
      {"colour alpha 0 draws nothing", 0,
       [](ListBuilder* b) {
         b->ColorAlpha({1, 2, 3}, 0);
         b->Rect(0, 6, 0, 3);
       },
       {"....", "....", "....", "....", "....", "...."}},
      {"a replace group at alpha 128 replaces alpha, then blends", 0,
       [](ListBuilder* b) {
         b->BeginGroup(true);
         b->ColorAlpha({1, 2, 3}, 128);
         b->Rect(0, 1, 0, 1);
         b->Rect(0, 1, 0, 0);
         b->EndGroup(255);
       },
       {"++..", "....", "....", "....", "....", "...."}},
      {"spans with the {0, 0} prefix, read from the fifth byte", 1,
       [](ListBuilder* b) { b->Spans(1, {{0, 1}, {3, 3}}, true); },
       {"##..", "...#", "....", "....", "....", "...."}},
      {"a span reaching past the row is cut at its last column", 0,
       [](ListBuilder* b) { b->Spans(0, {{2, 900}, {-900, 0}}); },
       {"..##", "#...", "....", "....", "....", "...."}},
  };
  for (const Case& c : cases) {
    ListBuilder b;
    c.build(&b);
    Raster r = RenderBand(ctx, {b.bytes}, 3, 4, c.first_row, 6);
    std::vector<std::string> got;
    for (uint32_t y = 0; y < 6; ++y) {
      std::string row;
      for (uint32_t x = 0; x < 4; ++x) {
        uint8_t a = r.At(3, y, x);
        row += a == 255 ? '#' : a ? '+' : '.';
      }
      got.push_back(row);
    }
    EXPECT_EQ(got, c.want) << c.why;
  }
}

// Random lists of shapes, classes and groups against the reference, in
// bands of several heights.
TEST_F(OffscreenRender, RandomListsMatchTheReference) {
  std::mt19937 rng(20);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const uint32_t width = 40, rows = 30;
  for (int round = 0; round < 400; ++round) {
    ListBuilder b;
    int depth = 0;
    const int records = pick(1, 25);
    for (int i = 0; i < records; ++i) {
      switch (pick(0, 9)) {
        case 0:
          b.Color({uint8_t(pick(0, 255)), uint8_t(pick(0, 255)), uint8_t(pick(0, 255))});
          break;
        case 1:
          b.ColorAlpha({uint8_t(pick(0, 255)), uint8_t(pick(0, 255)), uint8_t(pick(0, 255))},
                       uint8_t(pick(0, 3) == 0 ? 0 : pick(1, 255)));
          break;
        case 2: {
          int16_t x0 = int16_t(pick(-10, 45));
          b.Rect(int16_t(pick(-5, 35)), int16_t(pick(1, 12)), x0, int16_t(x0 + pick(0, 20)));
          break;
        }
        case 3: {
          std::vector<offtest::Span> s;
          for (int k = pick(1, 12); k > 0; --k) {
            int16_t a = int16_t(pick(-8, 45));
            s.push_back({a, int16_t(a + pick(0, 15))});
          }
          b.Spans(int16_t(pick(-5, 30)), s, pick(0, 1));
          break;
        }
        case 4: {
          std::vector<std::vector<std::vector<offtest::Span>>> bands;
          for (int k = pick(1, 4); k > 0; --k) {
            int n = pick(0, 3), m = pick(1, 4);
            std::vector<std::vector<offtest::Span>> band;
            for (int r = 0; r < m; ++r) {
              std::vector<offtest::Span> row;
              int x = pick(-6, 4);
              for (int j = 0; j < n; ++j) {
                int16_t a = int16_t(x), e = int16_t(x + pick(0, 5));
                row.push_back({a, e});
                x = e + pick(2, 6);
              }
              band.push_back(row);
            }
            bands.push_back(band);
          }
          b.SpanList(int16_t(pick(-5, 30)), bands);
          break;
        }
        case 5: {
          std::vector<std::string> bits;
          int w = pick(1, 70);
          for (int r = pick(1, 6); r > 0; --r) {
            std::string s;
            for (int k = 0; k < ((w + 31) / 32) * 32; ++k) s += k < w && pick(0, 1) ? '1' : '0';
            bits.push_back(s);
          }
          b.Bitmap(int16_t(pick(-3, 30)), int16_t(pick(-20, 30)), int16_t(w), bits);
          break;
        }
        case 6: {
          std::vector<std::vector<offtest::Span>> block;
          int n = pick(1, 3);
          for (int r = pick(1, 8); r > 0; --r) {
            std::vector<offtest::Span> row;
            int x = pick(-3, 5);
            for (int j = 0; j < n; ++j) {
              row.push_back({int16_t(x), int16_t(x + pick(0, 4))});
              x += pick(6, 9);
            }
            block.push_back(row);
          }
          b.SpanBlock(int16_t(pick(-3, 28)), block);
          break;
        }
        case 7:
        case 8:
          if (depth < 4) {
            b.BeginGroup(pick(0, 3) == 0);
            depth++;
            break;
          }
          [[fallthrough]];
        default:
          if (depth > 0) {
            b.EndGroup(uint16_t(pick(0, 255)));
            depth--;
          }
          break;
      }
    }
    Raster want = ReferencePaint(b.bytes, 3, width, rows);
    for (uint32_t band : {rows, 7u, 1u}) {
      Raster got = RenderInBands(ctx, b.bytes, 3, width, rows, band);
      size_t at = 0;
      while (at < got.samples.size() && got.samples[at] == want.samples[at]) ++at;
      ASSERT_EQ(at, got.samples.size()) << "round " << round << " band " << band << " row "
                                        << at / (4 * width) << " plane " << at / width % 4
                                        << " column " << at % width << ": " << int(got.samples[at])
                                        << " vs " << int(want.samples[at]);
    }
  }
}

// Random convex polygons: the walk equals the decoder's pixels except where
// an edge touches a pixel only at its corner.
TEST_F(OffscreenRender, RandomPolygonsMatchTheDecoderButAtCorners) {
  std::mt19937 rng(5);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  uint64_t differing = 0, total = 0;
  for (int round = 0; round < 200; ++round) {
    const int rows = pick(1, 40);
    const int32_t top = pick(0, 5) * 256, bottom = top + rows * 256 - 1;
    const int32_t l0 = pick(0, 30 * 256), l1 = pick(0, 30 * 256), r0 = l0 + pick(0, 20 * 256),
                  r1 = l1 + pick(0, 20 * 256);
    ListBuilder b;
    b.Polygon(int16_t(top >> 8), int16_t(rows), {{l0, top}, {l1, bottom}}, {{r0, top}, {r1, bottom}});
    Raster got = Render(b, 1, 64, 48);
    Raster want = ReferencePaint(b.bytes, 1, 64, 48);
    for (uint32_t y = 0; y < 48; ++y)
      for (uint32_t x = 0; x < 64; ++x) {
        if (got.At(1, y, x) == want.At(1, y, x)) continue;
        // Only pixels next to a pixel both paint may differ (a corner touch).
        bool neighbour = false;
        for (int dx = -1; dx <= 1; dx += 2)
          if (x + dx < 64 && int(x) + dx >= 0 && got.At(1, y, x + dx) == 255 && want.At(1, y, x + dx) == 255)
            neighbour = true;
        ASSERT_TRUE(neighbour) << "round " << round << " row " << y << " column " << x;
        differing++;
      }
    total += 48 * 64;
  }
  EXPECT_LT(differing * 100, total);
}

}  // namespace
