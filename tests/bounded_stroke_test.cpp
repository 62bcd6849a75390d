// Work bounds of strokes: a pattern finer than a pixel writes pieces in
// proportion to the pixels it covers, never to the number of its periods, and
// covers the same pixels; a pattern with gaps of a pixel or more is cut as
// before; the parts of a dashed path outside the clip box cost a few pieces a
// segment and leave the pixels inside as they were; a stroke that would write
// more than its byte budget fails.
#include <algorithm>
#include <string>

#include "bounded_support.h"
#include "stroke/stroker.h"
#include "stroke_support.h"

namespace stroketest {
namespace {

// Pieces handed to the polygon emitter by the stroke being counted.
uint64_t counted_pieces = 0;
StrokePolygonOp counted_emitter = nullptr;
int CountPiece(GeometryObject* clip, Stroker* s, ConversionContext* ctx) {
  ++counted_pieces;
  return counted_emitter(clip, s, ctx);
}

class BoundedStrokeTest : public StrokeTest {
 protected:
  uint64_t RecordBytes(const std::vector<ShapeRecord>& records) {
    uint64_t n = 0;
    for (const auto& r : records) n += r.payload.size() + 8;
    return n;
  }
  struct Counted {
    int result = 0;
    uint64_t pieces = 0;  // polygons handed to the emitter, clipped away or not
    uint64_t budget = 0, written = 0;
    uint64_t steps = 0;  // pattern values walked
  };
  // StrokePathWithPen's steps on a rectangle clip, with the pieces counted.
  Counted StrokeCounted(const StrokePen& pen, const std::string& text, int left, int top,
                        int right, int bottom) {
    Counted out;
    GeometryObject* clip = Clip(left, top, right, bottom);
    GeometryObject* path = Path(text.c_str());
    Stroker* s = CreateStroker(ctx);
    EXPECT_NE(s, nullptr);
    s->ClipGeometry = clip;
    s->PathGeometry = path;
    s->Transform = pen.Transform;
    EXPECT_EQ(ReadPenParameters(&pen, s), 1);
    int classification = ClassifyStrokeBounds(s);
    EXPECT_EQ(SetupDashPattern(&pen, s, ctx), 1);
    EXPECT_EQ(InstallStrokeOperations(CLIP_RECT, classification, &pen, s), 1);
    EXPECT_EQ(AllocateStrokeBuffers(CLIP_RECT, s, ctx), 1);
    EXPECT_EQ(AllocatePenPolygonBuffers(s, ctx), 1);
    BuildPenPolygon(s);
    counted_pieces = 0;
    counted_emitter = s->EmitPolygon;
    s->EmitPolygon = CountPiece;
    out.result = classification == 1 ? 1 : s->Methods->Run(s, ctx);
    out.pieces = counted_pieces;
    out.budget = s->ByteBudget;
    out.written = s->BytesWritten;
    out.steps = s->DashSteps;
    DestroyStroker(s, ctx);
    DestroyGeometry(path, ctx);
    DestroyGeometry(clip, ctx);
    return out;
  }
  // The pixels of the stroke inside [x0, x1] x [y0, y1].
  static PixelSet Inside(const PixelSet& px, int x0, int y0, int x1, int y1) {
    PixelSet out;
    for (const Pixel& p : px)
      if (p.first >= x0 && p.first <= x1 && p.second >= y0 && p.second <= y1) out.insert(p);
    return out;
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

TEST_F(BoundedStrokeTest, ARunOfThousandsOfValuesIsWrittenWhole) {
  // 2,000 values repeating every pixel, every gap drawn over: one run per
  // segment, passed period by period, not value by value; the pixels are the
  // undashed line's. An odd count too (each value a gap every other time).
  std::vector<float> even, odd;
  for (int i = 0; i < 1000; ++i) even.insert(even.end(), {0.0004f, 0.0006f});
  for (int i = 0; i < 1001; ++i) odd.push_back(0.0005f);
  for (const auto* values : {&even, &odd}) {
    for (const char* path : {"M 10,100.5 L 390,100.5", "M 10,10 L 380,300 L 20,390"}) {
      StrokePen pen = DefaultPen();
      pen.Thickness = 3;
      PixelSet whole = StrokePixels(pen, path);
      pen.DashValues = values->data();
      pen.DashCount = uint32_t(values->size());
      ASSERT_EQ(Stroke(pen, path), 1);
      auto records = Records();
      EXPECT_LE(records.size(), 4u) << path;
      PixelSet px = Pixels(records);
      size_t missing = 0;
      for (const Pixel& p : whole) missing += !px.count(p);
      EXPECT_LE(missing, 12u) << path << ": at most the last part of a pixel at each end";
      for (const Pixel& p : px) EXPECT_TRUE(whole.count(p)) << path;
    }
  }
}

TEST_F(BoundedStrokeTest, ARunOfThousandsOfValuesBetweenCoarseGapsIsPassedAtOnce) {
  // Thousands of values of 1/1024 pixel, every gap among them drawn over,
  // then a gap of 3 pixels: each run between the coarse gaps holds thousands
  // of values, yet costs a few steps, and the records are those of the
  // pattern that has each run as one dash (the lengths are exact in binary,
  // so every boundary falls on the same double). An odd count runs its
  // values twice, the coarse value once as a dash inside the run.
  const float t = 1.0f / 1024;
  struct Case {
    uint32_t values;  // t, ..., t, 3
    float run;        // the dash each run makes
    uint32_t cap;
    const char* path;  // its end falls inside a coarse gap
  };
  const Case cases[] = {
      {2000, 1999 * t, LINE_FLAT, "M 10,100.5 L 310.5810546875,100.5"},
      {2000, 1999 * t, LINE_ROUND, "M 10,100.5 L 310.5810546875,100.5"},
      {2001, 4000 * t + 3, LINE_FLAT, "M 10,100.5 L 315.59375,100.5"},
      {2001, 4000 * t + 3, LINE_SQUARE, "M 10,100.5 L 315.59375,100.5"},
  };
  for (const Case& c : cases) {
    std::vector<float> many(c.values, t);
    many.back() = 3;
    StrokePen pen = DefaultPen();
    pen.Thickness = 1;
    pen.DashCap = c.cap;
    pen.DashValues = many.data();
    pen.DashCount = c.values;
    const Counted passed = StrokeCounted(pen, c.path, 0, 0, 399, 399);
    ASSERT_EQ(passed.result, 1);
    const std::vector<ShapeRecord> got = Records();
    const float runs[] = {c.run, 3};
    pen.DashValues = runs;
    pen.DashCount = 2;
    ASSERT_EQ(StrokeCounted(pen, c.path, 0, 0, 399, 399).result, 1);
    const std::vector<ShapeRecord> want = Records();
    EXPECT_GT(want.size(), 25u) << c.values;
    ASSERT_EQ(got.size(), want.size()) << c.values << " values, cap " << c.cap;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].opcode, want[i].opcode) << "record " << i;
      EXPECT_EQ(got[i].payload, want[i].payload) << "record " << i;
    }
    // 30 or 60 runs: a walk would take every value of each (60,000 steps).
    EXPECT_LT(passed.steps, 2000u) << c.values << " values";
  }
}

TEST_F(BoundedStrokeTest, DashedPathsOutsideTheClipCostAFewPiecesPerSegment) {
  // Thickness 2, dashes 1 1: a period of 4 pixels. The clip is 40 x 40, so at
  // most some 25 periods of any line (with the pen's reach) can be seen.
  std::vector<float> many;  // 2,000 values: a period of 8,000 pixels
  for (int i = 0; i < 1000; ++i) many.insert(many.end(), {1, 1});
  std::string zigzag = "M -5000,-5000", far_zigzag = "M -5000,-5000";
  for (int i = 0; i < 500; ++i) {
    zigzag += i % 2 ? " L -5000,-5000" : " L -4800,-4950";   // 52 periods each
    far_zigzag += i % 2 ? " L -5000,-5000" : " L -1000,-1500";  // 0.7 periods of `many`
  }
  // Both end across the clip, so the stroke is not dropped whole.
  zigzag += " L 120,120";
  far_zigzag += " L 120,120";
  struct Case {
    const char* why;
    std::vector<float> dashes;
    std::string path;
    uint64_t most_pieces;
  };
  const Case cases[] = {
      {"a line of 2e6 pixels across the clip", {1, 1}, "M -1e6,120.5 L 1e6,120.5", 40},
      {"a diagonal of 1.4e6 pixels across it", {1, 1}, "M -1e6,-1e6 L 1e6,1e6", 60},
      {"500 segments of 52 periods outside it", {1, 1}, zigzag, 500 * 2 + 40},
      {"an odd pattern on a line", {1, 2, 0.5f}, "M -1e6,120.5 L 1e6,120.5", 60},
      {"2,000 values on 500 segments outside", many, far_zigzag, 500 * 2 + 40},
      {"2,000 values on a line across", many, "M -1e6,120.5 L 1e6,120.5", 40},
  };
  for (const Case& c : cases) {
    StrokePen pen = DefaultPen();
    pen.Thickness = 2;
    pen.DashValues = c.dashes.data();
    pen.DashCount = uint32_t(c.dashes.size());
    Counted n = StrokeCounted(pen, c.path, 100, 100, 139, 139);
    EXPECT_EQ(n.result, 1) << c.why;
    EXPECT_LE(n.pieces, c.most_pieces) << c.why;
    auto records = Records();
    EXPECT_LE(records.size(), 25u) << c.why << ": only what the clip shows is written";
  }
}

TEST_F(BoundedStrokeTest, SteppingOverTheOutsideKeepsThePixelsInside) {
  // The small clip's pixels against the same stroke under a clip that holds
  // the whole path (nothing stepped over): even and odd counts, zero-length
  // dashes, offsets, dash caps, a turned and a sheared pen.
  struct Case {
    std::vector<float> dashes;
    float offset, thickness;
    uint32_t cap;
    AffineMatrix m;
  };
  const AffineMatrix id = {1, 0, 0, 1, 0, 0};
  const AffineMatrix turned = {0.8f, 0.6f, -0.6f, 0.8f, 0, 0};
  const AffineMatrix sheared = {1.7f, 0.2f, 0.1f, 0.6f, 3, 4};
  const Case cases[] = {
      {{1, 1}, 0, 2, LINE_FLAT, id},
      {{3, 1.5f}, 0.7f, 1.3f, LINE_SQUARE, id},
      {{0, 2}, 0, 3, LINE_ROUND, id},
      {{2, 1, 0.5f}, -1.25f, 2, LINE_TRIANGLE, id},
      {{1.5f, 1, 0, 1.25f}, 3.1f, 2.2f, LINE_ROUND, turned},
      {{0.7f, 1.3f, 2.9f}, 0.3f, 1.7f, LINE_FLAT, sheared},
      // Gaps under a pixel drawn over: some (a run ends at the next gap of a
      // pixel or more, maybe inside the clip) or all (one run to the end).
      {{3, 0.2f, 1, 2}, 0.4f, 2, LINE_FLAT, id},
      {{2, 0.3f, 0.5f, 0.1f, 1, 1.5f}, 1.1f, 2, LINE_SQUARE, turned},
      {{1, 0.2f}, 0.5f, 2, LINE_ROUND, id},
      // Runs of 81.4 pixels: on the first line one begins at x 104 and ends
      // far past the clip.
      {{40, 0.2f, 40, 0.2f, 1, 3}, 0, 1, LINE_FLAT, id},
  };
  const char* paths[] = {
      "M -1500,120.3 L 1500,121.1",
      "M -1000,-800 L 150,130 L 1300,-1000",
      "M 120,-1500 L 118,1500 L -1000,1500",
  };
  for (const Case& c : cases) {
    for (const char* path : paths) {
      StrokePen pen = DefaultPen();
      pen.Thickness = c.thickness;
      pen.DashCap = c.cap;
      pen.DashOffset = c.offset;
      pen.DashValues = c.dashes.data();
      pen.DashCount = uint32_t(c.dashes.size());
      pen.Transform = c.m;
      Counted walked = StrokeCounted(pen, path, -2500, -2500, 2500, 2500);
      ASSERT_EQ(walked.result, 1);
      PixelSet whole = Inside(Pixels(Records()), 101, 101, 138, 138);
      Counted stepped = StrokeCounted(pen, path, 100, 100, 139, 139);
      ASSERT_EQ(stepped.result, 1);
      if (walked.pieces > 100) {
        EXPECT_LT(stepped.pieces * 20, walked.pieces) << path;
      }
      // The clip's own edge rows and columns are the clipper's business.
      PixelSet seen = Inside(Pixels(Records()), 101, 101, 138, 138);
      EXPECT_EQ(seen, whole) << path << " with " << c.dashes.size() << " values, cap " << c.cap;
      EXPECT_FALSE(seen.empty()) << path;
    }
  }
}

TEST_F(BoundedStrokeTest, AStrokePastItsByteBudgetFails) {
  // Zero-length dashes every 2 pixels with round caps of 20 pixels: each
  // pass along the diagonal writes some 50 KB; the box is the 400 x 400 page,
  // a budget of 16 bytes a pixel.
  StrokePen pen = DefaultPen();
  pen.Thickness = 20;
  pen.DashCap = LINE_ROUND;
  const float dashes[] = {0, 0.1f};
  pen.DashValues = dashes;
  pen.DashCount = 2;
  auto retraced = [](int passes) {
    std::string text = "M 10,10";
    for (int i = 0; i < passes; ++i) text += i % 2 ? " L 10,10" : " L 390,390";
    return text;
  };
  const uint64_t budget = 400 * 400 * kStrokeBytesPerPixel;
  Counted few = StrokeCounted(pen, retraced(10), 0, 0, 399, 399);
  EXPECT_EQ(few.result, 1);
  EXPECT_EQ(few.budget, budget);
  EXPECT_EQ(RecordBytes(Records()), few.written) << "every record is counted";
  EXPECT_GT(few.written, budget / 20) << "the hostile stroke must be costly per pass";
  Counted many = StrokeCounted(pen, retraced(400), 0, 0, 399, 399);
  EXPECT_EQ(many.result, 0) << "fails at the budget";
  uint64_t bytes = RecordBytes(Records());
  EXPECT_LE(bytes, budget);
  EXPECT_GT(bytes, budget - 4096) << "stops at the record that does not fit";
  // A tiny box still gets the floor.
  pen.DashValues = nullptr;
  pen.DashCount = 0;
  pen.Thickness = 1;
  Counted dot = StrokeCounted(pen, "M 10,10.5 L 12,10.5", 0, 0, 399, 399);
  EXPECT_EQ(dot.result, 1);
  EXPECT_EQ(dot.budget, kStrokeByteFloor);
  Records();
}

}  // namespace

