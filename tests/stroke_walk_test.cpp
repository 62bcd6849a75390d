// The stroke of whole paths at 96 dpi (device pixels = XPS units): which
// records a segment, its caps, joins and dashes write, and how the walk treats
// closes, dots, curves, stroke starts and degenerate segments.
#include <map>

#include "stroke_support.h"

namespace stroketest {
namespace {

class StrokeWalkTest : public StrokeTest {};

PixelSet Box(int x0, int y0, int x1, int y1) {
  PixelSet s;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) s.insert({x, y});
  return s;
}

TEST_F(StrokeWalkTest, HorizontalSegmentWithFlatCapsIsOneRectangle) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 2;
  ASSERT_EQ(Stroke(pen, "M 30,30.5 L 50,30.5"), 1);
  auto records = Records();
  ASSERT_EQ(Opcodes(records), "40");
  const uint8_t* p = records[0].payload.data();
  EXPECT_EQ(I16(p), 29);
  EXPECT_EQ(U16(p + 2), 3) << "rows 29 to 31";
  EXPECT_EQ(I16(p + 4), 30);
  EXPECT_EQ(I16(p + 6), 50);
}

TEST_F(StrokeWalkTest, SquareCapsFollowTheSegment) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 2;
  pen.StartLineCap = LINE_SQUARE;
  pen.EndLineCap = LINE_SQUARE;
  ASSERT_EQ(Stroke(pen, "M 30,30.5 L 50,30.5"), 1);
  auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].opcode, uint32_t(DL_RECTANGLE));
  EXPECT_EQ(Pixels(records), Box(29, 29, 51, 31)) << "each cap adds one half-width";
}

TEST_F(StrokeWalkTest, TriangleAndRoundCapsStayWithinHalfWidth) {
  for (uint32_t cap : {uint32_t(LINE_TRIANGLE), uint32_t(LINE_ROUND)}) {
    StrokePen pen = DefaultPen();
    pen.Thickness = 8;
    pen.StartLineCap = pen.EndLineCap = cap;
    PixelSet px = StrokePixels(pen, "M 100,100.5 L 140,100.5");
    EXPECT_TRUE(px.count({97, 100}) && px.count({143, 100})) << "cap " << cap << " reaches out";
    EXPECT_FALSE(px.count({95, 100}) || px.count({145, 100})) << "cap " << cap << " too long";
    EXPECT_FALSE(px.count({97, 96}) || px.count({143, 105})) << "cap " << cap << " is pointed";
  }
}

TEST_F(StrokeWalkTest, DashesOneOneGiveFiveRectangles) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 2;
  const float dashes[] = {1, 1};
  pen.DashValues = dashes;
  pen.DashCount = 2;
  ASSERT_EQ(Stroke(pen, "M 30,30.5 L 50,30.5"), 1);
  auto records = Records();
  ASSERT_EQ(Opcodes(records), "40 40 40 40 40");
  for (int i = 0; i < 5; ++i) {
    const uint8_t* p = records[i].payload.data();
    EXPECT_EQ(I16(p + 4), 30 + 4 * i) << "dash " << i << " starts every 4 pixels";
    EXPECT_EQ(I16(p + 6), 32 + 4 * i);
  }
}

TEST_F(StrokeWalkTest, DegenerateDashArraysAndOffsetsFinishAtOnce) {
  struct Case {
    std::vector<float> values;
    float offset;
    const char* why;
    size_t records;
  };
  const float inf = INFINITY, nan = NAN;
  const Case cases[] = {
      {{0, 0}, 0, "a zero period is drawn undashed", 1},
      {{1, -1}, 0, "a negative value is drawn undashed", 1},
      {{nan, 1}, 0, "NaN is drawn undashed", 1},
      {{inf, 1}, 0, "an infinite value is drawn undashed", 1},
      {{1e-9f, 1e-9f}, 0, "a pattern finer than the device is drawn undashed", 1},
      {{1, 1}, 1e30f, "a huge offset is reduced to the pattern", 5},
      {{1, 1}, -1e30f, "so is a huge negative one", 5},
      {{1, 1}, inf, "an infinite offset starts the pattern at 0", 5},
  };
  for (const Case& c : cases) {
    StrokePen pen = DefaultPen();
    pen.Thickness = 2;
    pen.DashValues = c.values.data();
    pen.DashCount = uint32_t(c.values.size());
    pen.DashOffset = c.offset;
    ASSERT_EQ(Stroke(pen, "M 30,30.5 L 50,30.5"), 1) << c.why;
    auto records = Records();
    if (c.records == 1) EXPECT_EQ(Opcodes(records), "40") << c.why;
    else EXPECT_GE(records.size(), 4u) << c.why;
  }
}

