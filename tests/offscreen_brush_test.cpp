// The image and tile painters and the group masks, against the reference
// painter (samples from the record definitions, tiles replayed pixel by
// pixel) and against each other.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "conversion_test.h"
#include "fake_host.h"
#include "offscreen/offscreen.h"
#include "offscreen_lists.h"

using offtest::BrushSpec;
using offtest::ListBuilder;
using offtest::Raster;
using offtest::RenderBand;
using offtest::RenderInBands;
using offtest::ReferencePaint;
using offtest::Span;

namespace {

int OffscreenBrushSum(const std::vector<uint16_t>& v) {
  int s = 0;
  for (uint16_t x : v) s += x;
  return s;
}

class OffscreenBrush : public testhost::ConversionTest {
 protected:
  std::mt19937 rng{7};
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  Raster Render(const ListBuilder& b, uint32_t width, uint32_t rows, uint32_t planes = 3) {
    return RenderBand(ctx, {b.bytes}, planes, width, 0, rows);
  }

  // A source raster of sc x sr with random counts 1 to max_repeat.
  void Source(BrushSpec* s, uint32_t planes, int max_sc, int max_sr, int max_repeat) {
    s->columns = uint16_t(Pick(1, max_sc));
    s->source_rows = uint16_t(Pick(1, max_sr));
    s->column_repeats.clear();
    s->row_repeats.clear();
    for (int i = 0; i < s->columns; ++i) s->column_repeats.push_back(uint16_t(Pick(1, max_repeat)));
    for (int i = 0; i < s->source_rows; ++i) s->row_repeats.push_back(uint16_t(Pick(1, max_repeat)));
    s->plane_index.clear();
    for (uint32_t i = 0; i < planes; ++i) s->plane_index.push_back(uint8_t(Pick(0, int(planes) - 1)));
    s->samples.clear();
    for (size_t i = 0; i < size_t(planes) * s->columns * s->source_rows; ++i)
      s->samples.push_back(uint8_t(Pick(0, 255)));
  }
  static int Sum(const std::vector<uint16_t>& v) { return OffscreenBrushSum(v); }

  BrushSpec RandomImage(uint16_t kind, uint32_t planes) {
    BrushSpec s;
    s.kind = kind;
    Source(&s, planes, 7, 5, 4);
    const int rows = Sum(s.row_repeats), cols = Sum(s.column_repeats);
    s.rows = int16_t(rows - Pick(0, std::min(2, rows - 1)));
    s.width = uint16_t(Pick(0, 3) ? cols : Pick(0, cols + 4));
    s.y = int16_t(Pick(-8, 26));
    s.x = int16_t(Pick(-12, 36));
    if (kind == 4)
      for (int r = 0; r < s.source_rows; ++r) {
        const int a = Pick(0, s.columns);
        s.first_column.push_back(uint16_t(a));
        // Now and then a range past the row's end, which is cut there.
        s.column_count.push_back(uint16_t(Pick(0, s.columns - a + (Pick(0, 4) ? 0 : 3))));
      }
    return s;
  }

  BrushSpec RandomTile(uint16_t kind, uint32_t planes) {
    BrushSpec s;
    s.kind = kind;
    Source(&s, planes, 5, 4, 3);
    s.rows = int16_t(Sum(s.row_repeats));
    s.width = uint16_t(Sum(s.column_repeats));
    s.y = int16_t(Pick(0, 9) ? Pick(-30, 40) : Pick(0, 1) ? Pick(-32767, -32000) : Pick(32000, 32767));
    s.x = int16_t(Pick(0, 9) ? Pick(-30, 40) : Pick(0, 1) ? Pick(-32767, -32000) : Pick(32000, 32767));
    s.fraction_x = uint16_t(Pick(0, 2) ? Pick(0, 16383) * 4 : 0);
    s.fraction_y = uint16_t(Pick(0, 2) ? Pick(0, 16383) * 4 : 0);
    if (kind >= 2) {
      s.skew_x = Pick(0, 3) ? Pick(-3 * 65536, 3 * 65536) : 0;
      s.skew_y = Pick(0, 3) ? Pick(-5 * 65536, 5 * 65536) : 0;
      // Now and then outside [0, rows): taken modulo the raster's rows.
      s.skew_y_source = Pick(0, 4) ? Pick(0, s.source_rows * 65536 - 1)
                                   : Pick(-3 * s.source_rows * 65536, 3 * s.source_rows * 65536);
    }
    if (kind == 1 || kind == 3)
      for (int i = 0; i < s.columns * s.source_rows; ++i) s.mask.push_back(uint8_t(Pick(0, 2) ? 0 : Pick(1, 255)));
    return s;
  }

  // The last of `planes` planes of s as an alpha plane: all 0, all 255, 0s
  // and 255s, or anything, so that every case of the over rule is met.
  void RandomAlpha(BrushSpec* s, uint32_t planes) {
    const size_t n = size_t(s->columns) * s->source_rows;
    s->plane_index.back() = uint8_t(planes - 1);
    const int style = Pick(0, 5);
    for (size_t i = 0; i < n; ++i) {
      uint8_t& a = s->samples[size_t(planes - 1) * n + i];
      a = style == 0 ? 0 : style == 1 ? 255 : style == 2 ? uint8_t(Pick(0, 1) * 255) : uint8_t(Pick(0, 255));
    }
  }

  // A random shape record; under a brush (`loose`) also empty spans and
  // overlapping spans in a list (the solid reference takes only clean ones).
  void RandomShape(ListBuilder* b, int width, bool loose) {
    const int lo = loose ? -1 : 0;
    switch (Pick(0, 3)) {
      case 0: {
        const int16_t x0 = int16_t(Pick(-10, width + 4));
        b->Rect(int16_t(Pick(-5, 35)), int16_t(Pick(1, 14)), x0, int16_t(x0 + Pick(lo, 30)));
        break;
      }
      case 1: {
        std::vector<Span> s;
        for (int k = Pick(1, 14); k > 0; --k) {
          const int16_t a = int16_t(Pick(-8, width + 4));
          s.push_back({a, int16_t(a + Pick(lo, 20))});
        }
        if (Pick(0, 2) == 0) s.assign(s.size(), s[0]);  // rows that repeat
        b->Spans(int16_t(Pick(-5, 30)), s, Pick(0, 1));
        break;
      }
      case 2: {
        std::vector<std::vector<std::vector<Span>>> bands;
        for (int k = Pick(1, 4); k > 0; --k) {
          const int n = Pick(0, 3), m = Pick(1, 5);
          std::vector<std::vector<Span>> band;
          for (int r = 0; r < m; ++r) {
            std::vector<Span> row;
            int x = Pick(-6, 8);
            for (int j = 0; j < n; ++j) {
              const int16_t a = int16_t(x), e = int16_t(x + Pick(0, 9));
              row.push_back({a, e});
              x = e + (loose ? Pick(-4, 6) : Pick(2, 6));  // overlapping spans now and then
            }
            band.push_back(row);
          }
          bands.push_back(band);
        }
        b->SpanList(int16_t(Pick(-5, 30)), bands);
        break;
      }
      default: {
        std::vector<std::string> bits;
        const int w = Pick(1, 70);
        for (int r = Pick(1, 8); r > 0; --r) {
          std::string s;
          for (int k = 0; k < ((w + 31) / 32) * 32; ++k) s += k < w && Pick(0, 2) ? '1' : '0';
          bits.push_back(s);
        }
        b->Bitmap(int16_t(Pick(-3, 30)), int16_t(Pick(-20, 30)), int16_t(w), bits);
        break;
      }
    }
  }

