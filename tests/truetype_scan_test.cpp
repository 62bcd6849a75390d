// The TrueType scan converter on synthetic outlines: random polygons against
// a reference (nonzero winding at pixel centres, centres on an edge inside),
// and the dropout rules on bars and stems that fall between pixel centres.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fonts/truetype/truetype_internal.h"

namespace {

struct OutlinePoint {
  int32_t x, y;
  bool on = true;
};
using Contour = std::vector<OutlinePoint>;

struct Scanned {
  int32_t xMin, yMin, xMax, yMax;
  std::vector<uint32_t> words;
  uint32_t rowWords;
  int32_t result;
  bool Pixel(int32_t column, int32_t row) const {  // device pixel, y up
    if (column < xMin || column >= xMax || row < yMin || row >= yMax) return false;
    const uint32_t k = static_cast<uint32_t>(column - xMin);
    return (words[static_cast<size_t>(yMax - 1 - row) * rowWords + (k >> 5)] >> (31 - (k & 31))) & 1;
  }
};

Scanned Scan(const std::vector<Contour>& contours, uint32_t scan_control) {
  std::vector<int32_t> x, y;
  std::vector<uint8_t> flags;
  std::vector<uint16_t> starts, ends;
  for (const Contour& c : contours) {
    starts.push_back(static_cast<uint16_t>(x.size()));
    for (const OutlinePoint& p : c) {
      x.push_back(p.x);
      y.push_back(p.y);
      flags.push_back(p.on ? kOnCurve : 0);
    }
    ends.push_back(static_cast<uint16_t>(x.size() - 1));
  }
  int32_t x0 = x[0], x1 = x[0], y0 = y[0], y1 = y[0];
  for (size_t i = 0; i < x.size(); ++i) {
    x0 = std::min(x0, x[i]), x1 = std::max(x1, x[i]);
    y0 = std::min(y0, y[i]), y1 = std::max(y1, y[i]);
  }
  Scanned s;
  s.xMin = (x0 + 31) >> 6, s.yMin = (y0 + 31) >> 6, s.xMax = (x1 + 32) >> 6, s.yMax = (y1 + 32) >> 6;
  const uint32_t rows = static_cast<uint32_t>(std::max(1, s.yMax - s.yMin));
  const uint32_t columns = static_cast<uint32_t>(std::max(1, s.xMax - s.xMin));
  s.rowWords = std::max(1u, (columns + 31) / 32);
  s.words.assign(rows * s.rowWords, 0);
  const uint32_t slots = static_cast<uint32_t>(x.size()) * 4 + 8;
  std::vector<int16_t> row_lists(rows * slots), column_lists(columns * slots);
  GlyphElement e{};
  e.x = x.data();
  e.y = y.data();
  e.flags = flags.data();
  e.starts = starts.data();
  e.ends = ends.data();
  e.pointCount = static_cast<uint32_t>(x.size());
  e.contourCount = static_cast<uint32_t>(starts.size());
  ScanBitmapDescription d{};
  d.bitmap = s.words.data();
  d.rowLists = row_lists.data();
  d.columnLists = scan_control ? column_lists.data() : nullptr;
  d.xMin = s.xMin, d.yMin = s.yMin, d.xMax = s.xMax, d.yMax = s.yMax;
  d.rowSlots = d.columnSlots = slots;
  d.rowWords = s.rowWords;
  s.result = ScanConvertOutline(&e, &d, scan_control);
  return s;
}

// Nonzero winding at (px, py) counted from the left, where an upward edge
// through the point lies left of it and a downward edge through it does not:
// the centre on an edge belongs to the span that the edge opens.
bool ReferenceInside(const std::vector<Contour>& contours, int64_t px, int64_t py) {
  int winding = 0;
  for (const Contour& c : contours) {
    for (size_t i = 0; i < c.size(); ++i) {
      const OutlinePoint& a = c[i];
      const OutlinePoint& b = c[(i + 1) % c.size()];
      if ((a.y <= py) == (b.y <= py)) continue;
      const int64_t cross = (int64_t{b.x} - a.x) * (py - a.y) - (int64_t{b.y} - a.y) * (px - a.x);
      if (b.y > a.y) winding += cross <= 0 ? 1 : 0;
      else winding -= cross > 0 ? 1 : 0;
    }
  }
  return winding != 0;
}

std::string Dump(const std::vector<Contour>& contours) {
  std::string s;
  for (const Contour& c : contours) {
    s += "\n";
    for (const OutlinePoint& p : c) s += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  }
  return s;
}

TEST(TrueTypeScanConverter, RandomPolygonsMatchTheWindingAtPixelCentres) {
  std::mt19937 rng(11);
  auto coordinate = [&]() {
    int32_t v = static_cast<int32_t>(rng() % 1200);
    if ((v & 63) == 32) ++v;  // vertices off the centres: the vertex rule decides those
    return v;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<Contour> contours(1 + rng() % 2);
    for (Contour& c : contours) {
      const int n = 3 + static_cast<int>(rng() % 7);
      for (int i = 0; i < n; ++i) c.push_back({coordinate(), coordinate()});
      if (rng() % 3 == 0) c.push_back({c.back().x, coordinate()});  // a vertical edge
    }
    Scanned s = Scan(contours, 0);
    ASSERT_EQ(s.result, 0);
    for (int32_t row = s.yMin; row < s.yMax; ++row)
      for (int32_t col = s.xMin; col < s.xMax; ++col)
        ASSERT_EQ(s.Pixel(col, row), ReferenceInside(contours, 64 * col + 32, 64 * row + 32))
            << "round " << round << " pixel " << col << "," << row << Dump(contours);
  }
}

TEST(TrueTypeScanConverter, CentresOnEdgesAreInsideForBothDirections) {
  // Edges on the centres of columns 0 and 1.
  Scanned s = Scan({{{32, 0}, {32, 128}, {96, 128}, {96, 0}}}, 0);
  ASSERT_EQ(s.result, 0);
  EXPECT_EQ(s.xMin, 0);
  EXPECT_EQ(s.xMax, 2);
  for (int row = 0; row < 2; ++row) {
    EXPECT_TRUE(s.Pixel(0, row));
    EXPECT_TRUE(s.Pixel(1, row));
  }
}

// A bar between two row centres, a stem between two column centres and a
// block that stretches the bounds over the rows and columns on both sides.
const std::vector<Contour> kThinParts = {
    {{0, 70}, {0, 90}, {300, 90}, {300, 70}},         // bar, rows 0 and 1 around it
    {{500, 0}, {500, 300}, {520, 300}, {520, 0}},     // stem, columns 7 and 8 around it
    {{640, 0}, {640, 192}, {704, 192}, {704, 0}},     // block
};

TEST(TrueTypeScanConverter, DropoutControlTurnsOnPixelsUnderThinParts) {
  Scanned off = Scan(kThinParts, 0);
  Scanned all = Scan(kThinParts, 1);                  // scan type 0
  Scanned stubs = Scan(kThinParts, (1u << 16) | 1);   // scan type 1
  ASSERT_EQ(off.result, 0);
  ASSERT_EQ(all.result, 0);
  ASSERT_EQ(stubs.result, 0);
  for (int col = 0; col <= 4; ++col) {
    EXPECT_FALSE(off.Pixel(col, 0)) << col;
    EXPECT_FALSE(off.Pixel(col, 1)) << col;
    EXPECT_TRUE(all.Pixel(col, 0)) << col;  // the lower row under the bar
    EXPECT_FALSE(all.Pixel(col, 1)) << col;
    // The bar's free ends are stubs; its middle is not.
    EXPECT_EQ(stubs.Pixel(col, 0), col >= 1 && col <= 3) << col;
  }
  for (int row = 0; row <= 4; ++row) {
    EXPECT_FALSE(off.Pixel(7, row));
    EXPECT_TRUE(all.Pixel(7, row)) << row;  // the stem in the left column
    EXPECT_FALSE(all.Pixel(8, row)) << row;
  }
}

TEST(TrueTypeScanConverter, SplinesAndDegenerateContours) {
  // A circle-like contour of off-curve points only, a one-point contour.
  const Contour ring = {{0, 320, false}, {320, 640, false}, {640, 320, false}, {320, 0, false}};
  Scanned s = Scan({ring, {{1000, 1000}}}, 0);
  ASSERT_EQ(s.result, 0);
  EXPECT_TRUE(s.Pixel(5, 5));
  EXPECT_FALSE(s.Pixel(0, 0));
  EXPECT_FALSE(s.Pixel(15, 15));  // the one-point contour draws nothing
  // Thinner than a pixel between centres in both directions: no rows at all.
  Scanned thin = Scan({{{70, 70}, {70, 90}, {90, 90}, {90, 70}}}, 0);
  EXPECT_EQ(thin.result, 0);
  EXPECT_EQ(thin.yMax - thin.yMin, 0);
}

}  // namespace