TEST_F(StrokeWalkTest, DashOffsetsShiftThePattern) {
  // Thickness 1: dash values are pixels. Offset 1 with 2,1: first dash 1 long.
  struct Case {
    float offset;
    std::vector<int> starts;  // first columns of the rectangles
    const char* why;
  };
  const Case cases[] = {
      {0, {10, 13, 16, 19}, "dashes of 2 every 3 pixels"},
      {1, {10, 12, 15, 18}, "offset 1 leaves a first dash of 1"},
      {-1, {11, 14, 17}, "offset -1 starts in the gap's last unit"},
  };
  for (const Case& c : cases) {
    StrokePen pen = DefaultPen();
    const float dashes[] = {2, 1};
    pen.DashValues = dashes;
    pen.DashCount = 2;
    pen.DashOffset = c.offset;
    ASSERT_EQ(Stroke(pen, "M 10,10.5 L 20,10.5"), 1);
    auto records = Records();
    std::vector<int> starts;
    for (const auto& r : records) starts.push_back(I16(r.payload.data() + 4));
    EXPECT_EQ(starts, c.starts) << c.why;
  }
}

TEST_F(StrokeWalkTest, EverySubpathStartsALongPatternAtItsOffset) {
  // 4000 values 2 1 2 1 ...: period 6000; offset 5998.5 leaves half a pixel
  // of the last dash, then the pattern begins anew.
  std::vector<float> values;
  for (int i = 0; i < 2000; ++i) values.insert(values.end(), {2, 1});
  StrokePen pen = DefaultPen();
  pen.DashValues = values.data();
  pen.DashCount = uint32_t(values.size());
  pen.DashOffset = 5998.5f;
  std::string text;
  for (int row = 0; row < 60; ++row) {
    text += "M 10," + std::to_string(10 + 3 * row) + ".5 L 20," + std::to_string(10 + 3 * row) +
            ".5 ";
  }
  ASSERT_EQ(Stroke(pen, text.c_str()), 1);
  std::map<int, std::vector<int>> starts;  // row -> first columns of its rectangles
  for (const auto& r : Records()) {
    ASSERT_EQ(r.opcode, uint32_t(DL_RECTANGLE));
    starts[I16(r.payload.data())].push_back(I16(r.payload.data() + 4));
  }
  ASSERT_EQ(starts.size(), 60u);
  for (const auto& [row, columns] : starts)
    EXPECT_EQ(columns, std::vector<int>({10, 11, 14, 17})) << "row " << row;
}

TEST_F(StrokeWalkTest, FineDashesOnALongOffPageLineFinishPromptly) {
  StrokePen pen = DefaultPen();
  const float dashes[] = {0.1f, 0.1f};
  pen.DashValues = dashes;
  pen.DashCount = 2;
  // 2e7 pixels of line, 1e8 pattern periods; only the part on the page is cut.
  ASSERT_EQ(Stroke(pen, "M -1e7,50.5 L 1e7,50.5"), 1);
  auto records = Records();
  EXPECT_LT(records.size(), 4u) << "gaps of 0.1 pixel are drawn over: one piece crosses the page";
  PixelSet px = Pixels(records);
  EXPECT_TRUE(px.count({0, 50}) && px.count({399, 50}));
  // Coordinates whose own precision is coarser than the pattern.
  ASSERT_EQ(Stroke(pen, "M -1e30,50.5 L 1e30,50.5"), 1);
  EXPECT_LT(Records().size(), 20000u);
  ASSERT_EQ(Stroke(pen, "M -1e30,-1e30 L 1e30,1e30 L -1e30,1e30"), 1);
  EXPECT_LT(Records().size(), 20000u);
  ASSERT_EQ(Stroke(pen, "M -3e38,50 L 3e38,50 L 3e38,-3e38 L -3e38,3e38"), 1) << "overflowing d";
  Records();
  // A line that never meets the page.
  ASSERT_EQ(Stroke(pen, "M -1e7,-50 L 1e7,-50 L 1e7,-60"), 1);
  EXPECT_LT(Records().size(), 50u);
}