  // Random lists of colours, brushes of the given kinds, shapes and groups,
  // against the reference in bands of 30, 7 and 1 rows.
  void RandomListsMatchTheReference(uint32_t opcode, std::vector<uint16_t> kinds, int rounds,
                                    bool masks = false) {
    const uint32_t width = 40, rows = 30;
    for (int round = 0; round < rounds; ++round) {
      ListBuilder b;
      int depth = 0;
      std::vector<bool> brush(1, false);  // per group level: the paint is a brush
      for (int i = Pick(1, 16); i > 0; --i) {
        switch (Pick(0, 9)) {
          case 0:
            brush.back() = false;
            b.ColorAlpha({uint8_t(Pick(0, 255)), uint8_t(Pick(0, 255)), uint8_t(Pick(0, 255))},
                         uint8_t(Pick(0, 4) == 0 ? 0 : Pick(0, 1) ? 255 : Pick(1, 255)));
            break;
          case 1:
          case 2: {
            const uint16_t kind = kinds[size_t(Pick(0, int(kinds.size()) - 1))];
            // Alpha brushes: the 3 colour planes and the alpha plane, now
            // and then one plane too few or too many (nothing drawn).
            const uint32_t planes = opcode >= 13 ? (Pick(0, 7) ? 4 : Pick(0, 1) ? 3 : 5)
                                                 : Pick(0, 1) ? 1 : 3;
            BrushSpec s = opcode % 2 ? RandomImage(kind, planes) : RandomTile(kind, planes);
            if (opcode >= 13) RandomAlpha(&s, planes);
            b.Brush(opcode, s);
            brush.back() = true;
            break;
          }
          case 3:
            if (depth < 3) {
              b.BeginGroup(Pick(0, 3) == 0);
              brush.push_back(false);
              depth++;
              break;
            }
            [[fallthrough]];
          case 4:
            if (depth > 0) {
              if (masks && Pick(0, 2)) {
                const bool image = Pick(0, 1);
                const uint16_t kind = uint16_t(image ? Pick(0, 1) * 4 : Pick(0, 3));
                b.EndGroupMask(image ? 111 : 112, image ? RandomImage(kind, 1) : RandomTile(kind, 1));
              } else {
                b.EndGroup(uint16_t(Pick(0, 255)));
              }
              brush.pop_back();
              depth--;
              break;
            }
            [[fallthrough]];
          default: RandomShape(&b, int(width), brush.back()); break;
        }
      }
      for (uint32_t band : {rows, 7u, 1u}) {
        const Raster want = ReferencePaint(b.bytes, 3, width, rows, band);
        const Raster got = RenderInBands(ctx, b.bytes, 3, width, rows, band);
        size_t at = 0;
        while (at < got.samples.size() && got.samples[at] == want.samples[at]) ++at;
        if (at != got.samples.size() && getenv("DUMP_LIST")) {
          FILE* f = fopen(getenv("DUMP_LIST"), "wb");
          fwrite(b.bytes.data(), 1, b.bytes.size(), f);
          fclose(f);
        }
        ASSERT_EQ(at, got.samples.size())
            << "round " << round << " band " << band << " row " << at / (4 * width) << " plane "
            << at / width % 4 << " column " << at % width << ": " << int(got.samples[at]) << " vs "
            << int(want.samples[at]);
      }
    }
  }
};

TEST_F(OffscreenBrush, RandomImagesMatchTheReference) {
  RandomListsMatchTheReference(11, {0}, 500);
}

TEST_F(OffscreenBrush, RandomImageRowsMatchTheReference) {
  RandomListsMatchTheReference(11, {4}, 500);
}

TEST_F(OffscreenBrush, RandomTilesMatchTheReference) {
  RandomListsMatchTheReference(12, {0, 1}, 500);
}

TEST_F(OffscreenBrush, RandomSkewedTilesMatchTheReference) {
  RandomListsMatchTheReference(12, {2, 3}, 500);
}

TEST_F(OffscreenBrush, RandomAlphaImagesMatchTheReference) {
  RandomListsMatchTheReference(13, {0}, 500);
  RandomListsMatchTheReference(13, {4}, 500);
}

TEST_F(OffscreenBrush, RandomAlphaTilesMatchTheReference) {
  RandomListsMatchTheReference(14, {0, 1}, 500);
  RandomListsMatchTheReference(14, {2, 3}, 500);
}

// A tile of sc x sr source pixels, each one device pixel unless the counts
// say otherwise, sample 10 * row + column.
BrushSpec Tile(uint16_t kind, std::vector<uint16_t> cols, std::vector<uint16_t> rows) {
  BrushSpec s;
  s.kind = kind;
  s.columns = uint16_t(cols.size());
  s.source_rows = uint16_t(rows.size());
  s.column_repeats = cols;
  s.row_repeats = rows;
  s.width = uint16_t(OffscreenBrushSum(cols));
  s.rows = int16_t(OffscreenBrushSum(rows));
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < cols.size(); ++j) s.samples.push_back(uint8_t(10 * i + j));
  return s;
}

// The lattice cases: the samples along one row (or down one column) of an
// opaque rectangle.
TEST_F(OffscreenBrush, RandomGroupMasksMatchTheReference) {
  RandomListsMatchTheReference(11, {0, 4}, 300, true);
  RandomListsMatchTheReference(12, {0, 1, 2, 3}, 300, true);
}

