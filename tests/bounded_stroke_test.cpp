// Work bounds of dashed strokes: a pattern finer than a pixel writes pieces in
// proportion to the pixels it covers, never to the number of its periods, and
// covers the same pixels; a pattern with gaps of a pixel or more is cut as before.
#include <algorithm>

#include "stroke_support.h"

namespace stroketest {
namespace {

class BoundedStrokeTest : public StrokeTest {
 protected:
  uint64_t RecordBytes(const std::vector<ShapeRecord>& records) {
    uint64_t n = 0;
    for (const auto& r : records) n += r.payload.size() + 8;
    return n;
  }
};

TEST_F(BoundedStrokeTest, SubPixelGapsAreDrawnOverWithTheSamePixels) {
  struct Case {
    float dash, gap, thickness;
    const char* path;
  };
  const Case cases[] = {
      {0.01f, 0.01f, 20, "M 10,10.5 L 390,10.5"},        // 0.2-pixel pieces
      {0.3f, 0.9f, 1, "M 10,200.5 L 390,200.5"},         // gap 0.9 pixel
      {0.002f, 0.002f, 40, "M 20,20 L 380,40 L 200,380 Z"},  // the fine triangle
  };
  for (const Case& c : cases) {
    StrokePen pen = DefaultPen();
    pen.Thickness = c.thickness;
    PixelSet whole = StrokePixels(pen, c.path);
    const float dashes[] = {c.dash, c.gap};
    pen.DashValues = dashes;
    pen.DashCount = 2;
    ASSERT_EQ(Stroke(pen, c.path), 1) << c.path;
    auto records = Records();
    EXPECT_LE(records.size(), 8u) << c.path << ": the dashes merge into one piece per segment";
    EXPECT_LT(RecordBytes(records), 8 * 1024 * whole.size() / 100 + 65536) << c.path;
    PixelSet px = Pixels(records);
    for (const auto& p : px) EXPECT_TRUE(whole.count(p)) << c.path;
    if (c.path[4] != '1') continue;
    // Horizontal: from the first dashed column to the last, no column is left out.
    int first = 1 << 20, last = -1;
    for (const auto& p : px) first = std::min(first, p.first), last = std::max(last, p.first);
    for (const auto& p : whole) {
      if (p.first >= first && p.first <= last) {
        EXPECT_TRUE(px.count(p)) << c.path;
      }
    }
    EXPECT_GT(last - first, 370) << c.path;
  }
}

TEST_F(BoundedStrokeTest, GapsOfAPixelOrMoreAreStillCut) {
  // Thickness 1 on a horizontal line: a dash value of 1 is one pixel.
  struct Case {
    float dash, gap;
    size_t pieces;  // along 100 pixels
  };
  const Case cases[] = {{1, 1, 50}, {0.5f, 1, 67}, {0.25f, 0.99f, 1}, {3, 0.5f, 1}};
  for (const Case& c : cases) {
    StrokePen pen = DefaultPen();
    const float dashes[] = {c.dash, c.gap};
    pen.DashValues = dashes;
    pen.DashCount = 2;
    ASSERT_EQ(Stroke(pen, "M 100,100.5 L 200,100.5"), 1);
    EXPECT_EQ(Records().size(), c.pieces) << c.dash << " " << c.gap;
  }
}

TEST_F(BoundedStrokeTest, MergedDashesKeepTheirOuterCapsAndThePatternRunsOn) {
  // Round dash caps: the merged run has one start cap and one end cap; a
  // corner inside the run still gets its join, and the coarse gap that
  // follows on the next segment is still left open.
  StrokePen pen = DefaultPen();
  pen.Thickness = 4;
  pen.DashCap = LINE_ROUND;
  const float dashes[] = {10, 0.1f, 10, 5};  // 40, 0.4, 40, 20 pixels
  pen.DashValues = dashes;
  pen.DashCount = 4;
  ASSERT_EQ(Stroke(pen, "M 10,50.5 L 60,50.5 L 60,200"), 1);
  PixelSet px = Pixels(Records());
  for (int x = 10; x <= 60; ++x) EXPECT_TRUE(px.count({x, 50})) << "x " << x;
  // 80.4 pixels on: 50 along x, 30.4 down; then a gap of 20 pixels.
  EXPECT_TRUE(px.count({60, 75}));
  EXPECT_FALSE(px.count({60, 95})) << "the gap after the merged run";
  EXPECT_TRUE(px.count({60, 105})) << "the next dash";
}

}  // namespace
}  // namespace stroketest