TEST_F(StrokeWalkTest, DashesTooFineAlongASqueezedDirectionAreDrawnWhole) {
  // An elliptical pen that scales x by 100 and y by 0.01: dashes 0.01 0.01 of
  // thickness 1 repeat every 2 pixels along x but every 0.0002 pixels along y,
  // where they cannot be told apart.
  StrokePen pen = DefaultPen();
  pen.Transform = {100, 0, 0, 0.01f, 0, 0};
  const float dashes[] = {0.01f, 0.01f};
  pen.DashValues = dashes;
  pen.DashCount = 2;
  ASSERT_EQ(Stroke(pen, "M 10,300.5 L 30,300.5"), 1);
  EXPECT_EQ(Records().size(), 10u) << "ten dashes across 20 pixels";
  ASSERT_EQ(Stroke(pen, "M 200,10.5 L 200,30.5"), 1);
  auto records = Records();
  EXPECT_LT(records.size(), 4u) << "the upright line is not cut into 10^5 dashes";
  PixelSet px = Pixels(records);
  for (int y = 10; y <= 30; ++y) EXPECT_TRUE(px.count({200, y})) << "row " << y;
  // The pattern runs on: the horizontal segment after the upright one is dashed.
  ASSERT_EQ(Stroke(pen, "M 200,10.5 L 200,30.5 L 220,30.5"), 1);
  EXPECT_GT(Records().size(), 8u);
}

TEST_F(StrokeWalkTest, SteppingOverOffPagePeriodsKeepsThePattern) {
  // Period 4 (dashes 1 1 at thickness 2); 10,000 is a whole number of periods,
  // so the part on the page must look as if the line began at x = 0.
  StrokePen pen = DefaultPen();
  pen.Thickness = 2;
  pen.DashCap = LINE_ROUND;
  const float dashes[] = {1, 1};
  pen.DashValues = dashes;
  pen.DashCount = 2;
  auto on_page = [&](const char* text) {
    PixelSet px = StrokePixels(pen, text);
    PixelSet kept;
    for (const Pixel& p : px)
      if (p.first >= 3 && p.first <= 390) kept.insert(p);
    return kept;
  };
  PixelSet reference = on_page("M 0,50.5 L 396,50.5");
  EXPECT_EQ(on_page("M -10000,50.5 L 396,50.5"), reference) << "periods before the page";
  EXPECT_EQ(on_page("M 0,50.5 L 10396,50.5"), reference) << "periods after the page";
  EXPECT_EQ(on_page("M -1e6,50.5 L 1e6,50.5"), reference) << "both";
}

TEST_F(StrokeWalkTest, DashCornersInAGapGetNoJoin) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 4;
  const float dashes[] = {2, 1};  // 8 on, 4 off
  pen.DashValues = dashes;
  pen.DashCount = 2;
  // Corner at 12 along the path: 8 on, then the gap 8..12 ends exactly there.
  PixelSet in_gap = StrokePixels(pen, "M 100,100 L 110,100 L 110,140");
  pen.DashOffset = -1.5f;  // 2 on, 4 off, then the dash 6..14 holds the corner
  PixelSet in_dash = StrokePixels(pen, "M 100,100 L 110,100 L 110,140");
  EXPECT_FALSE(in_gap.count({111, 98})) << "no miter in a gap";
  EXPECT_TRUE(in_dash.count({111, 98})) << "the miter tip of a corner in a dash";
}