// One pixel set written as each shape record paints the same bytes with an
// image brush, and with a tile brush without FractionX (whose stream start
// differs between a rectangle and the others only in where the extra columns
// fall); for every class.
TEST_F(OffscreenBrush, OnePixelSetAsEveryShapeRecord) {
  const int16_t y0 = 3;
  const std::vector<Span> spans(4, {2, 9});
  const std::vector<std::string> bits(4, "0011111111");
  std::vector<std::function<void(ListBuilder*)>> shapes = {
      [&](ListBuilder* b) { b->Rect(y0, 4, 2, 9); },
      [&](ListBuilder* b) { b->Spans(y0, spans); },
      [&](ListBuilder* b) { b->Spans(y0, spans, true); },
      [&](ListBuilder* b) { b->SpanList(y0, {{{{2, 9}}, {{2, 9}}}, {{{2, 5}, {4, 9}}, {{2, 9}, {3, 4}}}}); },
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
  for (int round = 0; round < 60; ++round) {
    const bool image = round % 2 == 0;
    BrushSpec brush = image ? RandomImage(uint16_t(round % 4 ? 0 : 4), 3) : RandomTile(uint16_t(round % 4 / 2), 3);
    brush.fraction_x = 0;
    if (image) brush.x = int16_t(Pick(-3, 6)), brush.y = int16_t(Pick(0, 5));
    for (const auto& cls : classes) {
      std::vector<uint8_t> first;
      for (size_t s = 0; s < shapes.size(); ++s) {
        ListBuilder b;
        b.ColorAlpha({1, 2, 3}, 90);  // a partial background under the shape
        b.Rect(0, 10, 0, 12);
        cls(&b);
        b.Brush(image ? 11 : 12, brush);
        shapes[s](&b);
        Raster r = Render(b, 16, 10);
        if (s == 0)
          first = r.samples;
        else
          EXPECT_EQ(r.samples, first) << "round " << round << " shape " << s;
      }
    }
  }
}

// Brushes that must paint alike: kind 4 with every row's range whole and
// kind 0; an all-non-zero mask and no mask; kinds 2 and 3 without skews and
// fractions and kinds 0 and 1. And a raster that does not depend on the band
// height: images, tiles without FractionY (kinds 2 and 3: also without SkewX).
TEST_F(OffscreenBrush, BrushesThatPaintAlike) {
  uint8_t alpha = 255;
  auto paint = [&](uint32_t opcode, const BrushSpec& brush, uint32_t band, ListBuilder shapes) {
    ListBuilder b;
    b.ColorAlpha({1, 2, 3}, 90);
    b.Rect(0, 30, 0, 39);
    b.ColorAlpha({0, 0, 0}, alpha);
    b.Brush(opcode, brush);
    b.bytes.insert(b.bytes.end(), shapes.bytes.begin(), shapes.bytes.end());
    return RenderInBands(ctx, b.bytes, 3, 40, 30, band).samples;
  };
  for (int round = 0; round < 200; ++round) {
    ListBuilder shapes;
    for (int i = Pick(1, 4); i > 0; --i) RandomShape(&shapes, 40, true);
    const uint32_t band = uint32_t(Pick(1, 12));
    alpha = uint8_t(Pick(0, 1) ? 255 : Pick(1, 254));
    // Kind 4 with whole ranges.
    BrushSpec image = RandomImage(0, 3);
    BrushSpec rows = image;
    rows.kind = 4;
    rows.first_column.assign(image.source_rows, 0);
    rows.column_count.assign(image.source_rows, image.columns);
    const auto want = paint(11, image, 30, shapes);
    EXPECT_EQ(paint(11, rows, 30, shapes), want) << round;
    EXPECT_EQ(paint(11, image, band, shapes), want) << round << " band " << band;
    // Masks of non-zero bytes; sheared kinds without shear.
    const uint16_t kind = uint16_t(Pick(0, 1) * 2);
    BrushSpec tile = RandomTile(kind, 3);
    if (kind == 2) tile.skew_x = tile.skew_y = tile.skew_y_source = 0;
    BrushSpec masked = tile;
    masked.kind = uint16_t(kind + 1);
    for (int i = 0; i < tile.columns * tile.source_rows; ++i) masked.mask.push_back(uint8_t(Pick(1, 255)));
    const auto tiled = paint(12, tile, 30, shapes);
    EXPECT_EQ(paint(12, masked, 30, shapes), tiled) << round;
    if (kind == 2) {
      BrushSpec straight = tile;
      straight.kind = 0;
      straight.skew_y_source = 0;
      if (tile.fraction_x == 0 && tile.fraction_y == 0) {
        EXPECT_EQ(paint(12, straight, 30, shapes), tiled) << round;
      }
    }
    BrushSpec steady = tile;
    steady.fraction_y = 0;
    steady.skew_x = 0;
    EXPECT_EQ(paint(12, steady, band, shapes), paint(12, steady, 30, shapes)) << round << " band " << band;
  }
}

// Rows of a list-form raster rendered on request equal the whole raster's
// where the list says they do: images, tiles without a fraction down and
// without a shear across. A tile with either restarts its count at the first
// row rendered (here one row at a time), and the list says so; so does a
// tile mask. A truncated tile record is read no further than it goes.
TEST_F(OffscreenBrush, ListsThatRenderAlikeInAnyRows) {
  namespace R = OffscreenRaster;
  auto list_form = [](const std::vector<uint8_t>& list) {
    std::vector<uint8_t> block(R::kHeaderBytes, 0);
    block[R::kListForm] = 1;
    const uint32_t n = uint32_t(list.size());
    std::memcpy(block.data() + R::kListBytes, &n, 4);
    block.insert(block.end(), list.begin(), list.end());
    return block;
  };
  // Two device rows a tile pass, one from each of two source rows.
  auto tile = [](uint16_t kind, uint16_t fraction_y, int32_t skew_x, uint32_t planes) {
    BrushSpec s;
    s.rows = 2;
    s.width = 2;
    s.kind = kind;
    s.fraction_y = fraction_y;
    s.skew_x = skew_x;
    s.columns = 2;
    s.source_rows = 2;
    s.column_repeats = {1, 1};
    s.row_repeats = {1, 1};
    s.plane_index.clear();
    for (uint32_t p = 0; p < planes; ++p) s.plane_index.push_back(uint8_t(p));
    if (kind == 1 || kind == 3) s.mask = {1, 1, 1, 1};
    for (uint32_t p = 0; p < planes; ++p)
      s.samples.insert(s.samples.end(), {uint8_t(40 + p), 200, 90, uint8_t(10 + p)});
    return s;
  };
  struct Case {
    uint32_t opcode;
    BrushSpec brush;
    bool band_free;
    const char* why;
  } cases[] = {
      {11, tile(0, 0, 0, 3), true, "an image"},
      {12, tile(0, 0, 0, 3), true, "a whole period down"},
      {12, tile(0, 32768, 0, 3), false, "a fraction down"},
      {12, tile(1, 16384, 0, 3), false, "a masked tile with a fraction down"},
      {12, tile(2, 0, 0, 3), true, "a sheared kind without shear"},
      {12, tile(2, 0, 40000, 3), false, "a shear across per row"},
      {112, tile(0, 32768, 0, 1), false, "a tile mask with a fraction down"},
  };
  for (const Case& c : cases) {
    ListBuilder b;
    b.Color({9, 9, 9});
    if (c.opcode == 112) {
      b.BeginGroup();
      b.Rect(0, 12, 0, 7);
      b.EndGroupMask(112, c.brush);
    } else {
      b.Brush(c.opcode, c.brush);
      b.Rect(0, 12, 0, 7);
    }
    EXPECT_EQ(RecordedRowsAreBandFree(list_form(b.bytes).data()), c.band_free) << c.why;
    const auto whole = RenderInBands(ctx, b.bytes, 3, 8, 12, 12).samples;
    const auto by_row = RenderInBands(ctx, b.bytes, 3, 8, 12, 1).samples;
    EXPECT_EQ(by_row == whole, c.band_free) << c.why;
    // Cut inside the BrushImage: nothing past the record is read.
    ListBuilder cut;
    std::vector<uint8_t> payload = offtest::BrushPayload(c.brush);
    payload.resize(payload.size() > 16 ? 16 : payload.size());
    cut.Record(c.opcode == 112 ? 12 : c.opcode, payload);
    EXPECT_TRUE(RecordedRowsAreBandFree(list_form(cut.bytes).data())) << c.why;
  }
}

// The stream start computed arithmetically equals the naive walk: a span
// starting far right of shape column 0 paints what the reference's pixel by
// pixel replay gives, for one-column tiles, fractions and shear; and spans
// starting at column 32000 under a one-column tile end.
TEST_F(OffscreenBrush, FarSpansMatchTheNaiveStream) {
  for (int round = 0; round < 150; ++round) {
    BrushSpec tile = RandomTile(uint16_t(Pick(0, 3)), 3);
    if (Pick(0, 2) == 0) {
      tile.columns = 1;
      tile.column_repeats = {uint16_t(Pick(1, 3))};
      tile.width = tile.column_repeats[0];
      tile.samples.resize(size_t(3) * tile.source_rows);
      if (!tile.mask.empty()) tile.mask.resize(tile.source_rows, 1);
    }
    ListBuilder b;
    b.Color({9, 9, 9});
    b.Brush(12, tile);
    const int16_t x = int16_t(Pick(200, 900));
    b.Spans(int16_t(Pick(0, 10)), {{x, int16_t(x + Pick(0, 40))}, {int16_t(x + 3), int16_t(x + 60)}});
    b.SpanList(int16_t(Pick(0, 10)), {{{{x, int16_t(x + 20)}, {int16_t(x + 25), int16_t(x + 30)}}}});
    const uint32_t width = 1000;
    ASSERT_EQ(RenderInBands(ctx, b.bytes, 3, width, 20, 20).samples,
              ReferencePaint(b.bytes, 3, width, 20).samples)
        << round;
  }
  // Far outside every row: nothing to write, and no long walk.
  BrushSpec one = Tile(1, {1}, {1});
  one.fraction_x = 4;
  one.mask = {1};
  ListBuilder b;
  b.Color({9, 9, 9});
  b.Brush(12, one);
  std::vector<Span> far(200, {32000, 32767});
  b.Spans(0, far);
  b.SpanList(0, {{{{32000, 32100}, {32200, 32767}}}});
  b.Rect(0, 8, -32768, 32767);
  Raster r = Render(b, 16, 8);
  for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(r.At(0, 0, x), 0) << "the rectangle covers the row";
}

BrushSpec with_x(BrushSpec s, int16_t x) {
  s.x = x;
  return s;
}

// An image of one-pixel-per-count source samples 10 * row + column.
BrushSpec Image(std::vector<uint16_t> cols, std::vector<uint16_t> rows) {
  BrushSpec s = Tile(0, cols, rows);
  return s;
}

// The image cases: samples across row `read` (255: untouched).
TEST_F(OffscreenBrush, ImageCases) {
  struct Case {
    const char* why;
    BrushSpec image;
    std::function<void(ListBuilder*)> shape;
    uint32_t read;
    std::vector<int> want;  // columns 0 on
  };
  auto rows4 = [](BrushSpec s, std::vector<uint16_t> first, std::vector<uint16_t> count) {
    s.kind = 4;
    s.first_column = first;
    s.column_count = count;
    return s;
  };
  std::vector<int> bit40(40, 255);
  bit40.insert(bit40.end(), {0, 255, 255});
  BrushSpec narrow = Image({1, 1, 1, 1, 1, 1}, {1});
  narrow.width = 2;  // the head's width decides the bitmap's first test only
  const std::vector<Case> cases = {
      {"start on a column's end takes the next column", Image({2, 3, 2}, {1}),
       [](ListBuilder* b) { b->Rect(0, 1, 2, 9); }, 0, {255, 255, 1, 1, 1, 2, 2, 255, 255}},
      {"a rectangle inside the last column", Image({2, 3, 2}, {1}),
       [](ListBuilder* b) { b->Rect(0, 1, 6, 9); }, 0, {255, 255, 255, 255, 255, 255, 2, 255}},
      {"a span from left of the brush", Image({2, 3, 2}, {1}),
       [](ListBuilder* b) { b->Spans(0, {{-4, 3}}); }, 0, {0, 0, 1, 1, 255}},
      {"rows passed over in part: source row 1 serves rows 3 to 5", Image({1}, {2, 4, 1}),
       [](ListBuilder* b) { b->Rect(3, 4, 0, 0); }, 5, {10}},
      {"rows passed over in part, the next source row", Image({1}, {2, 4, 1}),
       [](ListBuilder* b) { b->Rect(3, 4, 0, 0); }, 6, {20}},
      {"kind 4: the range of source row 0", rows4(Image({1, 1, 1, 1, 1, 1, 1}, {1, 1}), {2, 3}, {3, 4}),
       [](ListBuilder* b) { b->Rect(0, 2, 0, 9); }, 0, {255, 255, 2, 3, 4, 255, 255, 255}},
      {"kind 4: the range of source row 1", rows4(Image({1, 1, 1, 1, 1, 1, 1}, {1, 1}), {2, 3}, {3, 4}),
       [](ListBuilder* b) { b->Rect(0, 2, 0, 9); }, 1, {255, 255, 255, 13, 14, 15, 16, 255}},
      {"kind 4: an empty range", rows4(Image({1, 1, 1}, {1, 1}), {0, 0}, {0, 3}),
       [](ListBuilder* b) { b->Rect(0, 2, 0, 9); }, 0, {255, 255, 255, 255}},
      {"kind 4: a range past the row is cut there", rows4(Image({1, 1, 1}, {1, 1}), {1, 3}, {9, 9}),
       [](ListBuilder* b) { b->Rect(0, 2, 0, 9); }, 0, {255, 1, 2, 255}},
      {"kind 4: a range starting past the row is empty", rows4(Image({1, 1, 1}, {1, 1}), {1, 3}, {9, 9}),
       [](ListBuilder* b) { b->Rect(0, 2, 0, 9); }, 1, {255, 255, 255, 255}},
      {"kind 4: span list spans left of and inside the range",
       rows4(Image({1, 1, 1, 1, 1, 1}, {1}), {2}, {3}),
       [](ListBuilder* b) { b->SpanList(0, {{{{0, 2}, {4, 8}}}}); }, 0, {255, 255, 2, 255, 4, 255}},
      {"a bitmap whose brush ends before its first column (head width)", narrow,
       [](ListBuilder* b) { b->Bitmap(0, 3, 6, {"111111"}); }, 0, {255, 255, 255, 255, 255, 255}},
      {"a bitmap 40 pixels left of the brush starts at bit 8 of word 2",
       with_x(Image({1, 1}, {1}), 40),
       [](ListBuilder* b) { b->Bitmap(0, 0, 64, {std::string(40, '0') + "101"}); }, 0, bit40},
  };
  for (const Case& c : cases) {
    ListBuilder b;
    b.Color({0});
    b.Brush(11, c.image);
    c.shape(&b);
    Raster r = Render(b, 48, 8, 1);
    std::vector<int> got;
    for (size_t x = 0; x < c.want.size(); ++x) got.push_back(r.At(0, c.read, uint32_t(x)));
    EXPECT_EQ(got, c.want) << c.why;
    EXPECT_EQ(ReferencePaint(b.bytes, 1, 48, 8).samples, r.samples) << c.why;
  }
}

// Lattice values at their limits: skews of +-2^31, heads at +-32767, the
// largest fractions, SkewYSource anywhere; the painters stay in the planes,
// end, and paint what the reference's replay gives.
TEST_F(OffscreenBrush, HostileLatticesMatchTheReference) {
  const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -65536, 0, 65535, INT32_MAX};
  for (int round = 0; round < 300; ++round) {
    BrushSpec tile = RandomTile(uint16_t(Pick(0, 3)), 1);
    auto pick_extreme = [&] { return extremes[Pick(0, 5)]; };
    if (Pick(0, 1)) tile.skew_x = pick_extreme();
    if (Pick(0, 1)) tile.skew_y = pick_extreme();
    if (Pick(0, 1)) tile.skew_y_source = pick_extreme();
    if (Pick(0, 1)) tile.fraction_x = 65532;
    if (Pick(0, 1)) tile.fraction_y = 65532;
    if (Pick(0, 1)) tile.x = int16_t(Pick(0, 1) ? 32767 : -32767);
    if (Pick(0, 1)) tile.y = int16_t(Pick(0, 1) ? 32767 : -32767);
    ListBuilder b;
    b.ColorAlpha({7}, uint8_t(Pick(0, 1) ? 255 : 100));
    b.Brush(12, tile);
    for (int i = 0; i < 3; ++i) RandomShape(&b, 24, true);
    const Raster want = ReferencePaint(b.bytes, 1, 24, 30, 30);
    ASSERT_EQ(RenderInBands(ctx, b.bytes, 1, 24, 30, 30).samples, want.samples) << round;
  }
}