TEST(BoundedStrokePage, AHostileStrokeFailsItsElementAndLeavesNothingBehind) {
  using boundedtest::E;
  using boundedtest::S;
  // Zero-length dashes 2 pixels apart with round caps 50 pixels wide along
  // a diagonal of 177 pixels: some 37 KB a pass.
  auto page = [](int passes) {
    std::string data = "M 10,10";
    for (int i = 0; i < passes; ++i) data += i % 2 ? " L 10,10" : " L 30,30";
    return std::vector<testhost::Event>{
        S("FixedPage", {{"Width", "816"}, {"Height", "1056"}}),
        S("Path", {{"Data", data}, {"Stroke", "#FF000000"}, {"StrokeThickness", "8"},
                   {"StrokeDashArray", "0 0.04"}, {"StrokeDashCap", "Round"},
                   {"StrokeLineJoin", "Round"}, {"StrokeMiterLimit", "1"}}),
        E("Path"), E("FixedPage")};
  };
  boundedtest::PageRun ok = boundedtest::RunPage(page(4));
  EXPECT_EQ(ok.result, 1);
  EXPECT_GT(ok.records.size(), 500u);
  // 600 dpi: the box is the path's 122 pixels and the round joins' margin of
  // 97 pixels on each side (the pen under a limit of 2), about 318 x 318
  // pixels: a budget of 1.6 MB, which 150 passes would pass fourfold.
  const uint64_t budget = uint64_t(320) * 320 * kStrokeBytesPerPixel;
  boundedtest::PageRun hostile = boundedtest::RunPage(page(150));
  EXPECT_EQ(hostile.result, 0);
  EXPECT_LT(hostile.peak_bytes, ok.peak_bytes + budget);
}

}  // namespace stroketest