TEST_F(StrokeWalkTest, ClosedTriangleJoinsLastSideToFirstWithoutClosingSegment) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 2;
  pen.LineJoin = LINE_BEVEL;
  ASSERT_EQ(Stroke(pen, "M 100,100 L 150,100 L 100,150 L 100.05,100 Z"), 1);
  // 3 sides, 2 joins on the way, the closing join: no fourth side.
  EXPECT_EQ(Records().size(), 6u);
  ASSERT_EQ(Stroke(pen, "M 100,100 L 150,100 L 100,150 Z"), 1);
  EXPECT_EQ(Records().size(), 6u) << "the closing segment, its join and the closing join";
}

TEST_F(StrokeWalkTest, ClosingJoinAfterARepeatedLastPoint) {
  // The repeated last point is a zero-length segment: the closing join then
  // runs from the last drawn side to the first.
  struct Figure {
    const char* plain;
    const char* repeated;
  };
  const Figure figures[] = {
      {"M 20,20 L 50,20 L 50,50 L 20,50 L 20,20 Z",
       "M 20,20 L 50,20 L 50,50 L 20,50 L 20,20 L 20,20 Z"},
      {"M 20,20 L 20,50 L 50,50 L 50,20 L 20,20 Z",
       "M 20,20 L 20,50 L 50,50 L 50,20 L 20,20 L 20,20 Z"},
  };
  for (const Figure& f : figures) {
    for (uint32_t join : {uint32_t(LINE_BEVEL), uint32_t(LINE_ROUND), uint32_t(LINE_TRIANGLE)}) {
      StrokePen pen = DefaultPen();
      pen.Thickness = 10;
      pen.LineJoin = join;
      EXPECT_EQ(StrokePixels(pen, f.repeated), StrokePixels(pen, f.plain))
          << f.repeated << " join " << join;
    }
    // Miter: the join after the zero-length segment has limit 1; the corner
    // is cut 5 from (20, 20) along the bisector, not left open.
    PixelSet px = StrokePixels([] { StrokePen p = DefaultPen(); p.Thickness = 10; return p; }(),
                               f.repeated);
    EXPECT_TRUE(px.count({17, 17})) << f.repeated;
    EXPECT_FALSE(px.count({15, 15})) << f.repeated;
  }
}

TEST_F(StrokeWalkTest, DotsOfZeroLength) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 10;
  // A closed figure whose points all coincide: one pen-shaped dot.
  ASSERT_EQ(Stroke(pen, "M 100,100 L 100,100 Z"), 1);
  auto closed = Records();
  EXPECT_EQ(closed.size(), 1u);
  PixelSet dot = Pixels(closed);
  EXPECT_TRUE(dot.count({104, 100}) && dot.count({95, 100}) && dot.count({100, 95}));
  EXPECT_FALSE(dot.count({94, 94}) || dot.count({105, 105})) << "round, not square";
  // An open zero-length subpath: round caps make a dot, flat caps nothing.
  pen.StartLineCap = pen.EndLineCap = LINE_ROUND;
  EXPECT_EQ(Pixels([&] { Stroke(pen, "M 100,100 L 100,100"); return Records(); }()), dot);
  pen.StartLineCap = pen.EndLineCap = LINE_SQUARE;
  PixelSet square = StrokePixels(pen, "M 100,100 L 100,100");
  EXPECT_TRUE(square.count({95, 95}) && square.count({104, 104})) << "a square one thick";
  pen.StartLineCap = pen.EndLineCap = LINE_FLAT;
  ASSERT_EQ(Stroke(pen, "M 100,100 L 100,100"), 1);
  EXPECT_TRUE(Records().empty());
}