// A brush of 32767 one-pixel source columns whose shapes make every row look
// its position up far into the column list: the anchor of a sheared tile at
// each source-row change, a straight tile's stream passed over from a
// rectangle's left edge 32000 columns outside the target, an image row whose
// first span starts left of the one before, a kind-4 range 32001 columns in.
// Each row costs a bounded number of repeat-count reads, not one per column
// passed (which would make a 16-byte record of 32767 rows cost about 10^9),
// and paints what the reference gives.
TEST_F(OffscreenBrush, FarPositionsCostBoundedSearches) {
  auto wide = [](uint16_t kind, std::vector<uint16_t> rows) {
    BrushSpec s = Tile(kind, std::vector<uint16_t>(32767, 1), rows);
    s.samples.resize(size_t(32767) * rows.size());
    for (size_t i = 0; i < s.samples.size(); ++i) s.samples[i] = uint8_t(i * 7 + i / 32767);
    if (kind == 3) s.mask.assign(s.samples.size(), 1);
    return s;
  };
  std::vector<Span> alternate;
  for (int k = 0; k < 16; ++k) alternate.push_back(k % 2 ? Span{0, 5} : Span{1, 7});
  BrushSpec rows4 = wide(4, std::vector<uint16_t>(16, 1));
  rows4.first_column.assign(16, 32001);
  rows4.column_count.assign(16, 5);
  struct Case {
    const char* why;
    uint32_t opcode;
    BrushSpec brush;
    std::function<void(ListBuilder*)> shape;
  };
  const Case cases[] = {
      {"sheared tile, anchor 32000 columns in", 12, with_x(wide(2, {1}), -32000),
       [](ListBuilder* b) { b->Rect(0, 16, 0, 7); }},
      {"sheared masked tile, anchor 32000 columns in", 12, with_x(wide(3, {1}), -32000),
       [](ListBuilder* b) { b->Rect(0, 16, 0, 7); }},
      {"straight tile, rectangle from column -32000", 12, wide(0, {1, 1}),
       [](ListBuilder* b) { b->Rect(0, 16, -32000, 7); }},
      {"image, rows starting left of the row before", 11, with_x(wide(0, {16}), -32000),
       [&](ListBuilder* b) { b->Spans(0, alternate); }},
      {"kind-4 image, ranges 32001 columns in", 11, with_x(rows4, -32000),
       [](ListBuilder* b) { b->Rect(0, 16, 0, 7); }},
  };
  for (const Case& c : cases) {
    ListBuilder b;
    b.Color({0});
    b.Brush(c.opcode, c.brush);
    c.shape(&b);
    const uint64_t before = BrushSearchReads();
    const Raster r = Render(b, 8, 16, 1);
    EXPECT_LE(BrushSearchReads() - before, 16u * 1024) << c.why;
    EXPECT_EQ(r.samples, ReferencePaint(b.bytes, 1, 8, 16).samples) << c.why;
  }
}