TEST_F(StrokeWalkTest, ZeroLengthSegmentMakesTheNextMiterUseLimitOne) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 10;
  // Right angle: a full miter reaches (155, 95); with limit 1 it is cut to
  // the point 5 from the corner along the bisector.
  PixelSet plain = StrokePixels(pen, "M 100,100 L 150,100 L 150,150");
  PixelSet skipped = StrokePixels(pen, "M 100,100 L 150,100 L 150,100 L 150,150");
  EXPECT_TRUE(plain.count({154, 95}));
  EXPECT_FALSE(skipped.count({154, 95}));
  EXPECT_TRUE(skipped.count({152, 97}));
  // A zero-length segment that ends its subpath leaves the next subpath's
  // first join alone.
  PixelSet next = StrokePixels(pen, "M 20,20 L 60,20 L 60,20 M 100,100 L 150,100 L 150,150");
  EXPECT_TRUE(next.count({154, 95}));
  PixelSet closed =
      StrokePixels(pen, "M 20,20 L 60,20 L 60,20 L 20,40 Z M 100,100 L 150,100 L 150,150");
  EXPECT_TRUE(closed.count({154, 95}));
}

TEST_F(StrokeWalkTest, CurvesAreJoinedRoundWhateverTheLineJoin) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 12;
  pen.LineJoin = LINE_BEVEL;
  auto count_records = [&](const char* text) {
    EXPECT_EQ(Stroke(pen, text), 1);
    auto r = Records();
    return r;
  };
  auto curve = count_records("M 100,200 C 100,100 300,100 300,200");
  // Pieces alternate segment, join: more than a few, and no gap on the outside.
  EXPECT_GT(curve.size(), 10u);
  PixelSet px = Pixels(curve);
  // The outer edge of the top of the curve (y = 125 at x = 200) widened by 6.
  EXPECT_TRUE(px.count({200, 120}));
  EXPECT_FALSE(px.count({200, 117}));
}

TEST_F(StrokeWalkTest, StrokeStartEndsASubpathWithoutCaps) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 4;
  pen.StartLineCap = pen.EndLineCap = LINE_SQUARE;
  GeometryObject* clip = Clip(0, 0, 399, 399);
  GeometryObject* path = CreatePathGeometry(ctx);
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(path->Ops->AppendStrokeStart(100, 100, path, ctx), 1);
  ASSERT_EQ(path->Ops->AppendLineTo(120, 100, path, ctx), 1);
  ASSERT_EQ(path->Ops->AppendStrokeStart(100, 200, path, ctx), 1);
  ASSERT_EQ(path->Ops->AppendLineTo(120, 200, path, ctx), 1);
  ASSERT_EQ(StrokePathWithPen(&pen, clip, path, ctx), 1);
  // The first subpath ends at a stroke start: no caps; the last gets both.
  EXPECT_EQ(Records().size(), 4u);
  DestroyGeometry(path, ctx);
  DestroyGeometry(clip, ctx);
}

TEST_F(StrokeWalkTest, NothingToDraw) {
  StrokePen pen = DefaultPen();
  GeometryObject* clip = Clip(0, 0, 399, 399);
  GeometryObject* empty = CreatePathGeometry(ctx);
  EXPECT_EQ(StrokePathWithPen(&pen, clip, empty, ctx), 1);
  EXPECT_EQ(clip->Ops->SetClipRectangle(0, 0, 0, 0, clip, ctx), -1);
  GeometryObject* line = Path("M 10,10 L 20,20");
  EXPECT_EQ(StrokePathWithPen(&pen, clip, line, ctx), 1) << "empty clip";
  DestroyGeometry(line, ctx);
  DestroyGeometry(empty, ctx);
  DestroyGeometry(clip, ctx);
  EXPECT_EQ(Stroke(pen, "M 1000,1000 L 2000,2000"), 1) << "outside the clip";
  pen.Transform = {1, 1, 1, 1, 0, 0};
  EXPECT_EQ(Stroke(pen, "M 10,10 L 20,20"), 1) << "singular pen transform";
  EXPECT_TRUE(Records().empty());
}