// Brushes of hundreds of source columns, whose positions are found through
// many blocks of the column index: images placed up to their whole width
// left of the target (kind 4 with ranges anywhere), tiles of every kind with
// fractions and shear, with and without an alpha plane, against the
// reference.
TEST_F(OffscreenBrush, ManyColumnBrushesMatchTheReference) {
  const uint32_t width = 160, rows = 12;
  for (int round = 0; round < 80; ++round) {
    const uint32_t opcode = 11 + uint32_t(round % 4);
    const bool tile = opcode % 2 == 0;
    BrushSpec s;
    s.kind = tile ? uint16_t(Pick(0, 3)) : uint16_t(Pick(0, 1) * 4);
    s.columns = uint16_t(Pick(257, 1200));
    s.source_rows = uint16_t(Pick(1, 3));
    for (int i = 0; i < s.columns; ++i) s.column_repeats.push_back(uint16_t(Pick(0, 3) ? 1 : Pick(2, 5)));
    for (int i = 0; i < s.source_rows; ++i) s.row_repeats.push_back(uint16_t(Pick(1, 4)));
    s.width = uint16_t(Sum(s.column_repeats));
    s.rows = int16_t(Sum(s.row_repeats));
    s.plane_index = {0, 1, 2};
    if (opcode >= 13) s.plane_index.push_back(3);
    const size_t n = size_t(s.columns) * s.source_rows;
    for (size_t i = 0; i < s.plane_index.size() * n; ++i) s.samples.push_back(uint8_t(Pick(0, 255)));
    s.x = int16_t(Pick(-int(s.width), 100));
    s.y = int16_t(Pick(-2, 6));
    if (tile) {
      s.fraction_x = uint16_t(Pick(0, 1) ? Pick(0, 16383) * 4 : 0);
      s.fraction_y = uint16_t(Pick(0, 1) ? Pick(0, 16383) * 4 : 0);
      if (s.kind >= 2) {
        s.skew_x = Pick(-40 * 65536, 40 * 65536);
        s.skew_y = Pick(-5 * 65536, 5 * 65536);
        s.skew_y_source = Pick(0, s.source_rows * 65536 - 1);
      }
      if (s.kind == 1 || s.kind == 3)
        for (size_t i = 0; i < n; ++i) s.mask.push_back(uint8_t(Pick(0, 2) ? 1 : 0));
    } else if (s.kind == 4) {
      for (int r = 0; r < s.source_rows; ++r) {
        const int a = Pick(0, s.columns);
        s.first_column.push_back(uint16_t(a));
        s.column_count.push_back(uint16_t(Pick(0, s.columns - a)));
      }
    }
    ListBuilder b;
    b.ColorAlpha({1, 2, 3}, 90);
    b.Rect(0, int16_t(rows), 0, int16_t(width - 1));
    b.ColorAlpha({4, 5, 6}, uint8_t(Pick(0, 1) ? 255 : Pick(1, 254)));
    b.Brush(opcode, s);
    for (int i = 0; i < 3; ++i) RandomShape(&b, int(width), true);
    ASSERT_EQ(RenderInBands(ctx, b.bytes, 3, width, rows, 5).samples,
              ReferencePaint(b.bytes, 3, width, rows, 5).samples)
        << "round " << round;
  }
}

// A group of an opaque red rectangle over the whole band, closed by `end`.
ListBuilder MaskedGroup(const std::function<void(ListBuilder*)>& end) {
  ListBuilder b;
  b.BeginGroup();
  b.Color({200, 10, 20});
  b.Rect(0, 8, 0, 15);
  end(&b);
  return b;
}

TEST_F(OffscreenBrush, GroupMasks) {
  // An image mask over the left half: weights 255 and 128, four columns each.
  BrushSpec half;
  half.rows = 8;
  half.width = 8;
  half.columns = 2;
  half.source_rows = 1;
  half.column_repeats = {4, 4};
  half.row_repeats = {8};
  half.samples = {255, 128};
  Raster r = Render(MaskedGroup([&](ListBuilder* b) { b->EndGroupMask(111, half); }), 16, 8);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const int alpha = x < 4 ? 255 : x < 8 ? 128 : 0;
      EXPECT_EQ(r.At(3, y, x), alpha) << y << "," << x;
      EXPECT_EQ(r.At(0, y, x), alpha ? 200 : 255) << y << "," << x;
    }
  // A masked tile mask: weight 200 where the tile's mask is set, else 0.
  BrushSpec tile = Tile(1, {1, 1}, {1});
  tile.samples = {200, 50};
  tile.mask = {1, 0};
  r = Render(MaskedGroup([&](ListBuilder* b) { b->EndGroupMask(112, tile); }), 16, 8);
  for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(r.At(3, 5, x), x % 2 ? 0 : 200) << x;
  // A mask brush the view refuses leaves the mask 0: the group is invisible.
  BrushSpec bad = half;
  bad.column_repeats = {4, 0};
  r = Render(MaskedGroup([&](ListBuilder* b) { b->EndGroupMask(111, bad); }), 16, 8);
  for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(r.At(3, 2, x), 0) << x;
  // An all-non-zero tile mask of weight 255 equals the group without mask.
  BrushSpec full = Tile(1, {1, 2, 1}, {1, 1});
  full.samples = std::vector<uint8_t>(6, 255);
  full.mask = std::vector<uint8_t>(6, 9);
  EXPECT_EQ(Render(MaskedGroup([&](ListBuilder* b) { b->EndGroupMask(112, full); }), 16, 8).samples,
            Render(MaskedGroup([](ListBuilder* b) { b->EndGroup(255); }), 16, 8).samples);
}

// Every allocation of a masked group failed in turn: the group planes and the
// mask raster each drop the group; the ledger is balanced after every render.
TEST_F(OffscreenBrush, GroupMaskAllocationFailures) {
  BrushSpec tile = Tile(0, {2, 2}, {1, 3});
  tile.samples = {255, 90, 40, 255};
  ListBuilder b;
  b.ColorAlpha({1, 2, 3}, 70);
  b.Rect(0, 8, 0, 15);
  ListBuilder group = MaskedGroup([&](ListBuilder* l) { l->EndGroupMask(112, tile); });
  b.bytes.insert(b.bytes.end(), group.bytes.begin(), group.bytes.end());
  ListBuilder background;
  background.ColorAlpha({1, 2, 3}, 70);
  background.Rect(0, 8, 0, 15);
  const Raster without = Render(background, 16, 8);
  const Raster full = Render(b, 16, 8);
  EXPECT_NE(full.samples, without.samples);
  EXPECT_EQ(full.samples, ReferencePaint(b.bytes, 3, 16, 8).samples);
  for (uint64_t nth = 1;; ++nth) {
    const uint64_t base = testhost::Ledger().attempts, blocks = testhost::Ledger().outstanding_blocks;
    testhost::FailAttempt(base + nth);
    const Raster r = Render(b, 16, 8);
    const bool failed = testhost::Ledger().attempts >= base + nth;
    testhost::FailAttempt(0);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, blocks) << nth;
    if (!failed) {
      EXPECT_EQ(r.samples, full.samples);
      EXPECT_EQ(nth, 3u) << "group planes and mask raster";
      break;
    }
    EXPECT_EQ(r.samples, without.samples) << nth;
  }
}

TEST_F(OffscreenBrush, TileLatticeCases) {
  struct Case {
    const char* why;
    BrushSpec tile;
    int16_t y0, rows, x0, x1;
    bool down;  // read column x0 downwards instead of row y0 across
    std::vector<int> want;
  };
  auto with = [](BrushSpec s, std::function<void(BrushSpec*)> f) {
    f(&s);
    return s;
  };
  const BrushSpec two_by_two = Tile(0, {2, 2}, {1});
  const BrushSpec two_rows_h2 = Tile(0, {1}, {1, 1});
  const BrushSpec four = Tile(2, {1, 1, 1, 1}, {1, 1, 1, 1});
  const BrushSpec w2h4 = Tile(2, {1, 1}, {1, 1, 1, 1});
  std::vector<Case> cases = {
      {"passes of 4, 5, 4, 5 columns", with(two_by_two, [](BrushSpec* s) { s->fraction_x = 32768; }),
       0, 1, 0, 17, false, {0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1}},
      {"dx = -1: source column 1 with one pixel left", two_by_two, 0, 1, -1, 4, false,
       {1, 0, 0, 1, 1}},
      {"passes of 2, 2, 3, 2, 3 rows, the extra row to the first source row",
       with(two_rows_h2, [](BrushSpec* s) { s->fraction_y = 32768; }), 0, 12, 0, 0, true,
       {0, 10, 0, 10, 0, 0, 10, 0, 10, 0, 0, 10}},
      {"row phase equal to H wraps to row 0",
       with(two_rows_h2, [](BrushSpec* s) { s->fraction_y = 32768; }), 2, 2, 0, 0, true, {0, 10}},
      {"all skews 0: kind 2 is kind 0", Tile(2, {1, 2}, {1}), 0, 1, 0, 6, false, {0, 1, 1, 0, 1, 1, 0}},
      {"SkewX one column per row", with(four, [](BrushSpec* s) { s->skew_x = 65536; }), 0, 5, 0, 0,
       true, {0, 13, 22, 31, 0}},
      {"SkewX minus one column per row", with(four, [](BrushSpec* s) { s->skew_x = -65536; }), 1, 1,
       0, 0, true, {11}},
      {"the shear moves by whole source rows",
       with(Tile(2, {1, 1, 1, 1}, {2, 2}), [](BrushSpec* s) { s->skew_x = 65536; }), 0, 6, 0, 0, true,
       {0, 0, 12, 12, 0, 0}},
      {"SkewY one row per tile column, from the origin column",
       with(w2h4, [](BrushSpec* s) { s->x = 2, s->skew_y = s->skew_y_source = 65536; }), 0, 1, 2, 11,
       false, {0, 1, 10, 11, 20, 21, 30, 31, 0, 1}},
      {"SkewY from a column one period left",
       with(w2h4, [](BrushSpec* s) { s->x = 2, s->skew_y = s->skew_y_source = 65536; }), 0, 1, 0, 5,
       false, {30, 31, 0, 1, 10, 11}},
      {"SkewY of 1.5 rows", with(w2h4, [](BrushSpec* s) { s->skew_y = s->skew_y_source = 98304; }),
       0, 1, 0, 7, false, {0, 1, 10, 11, 30, 31, 0, 1}},
      {"SkewY of 1.5 rows two columns right",
       with(w2h4, [](BrushSpec* s) { s->skew_y = s->skew_y_source = 98304; }), 0, 1, 2, 7, false,
       {10, 11, 20, 21, 0, 1}},
      {"FractionY paid out to the current row",
       with(Tile(2, {1}, {1, 1}), [](BrushSpec* s) { s->fraction_y = 32768; }), 0, 10, 0, 0, true,
       {0, 10, 0, 10, 10, 0, 10, 0, 0, 10}},
      {"FractionY: a row phase of H is the last row",
       with(Tile(2, {1}, {1, 1}), [](BrushSpec* s) { s->fraction_y = 32768; }), 2, 1, 0, 0, true,
       {10}},
      {"FractionY above the origin row: the residue of dy x sy is non-negative",
       with(Tile(2, {1}, {1, 1}), [](BrushSpec* s) { s->fraction_y = 32768, s->y = 3; }), 0, 6, 0, 0,
       true, {10, 0, 10, 10, 0, 10}},
      {"FractionX from a tile's first column",
       with(Tile(2, {1, 1}, {1}), [](BrushSpec* s) { s->fraction_x = 32768; }), 0, 1, 0, 9, false,
       {0, 1, 0, 1, 1, 0, 1, 0, 1, 1}},
      {"FractionX from a tile's last column",
       with(Tile(2, {1, 1}, {1}), [](BrushSpec* s) { s->fraction_x = 32768; }), 0, 1, 1, 11, false,
       {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1}},
      {"SkewYSource outside the raster is taken modulo its rows",
       with(w2h4, [](BrushSpec* s) { s->x = 2, s->skew_y = 65536, s->skew_y_source = 5 * 65536; }), 0,
       1, 2, 7, false, {0, 1, 10, 11, 20, 21}},
  };
  for (const Case& c : cases) {
    ListBuilder b;
    b.Color({0});
    b.Brush(12, c.tile);
    b.Rect(c.y0, c.rows, c.x0, c.x1);
    Raster r = Render(b, 24, 16, 1);
    std::vector<int> got;
    for (size_t n = 0; n < c.want.size(); ++n)
      got.push_back(c.down ? r.At(0, uint32_t(c.y0 + int(n)), uint32_t(c.x0 < 0 ? 0 : c.x0))
                           : r.At(0, uint32_t(c.y0), uint32_t(c.x0 < 0 ? 0 : c.x0) + uint32_t(n)));
    if (c.x0 < 0 && !c.down) got.insert(got.begin(), c.want[0]), got.pop_back();
    EXPECT_EQ(got, c.want) << c.why;
    EXPECT_EQ(ReferencePaint(b.bytes, 1, 24, 16).samples, r.samples) << c.why;
  }
}

}  // namespace