TEST_F(StrokeWalkTest, BadPenValuesFinishCleanly) {
  struct Case {
    float thickness, limit;
    const char* why;
  };
  const Case cases[] = {
      {1e30f, 10, "huge thickness"}, {NAN, 10, "NaN thickness"}, {-4, 10, "negative thickness"},
      {INFINITY, 10, "infinite thickness"}, {4, NAN, "NaN miter limit"}, {4, 0.2f, "limit below 1"},
      {4, INFINITY, "infinite miter limit"}, {1e19f, 1e19f, "huge thickness and limit"},
  };
  for (const Case& c : cases) {
    for (uint32_t join : {uint32_t(LINE_MITER), uint32_t(LINE_ROUND)}) {
      StrokePen pen = DefaultPen();
      pen.Thickness = c.thickness;
      pen.MiterLimit = c.limit;
      pen.LineJoin = join;
      pen.StartLineCap = LINE_ROUND;
      pen.EndLineCap = LINE_SQUARE;
      EXPECT_EQ(Stroke(pen, "M 10,10 L 200,10 L 10,11 L 10,10 L 300,300 C 0,0 400,0 5,5 Z", 99,
                       99),
                1)
          << c.why;
      PixelSet px = Pixels(Records());
      for (const Pixel& p : px)
        ASSERT_TRUE(p.first >= 0 && p.first <= 99 && p.second >= 0 && p.second <= 99)
            << c.why << ": pixel outside the clip";
    }
  }
}

TEST_F(StrokeWalkTest, NegativeThicknessStrokesAsItsMagnitude) {
  for (uint32_t join : {uint32_t(LINE_BEVEL), uint32_t(LINE_ROUND), uint32_t(LINE_TRIANGLE),
                        uint32_t(LINE_MITER)}) {
    StrokePen pen = DefaultPen();
    pen.LineJoin = join;
    pen.StartLineCap = LINE_ROUND;
    pen.EndLineCap = LINE_SQUARE;
    pen.Thickness = 10;
    PixelSet positive = StrokePixels(pen, "M 20,20 L 50,20 L 50,50 L 30,70");
    pen.Thickness = -10;
    EXPECT_EQ(StrokePixels(pen, "M 20,20 L 50,20 L 50,50 L 30,70"), positive) << "join " << join;
  }
}

TEST_F(StrokeWalkTest, HairlineOfZeroThicknessIsOnePixelWide) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 0;
  PixelSet px = StrokePixels(pen, "M 10.5,10.5 L 30.5,10.5");
  EXPECT_EQ(px, Box(10, 10, 30, 10));
}

TEST_F(StrokeWalkTest, UnknownKeywordCodesDrawNothing) {
  StrokePen pen = DefaultPen();
  pen.LineJoin = LINE_FLAT;
  EXPECT_EQ(Stroke(pen, "M 10,10 L 20,20 L 30,10"), 1);
  pen = DefaultPen();
  pen.EndLineCap = 9;
  EXPECT_EQ(Stroke(pen, "M 10,10 L 20,20"), 1);
  EXPECT_TRUE(Records().empty());
}

}  // namespace
}  // namespace stroketest

namespace stroketest {
namespace {

class StrokeDashCapTest : public StrokeTest {};

int MinX(const PixelSet& px, int row, int from) {
  int best = 1 << 30;
  for (const Pixel& p : px)
    if (p.second == row && p.first >= from) best = std::min(best, p.first);
  return best;
}

TEST_F(StrokeDashCapTest, DashCapsShapeTheEndsOfInteriorDashes) {
  // Thickness 4, dashes 2 2: on 0..8, 16..24, ...; the second dash starts at
  // x = 116 on the centre row 100.
  struct Case {
    uint32_t cap;
    int centre_row_min, edge_row_min;
    const char* why;
  };
  const Case cases[] = {
      {LINE_FLAT, 116, 116, "flat adds nothing"},
      {STROKE_KEYWORD_NONE, 116, 116, "absent is flat"},
      {LINE_SQUARE, 114, 114, "square lengthens the dash by w"},
      {LINE_ROUND, 114, 114, "round adds a half disc"},
      {LINE_TRIANGLE, 114, 115, "triangle adds an apex w beyond"},
  };
  for (const Case& c : cases) {
    StrokePen pen = DefaultPen();
    pen.Thickness = 4;
    const float dashes[] = {2, 2};
    pen.DashValues = dashes;
    pen.DashCount = 2;
    pen.DashCap = c.cap;
    PixelSet px = StrokePixels(pen, "M 100,100.5 L 160,100.5");
    EXPECT_EQ(MinX(px, 100, 111), c.centre_row_min) << c.why;
    EXPECT_EQ(MinX(px, 98, 111), c.edge_row_min) << c.why;
  }
}

TEST_F(StrokeDashCapTest, ZeroLengthDashesWithRoundCapsAreDots) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 6;
  pen.DashCap = LINE_ROUND;
  const float dashes[] = {0, 2};  // a dot every 12 pixels
  pen.DashValues = dashes;
  pen.DashCount = 2;
  PixelSet px = StrokePixels(pen, "M 100,100.5 L 160,100.5");
  for (int dot = 112; dot <= 148; dot += 12) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -2; dx <= 1; ++dx)
        EXPECT_TRUE(px.count({dot + dx, 100 + dy})) << "inside the dot at " << dot;
    EXPECT_FALSE(px.count({dot + 6, 100})) << "gap after the dot at " << dot;
    EXPECT_FALSE(px.count({dot + 3, 97}) || px.count({dot - 4, 103})) << "round at " << dot;
  }
}