namespace {

// The alpha brush that lists `plain`'s 3 colour planes and then an alpha
// plane of `alpha(i)` for source pixel i.
BrushSpec WithAlphaPlane(BrushSpec plain, const std::function<uint8_t(size_t)>& alpha) {
  const size_t n = size_t(plain.columns) * plain.source_rows;
  plain.plane_index.resize(3);
  plain.samples.resize(3 * n);
  plain.plane_index.push_back(3);
  for (size_t i = 0; i < n; ++i) plain.samples.push_back(alpha(i));
  return plain;
}

}  // namespace

// Equivalences between the alpha brushes and the plain ones, on random
// brushes of every kind and random shapes over a partly transparent
// background, in every class: the two lists render the same bytes.
TEST_F(OffscreenBrush, AlphaBrushesPaintAsTheirPlainEquivalents) {
  const uint32_t width = 40, rows = 30;
  enum Rule { kOnes, kConstant, kZeros, kMaskPattern };
  for (Rule rule : {kOnes, kConstant, kZeros, kMaskPattern})
    for (int round = 0; round < 300; ++round) {
      const bool image = rule != kMaskPattern && Pick(0, 1);
      const uint16_t kind = rule == kMaskPattern ? uint16_t(Pick(0, 1) * 2)
                            : image               ? uint16_t(Pick(0, 1) * 4)
                                                  : uint16_t(Pick(0, 3));
      BrushSpec plain = image ? RandomImage(kind, 3) : RandomTile(kind, 3);
      // Class: 0 blend, 1 opaque, 2 replace group (not for the rules that
      // hold only where the over rule runs).
      const int cls = Pick(0, rule == kZeros || rule == kMaskPattern ? 1 : 2);
      const uint8_t A = cls == 1 ? 255 : uint8_t(Pick(1, cls == 2 ? 255 : 254));
      ListBuilder background, shapes;
      for (int i = Pick(0, 4); i > 0; --i) {
        background.ColorAlpha({uint8_t(Pick(0, 255)), uint8_t(Pick(0, 255)), uint8_t(Pick(0, 255))},
                              uint8_t(Pick(0, 1) ? 255 : Pick(1, 254)));
        RandomShape(&background, int(width), false);
      }
      for (int i = Pick(1, 4); i > 0; --i) RandomShape(&shapes, int(width), true);
      const size_t n = size_t(plain.columns) * plain.source_rows;
      BrushSpec alpha;
      uint8_t plain_alpha = A;
      bool plain_draws = true;
      switch (rule) {
        case kOnes: alpha = WithAlphaPlane(plain, [](size_t) { return uint8_t(255); }); break;
        case kConstant: {
          const uint8_t s = uint8_t(Pick(1, 254));
          alpha = WithAlphaPlane(plain, [s](size_t) { return s; });
          plain_alpha = uint8_t(cls == 1 ? s : s * A / 255);
          if (plain_alpha == 0) plain_alpha = A, alpha = WithAlphaPlane(plain, [](size_t) { return uint8_t(255); });
          break;
        }
        case kZeros:
          alpha = WithAlphaPlane(plain, [](size_t) { return uint8_t(0); });
          plain_draws = false;
          break;
        case kMaskPattern: {
          std::vector<uint8_t> pattern(n);
          for (uint8_t& m : pattern) m = uint8_t(Pick(0, 1) * 255);
          alpha = WithAlphaPlane(plain, [&](size_t i) { return pattern[i]; });
          plain.kind = uint16_t(kind + 1);  // kinds 1 and 3: the same pattern as a mask
          plain.mask = pattern;
          break;
        }
      }
      auto list = [&](uint32_t opcode, const BrushSpec& brush, uint8_t a, bool draw) {
        ListBuilder b = background;
        if (cls == 2) b.BeginGroup(true);
        b.ColorAlpha({9, 8, 7}, a);
        b.Brush(opcode, brush);
        if (draw) b.bytes.insert(b.bytes.end(), shapes.bytes.begin(), shapes.bytes.end());
        if (cls == 2) b.EndGroup(200);
        return b;
      };
      const uint32_t op = image ? 11 : 12;
      const Raster want = RenderInBands(ctx, list(op, plain, plain_alpha, plain_draws).bytes, 3, width, rows, 7);
      const Raster got = RenderInBands(ctx, list(op + 2, alpha, A, true).bytes, 3, width, rows, 7);
      ASSERT_EQ(got.samples, want.samples)
          << "rule " << rule << " round " << round << " kind " << kind << " class " << cls;
    }
}

// The per-pixel rule of the alpha brushes on one pixel of each case: the
// colour alpha A, the alpha sample s, the pixel's colour D and alpha b
// before, and what the pixel holds after.
TEST_F(OffscreenBrush, AlphaImageCompositingCases) {
  struct Case {
    int cls;  // 0 blend, 1 opaque
    uint8_t A, s, S, D, b;
    uint8_t want_colour, want_alpha;
  };
  const Case cases[] = {
      {0, 128, 255, 200, 255, 0, 200, 128},  // a = 128 over transparent
      {0, 128, 1, 200, 90, 77, 90, 77},       // a = 0: untouched
      {0, 128, 3, 200, 90, 0, 200, 1},        // a = 1
      {0, 254, 1, 200, 90, 77, 90, 77},       // a = 0 at A = 254
      {1, 255, 0, 200, 255, 0, 255, 0},       // opaque, sample 0: stays white and clear
      {1, 255, 128, 200, 100, 255, 150, 255},  // b = 255
      {1, 255, 128, 200, 100, 128, 166, 192},  // both partial
      {1, 255, 192, 10, 250, 64, 28, 208},
      {1, 255, 254, 10, 250, 254, 10, 255},    // b = 254, a = 254: alpha 255
      {1, 255, 255, 10, 250, 100, 10, 255},    // a = 255
  };
  for (const Case& c : cases) {
    // The pixel's b and D from a solid rectangle: colour D at alpha b (b = 0:
    // nothing drawn, the paper's white).
    ListBuilder b;
    if (c.b) {
      b.ColorAlpha({c.D, c.D, c.D}, c.b);
      b.Rect(0, 1, 0, 0);
    }
    b.ColorAlpha({0, 0, 0}, c.A);
    BrushSpec s = Image({1}, {1});
    s.plane_index = {0, 1, 2, 3};
    s.samples = {c.S, c.S, c.S, c.s};
    b.Brush(13, s);
    b.Rect(0, 1, 0, 0);
    Raster r = Render(b, 1, 1);
    EXPECT_EQ(int(r.At(0, 0, 0)), c.want_colour) << int(c.cls) << " " << int(c.s) << " " << int(c.b);
    EXPECT_EQ(int(r.At(3, 0, 0)), c.want_alpha) << int(c.cls) << " " << int(c.s) << " " << int(c.b);
  }
}