TEST_F(StrokeDashCapTest, LineCapsOnlyWhereTheSubpathEndsInADash) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 4;
  pen.StartLineCap = pen.EndLineCap = LINE_SQUARE;
  const float dashes[] = {2, 2};
  pen.DashValues = dashes;
  pen.DashCount = 2;
  // Length 60: the end (in 56..64) lies in a gap; the start in a dash.
  PixelSet px = StrokePixels(pen, "M 100,100.5 L 160,100.5");
  EXPECT_EQ(px.begin()->first, 98) << "start cap in a dash";
  EXPECT_EQ(px.rbegin()->first, 156) << "no end cap in a gap";
  pen.DashOffset = -1;  // starts with 4 units of gap
  px = StrokePixels(pen, "M 100,100.5 L 160,100.5");
  EXPECT_EQ(px.begin()->first, 104) << "no start cap in a gap";
}

TEST_F(StrokeDashCapTest, TriangleJoinPutsItsApexOneHalfWidthOut) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 20;
  pen.LineJoin = LINE_TRIANGLE;
  PixelSet px = StrokePixels(pen, "M 100,200 L 200,200 L 200,300");
  EXPECT_TRUE(px.count({206, 193}));
  EXPECT_FALSE(px.count({208, 191}));
  pen.LineJoin = LINE_BEVEL;
  px = StrokePixels(pen, "M 100,200 L 200,200 L 200,300");
  EXPECT_FALSE(px.count({206, 193})) << "a bevel stays on the chord";
  EXPECT_TRUE(px.count({204, 195}));
}

TEST_F(StrokeDashCapTest, UnstrokedSegmentsBreakThePenWithCaps) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 4;
  pen.StartLineCap = pen.EndLineCap = LINE_SQUARE;
  GeometryObject* clip = Clip(0, 0, 399, 399);
  GeometryObject* path = CreatePathGeometry(ctx);
  ASSERT_EQ(path->Ops->AppendMoveTo(100, 100.5f, path, ctx), 1);
  ASSERT_EQ(path->Ops->AppendLineTo(120, 100.5f, path, ctx), 1);
  ASSERT_EQ(path->Ops->AppendStrokeBreak(140, 100.5f, path, ctx), 1);
  ASSERT_EQ(path->Ops->AppendLineTo(160, 100.5f, path, ctx), 1);
  ASSERT_EQ(StrokePathWithPen(&pen, clip, path, ctx), 1);
  PixelSet px = Pixels(Records());
  EXPECT_TRUE(px.count({121, 100}) && px.count({138, 100})) << "caps at both sides of the break";
  EXPECT_FALSE(px.count({130, 100})) << "the unstroked segment is not drawn";
  DestroyGeometry(path, ctx);
  DestroyGeometry(clip, ctx);
}

}  // namespace
}  // namespace stroketest