// In a replace group an alpha sample whose effective alpha is 0 still writes
// alpha 0 (and its colours) over what the group held, so the pixel it
// covers shows the backdrop; outside a group it leaves the pixel alone.
TEST_F(OffscreenBrush, AlphaReplaceWritesAZeroAlpha) {
  for (bool replace : {false, true}) {
    ListBuilder b;
    b.ColorAlpha({10, 20, 30}, 100);
    b.Rect(0, 1, 0, 1);  // the backdrop
    b.BeginGroup(replace);
    b.Color({200, 200, 200});
    b.Rect(0, 1, 0, 1);  // opaque inside the group
    b.ColorAlpha({0, 0, 0}, 128);
    BrushSpec s = Image({1, 1}, {1});
    s.plane_index = {0, 1, 2, 3};
    s.samples = {50, 60, 50, 60, 50, 60, 255, 1};  // alpha samples 255 and 1 (a = 128, 0)
    b.Brush(13, s);
    b.Rect(0, 1, 0, 1);
    b.EndGroup(255);
    Raster r = Render(b, 2, 1);
    if (replace) {
      // Column 0: colour 50 at alpha 128 over the backdrop; column 1: the
      // backdrop untouched.
      EXPECT_EQ(int(r.At(3, 0, 1)), 100);
      EXPECT_EQ(int(r.At(0, 0, 1)), 10);
      EXPECT_NE(int(r.At(0, 0, 0)), 200);
    } else {
      EXPECT_EQ(int(r.At(3, 0, 1)), 255);
      EXPECT_EQ(int(r.At(0, 0, 1)), 200);
    }
  }
}

// A kind-4 alpha image: source row 0 with the range (2, 3), source row 1
// with (1, 5), one device row each, OriginX 10, colours 10 * (j + 1) (row 1:
// + 1), alpha samples 255 255 255 128 0 255; a rectangle over columns 10 to
// 15 of both rows on a fresh raster. Pixels outside a row's range stay as
// they were in every class; an alpha of 0 is written only by replace.
TEST_F(OffscreenBrush, AlphaImageRowsCases) {
  BrushSpec s;
  s.kind = 4;
  s.x = 10;
  s.columns = 6;
  s.source_rows = 2;
  s.column_repeats = {1, 1, 1, 1, 1, 1};
  s.row_repeats = {1, 1};
  s.rows = 2;
  s.width = 6;
  s.first_column = {2, 1};
  s.column_count = {3, 5};
  s.plane_index = {0, 0, 0, 1};
  for (int r = 0; r < 2; ++r)
    for (int j = 0; j < 6; ++j) s.samples.push_back(uint8_t(10 * (j + 1) + r));
  for (int r = 0; r < 2; ++r)
    for (uint8_t a : {255, 255, 255, 128, 0, 255}) s.samples.push_back(a);
  s.samples.resize(4 * 12);  // the payload holds four planes; two are listed
  struct Case {
    int cls;  // 0 blend, 1 opaque, 2 replace group (its own planes seen through EndGroup 255)
    uint8_t A;
    // (colour, alpha) of columns 10 to 15 in rows 0 and 1; -1 untouched.
    std::vector<std::pair<int, int>> row0, row1;
  };
  const std::pair<int, int> U{-1, -1};
  const Case cases[] = {
      {1, 255, {U, U, {30, 255}, {40, 128}, U, U}, {U, {21, 255}, {31, 255}, {41, 128}, U, {61, 255}}},
      {0, 128, {U, U, {30, 128}, {40, 64}, U, U}, {U, {21, 128}, {31, 128}, {41, 64}, U, {61, 128}}},
  };
  for (const Case& c : cases) {
    ListBuilder b;
    b.ColorAlpha({0, 0, 0}, c.A);
    b.Brush(13, s);
    b.Rect(0, 2, 10, 15);
    Raster r = Render(b, 16, 2);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 10; x < 16; ++x) {
        const auto want = (y == 0 ? c.row0 : c.row1)[x - 10];
        EXPECT_EQ(int(r.At(0, y, x)), want.first < 0 ? 255 : want.first) << c.cls << " " << y << " " << x;
        EXPECT_EQ(int(r.At(3, y, x)), want.second < 0 ? 0 : want.second) << c.cls << " " << y << " " << x;
      }
  }
  // Replace with A = 200 over an opaque backdrop: columns 12 to 14 of row 0
  // take alphas 200, 100, 0 (the last shows the backdrop again through the
  // group); columns 10, 11 and 15, outside the range, keep the group's red.
  ListBuilder b;
  b.Color({1, 1, 1});
  b.Rect(0, 1, 0, 15);
  b.BeginGroup(true);
  b.Color({90, 90, 90});
  b.Rect(0, 1, 0, 15);
  b.ColorAlpha({0, 0, 0}, 200);
  b.Brush(13, s);
  b.Rect(0, 1, 10, 15);
  b.EndGroup(255);
  Raster r = Render(b, 16, 1);
  const int want[6] = {90, 90, (30 * 200 + 1 * 55) / 255, (40 * 100 + 1 * 155) / 255, 1, 90};
  for (uint32_t x = 10; x < 16; ++x) EXPECT_EQ(int(r.At(0, 0, x)), want[x - 10]) << x;
}

// The alpha plane follows the sheared lattice: two source columns and rows,
// TileWidth = TileRows = 2, SkewY = SkewYSource = one row, alpha 255 in
// source row 0 and 0 in source row 1; an opaque rectangle (and a span list
// with a gap) over columns 0 to 5 of rows 0 and 1.
TEST_F(OffscreenBrush, AlphaTileFollowsTheShearedLattice) {
  BrushSpec s = Tile(2, {1, 1}, {1, 1});
  s.skew_y = 65536;
  s.skew_y_source = 65536;
  s.plane_index = {0, 0, 0, 1};
  s.samples.insert(s.samples.end(), {255, 255, 0, 0});
  s.samples.resize(4 * 4);
  const char* want[2] = {"110011", "001100"};
  for (int shape = 0; shape < 2; ++shape) {
    ListBuilder b;
    b.Color({0, 0, 0});
    b.Brush(14, s);
    if (shape == 0)
      b.Rect(0, 2, 0, 5);
    else
      b.SpanList(0, {{{{0, 1}, {4, 5}}, {{0, 5}}}});
    Raster r = Render(b, 6, 2);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 6; ++x) {
        if (shape == 1 && y == 0 && (x == 2 || x == 3)) continue;  // the gap
        const bool drawn = want[y][x] == '1';
        EXPECT_EQ(int(r.At(3, y, x)), drawn ? 255 : 0) << shape << " " << y << " " << x;
        EXPECT_EQ(int(r.At(0, y, x)), drawn ? (x % 2) : 255) << shape << " " << y << " " << x;
      }
  }
}
