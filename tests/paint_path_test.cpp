// Filled Paths end to end at 96 dpi (XPS units are device pixels): the
// colour record and the shape records of the fill, clips, transforms, element
// opacity and its groups, the attribute rules of the Path element, and the
// failure paths with the ledger balanced.
#include <gtest/gtest.h>

#include <string>

#include "fake_host.h"
#include "paint_support.h"

namespace {

using painttest::End;
using painttest::Event;
using painttest::Join;
using painttest::PathElement;
using painttest::RunPage;
using painttest::Start;

// Each test describes a page as Start and End events, runs it through RunPage and compares what
// comes back: the return code in ok, the page check in valid and error, and the records as text in
// lines. PathElement makes the events of a single Path from its attributes. Where a stroke is
// drawn, CollapseShapeRuns folds its shape records into one SHAPES line before the comparison. The
// two allocation sweeps run one page repeatedly, each time with a different allocation failing,
// and read the ledger after every run. Tests declared with plain TEST have no fixture and reset
// the ledger themselves.
constexpr const char* kSquare = "M 10,10 L 20,10 20,20 10,20 Z";

class PaintPathTest : public painttest::LedgerTest {};

TEST_F(PaintPathTest, SolidSquareIsOneColourAndOneRectangle) {
  auto page = RunPage(PathElement({{"Data", kSquare}, {"Fill", "#FF0000"}}));
  ASSERT_EQ(page.ok, 1);
  ASSERT_TRUE(page.valid) << page.error;
  EXPECT_EQ(page.pages, 1);
  // RECT lists the first row, the number of rows, the first column and the last column. Both edges
  // count: the square from 10 to 20 touches rows 10 to 20, which makes 11 rows.
  EXPECT_EQ(Join(page.lines), "COLOR 3 255 0 0\nRECT 10 11 10 20\n");
}

TEST_F(PaintPathTest, SquareUnderClipTransformAndOpacity) {
  struct Case {
    // Appended after the Data and Fill that the cases share, so a row must not name either of them
    // again: a second Data or Fill is refused.
    painttest::Attributes extra;
    const char* records;
    const char* why;
  };
  // Worked numbers: the clip to 15 leaves rows 10 to 15, so 6 rows. The shift by 5,7 puts the
  // first row at 17 and the columns at 15 to 25. Scaling by 2 gives 20 to 40, so 21 rows. Opacity
  // 0.5 is 127.5 of 255, cut to 127; it stands in the colour when the fill is alone and in the END
  // record when a group is open.
  const Case cases[] = {
      {{{"Clip", "M 0,0 L 15,0 15,15 0,15 Z"}},
       "COLOR 3 255 0 0\nRECT 10 6 10 15\n",
       "a rectangle clip cuts the rectangle to its own pixel rows and columns"},
      {{{"Clip", "M 0,0 L 100,0 100,100 0,100 Z"}},
       "COLOR 3 255 0 0\nRECT 10 11 10 20\n",
       "a clip that holds the square changes nothing"},
      {{{"RenderTransform", "1,0,0,1,5,7"}},
       "COLOR 3 255 0 0\nRECT 17 11 15 25\n",
       "the RenderTransform moves the square"},
      {{{"RenderTransform", "2,0,0,2,0,0"}},
       "COLOR 3 255 0 0\nRECT 20 21 20 40\n",
       "the RenderTransform scales the square"},
      {{{"Opacity", "0.5"}},
       "COLOR 103 255 0 0 127\nRECT 10 11 10 20\n",
       "a fill alone carries the element opacity in its colour, without a group"},
      {{{"Opacity", "0.5"}, {"Stroke", "#0000FF"}},
       "GROUP\nCOLOR 3 255 0 0\nRECT 10 11 10 20\nCOLOR 3 0 0 255\nSHAPES\nEND 127\n",
       "fill and opaque stroke under Opacity 0.5 share one group"},
      {{{"Opacity", "1"}, {"Stroke", "#800000FF"}},
       "COLOR 3 255 0 0\nRECT 10 11 10 20\nREPLACE_GROUP\nCOLOR 103 0 0 255 128\nSHAPES\nEND 255\n",
       "a translucent stroke at opacity 1 goes into a replace group"},
  };
  for (const Case& c : cases) {
    painttest::Attributes attributes = {{"Data", kSquare}, {"Fill", "#FF0000"}};
    attributes.insert(attributes.end(), c.extra.begin(), c.extra.end());
    auto page = RunPage(PathElement(attributes));
    EXPECT_EQ(page.ok, 1) << c.why;
    EXPECT_TRUE(page.valid) << c.why << ": " << page.error;
    // How many shape records a stroke takes is not part of the expectation, so they are folded to
    // SHAPES; the fill's single RECT keeps its own line and its numbers are still compared.
    EXPECT_EQ(Join(painttest::CollapseShapeRuns(page.lines)), c.records) << c.why;
  }
}

// Without a Fill there must be no fill colour in front of the stroke's colour, not even one
// followed by no shape.
TEST_F(PaintPathTest, StrokeAloneIsItsPaintAndItsPieces) {
  auto page = RunPage(PathElement({{"Data", kSquare}, {"Stroke", "#0000FF"}}));
  ASSERT_EQ(page.ok, 1);
  ASSERT_TRUE(page.valid) << page.error;
  EXPECT_EQ(Join(painttest::CollapseShapeRuns(page.lines)), "COLOR 3 0 0 255\nSHAPES\n");
  // Under Opacity 0.5 the stroke alone gets a replace group.
  auto half = RunPage(PathElement({{"Data", kSquare}, {"Stroke", "#0000FF"}, {"Opacity", "0.5"}}));
  ASSERT_EQ(half.ok, 1);
  // The colour stays opaque and the 0.5 appears once, in END 127. Putting it into the colour
  // instead would blend it twice wherever two pieces of the stroke overlap.
  EXPECT_EQ(Join(painttest::CollapseShapeRuns(half.lines)),
            "REPLACE_GROUP\nCOLOR 3 0 0 255\nSHAPES\nEND 127\n");
}

TEST_F(PaintPathTest, TriangleGivesOneSpanPerRow) {
  // Small enough that spans are the compact form (larger ones become polygons).
  auto page = RunPage(PathElement({{"Data", "M 10,10 L 25,25 L 10,25 Z"}, {"Fill", "#00FF00"}}));
  ASSERT_EQ(page.ok, 1);
  ASSERT_TRUE(page.valid) << page.error;
  // One colour and one shape record. The size is asserted first because records[1] is decoded
  // below.
  ASSERT_EQ(page.records.size(), 2u) << Join(page.lines);
  EXPECT_EQ(page.lines[0], "COLOR 3 0 255 0");
  // The decoded rows map each y to its spans, a span being a first and a last column. The map is
  // ordered by y, so begin is the top row and rbegin the bottom one.
  spdl::ShapePixels pixels;
  std::string error;
  ASSERT_TRUE(spdl::DecodeShapePixels(page.records[1], &pixels, &error)) << error;
  const auto& rows = pixels.rows;
  ASSERT_EQ(rows.begin()->first, 10);
  // The bottom edge lies at y = 25 and the row it touches is counted, as with the square: rows 10
  // to 25.
  ASSERT_EQ(rows.rbegin()->first, 25);
  for (const auto& [y, spans] : rows) {
    ASSERT_EQ(spans.size(), 1u) << "row " << y;
    // The left edge is vertical at x = 10, so the start of a span is exact; only the end on the
    // slanted side gets a tolerance.
    EXPECT_EQ(spans[0].first, 10) << "row " << y;
    // The hypotenuse x = y: every touched pixel, no more than one past it.
    EXPECT_GE(spans[0].second, y - 1) << "row " << y;
    // For example, the span of row 15 may end at column 14, 15 or 16.
    EXPECT_LE(spans[0].second, y + 1) << "row " << y;
  }
}

// Drawing nothing is not an error, but there are two ways to do it: the element stops before its
// paint and leaves no record, or the paint is written and the geometry then yields no pixel.
TEST_F(PaintPathTest, ElementsThatDrawNothingStillSucceed) {
  struct Case {
    painttest::Attributes attributes;
    const char* records;
    const char* why;
  };
  // An empty string means that not even the colour was written; a lone COLOR line means that the
  // fill ran and found nothing to cover. An unresolved Data reference falls in the second group, a
  // missing Data attribute in the first.
  const Case cases[] = {
      {{{"Data", kSquare}, {"Fill", "#FF0000"}, {"RenderTransform", "0,0,0,0,5,5"}}, "",
       "a singular element transform pops the element before any paint"},
      {{{"Data", kSquare}, {"Fill", "#FF0000"}, {"Clip", "M 100,100 L 120,100 120,120 Z"}},
       "COLOR 3 255 0 0\n", "a clip that misses the fill: the paint, no shape"},
      {{{"Data", kSquare}}, "", "no Fill and no Stroke"},
      {{{"Fill", "#FF0000"}}, "", "no Data: no geometry to paint"},
      {{{"Data", ""}, {"Fill", "#FF0000"}}, "COLOR 3 255 0 0\n", "empty Data"},
      {{{"Data", "{StaticResource nothing}"}, {"Fill", "#FF0000"}}, "COLOR 3 255 0 0\n",
       "an unknown resource key is no error"},
  };
  for (const Case& c : cases) {
    auto page = RunPage(PathElement(c.attributes));
    EXPECT_EQ(page.ok, 1) << c.why;
    EXPECT_TRUE(page.valid) << c.why << ": " << page.error;
    // The lines are compared without folding, so one stray shape record is enough to fail the row.
    EXPECT_EQ(Join(page.lines), c.records) << c.why;
  }
}

// Extreme numbers have to be absorbed: every row must be accepted and give a valid page, and where
// the first record is predictable it is compared too.
TEST_F(PaintPathTest, AbsurdValuesStayValid) {
  struct Case {
    painttest::Attributes extra;
    const char* first_record;  // null: not checked
    const char* why;
  };
  // 1e39 lies above the largest float, about 3.4e38, and becomes infinite, while 1e30 is still
  // finite but overflows as soon as two such values are multiplied. An opacity of 5 would be 1275
  // of 255 and is held at 255; -1 would be -255 and is held at 0. In the row with a stroke the
  // alpha belongs to the group's end, so its first record is just GROUP.
  const Case cases[] = {
      {{{"Opacity", "5"}}, "COLOR 103 255 0 0 255", "an opacity above 1 saturates its alpha"},
      {{{"Opacity", "-1"}}, "COLOR 103 255 0 0 0", "a negative opacity gives alpha 0"},
      {{{"Opacity", "1e39"}}, "COLOR 103 255 0 0 255", "an infinite opacity saturates"},
      {{{"Opacity", "-1"}, {"Stroke", "#0000FF"}}, "GROUP", "a group closed with a saturated alpha"},
      {{{"RenderTransform", "1e30,0,0,1e30,0,0"}}, nullptr, "a huge transform"},
      {{{"RenderTransform", "1e39,0,0,1e39,0,0"}}, nullptr, "an infinite transform"},
      {{{"RenderTransform", "1e-30,0,0,1e-30,0,0"}}, nullptr, "a tiny transform"},
      {{{"Data", "M 1e30,1e30 L -1e30,1e30 0,-1e30 Z"}}, nullptr, "huge coordinates"},
      {{{"Stroke", "#0000FF"}, {"StrokeThickness", "1e20"}}, nullptr, "a huge pen"},
  };
  for (const Case& c : cases) {
    painttest::Attributes attributes = c.extra;
    // The square is added only when the row brings no Data of its own, since a second Data text
    // would make the Path fail for a reason the row does not test.
    bool has_data = false;
    for (const auto& a : attributes) has_data = has_data || a.first == "Data";
    if (!has_data) attributes.push_back({"Data", kSquare});
    attributes.push_back({"Fill", "#FF0000"});
    auto page = RunPage(PathElement(attributes));
    EXPECT_EQ(page.ok, 1) << c.why;
    EXPECT_TRUE(page.valid) << c.why << ": " << page.error;
    if (c.first_record) {
      // Guards the access to lines[0] below when a run gave no records.
      ASSERT_FALSE(page.lines.empty()) << c.why;
      EXPECT_EQ(page.lines[0], c.first_record) << c.why;
    }
  }
}

// Each row: the attributes of one Path, and whether the Path is accepted.
TEST_F(PaintPathTest, AttributeRules) {
  struct Case {
    painttest::Attributes attributes;
    // The return code expected from the whole run: 1 when the Path is accepted, 0 when one bad
    // attribute fails the page.
    int ok;
    const char* why;
  };
  // Repeats are judged by presence, not by value: two equal Opacity attributes are refused as
  // well. StrokeDashArray is the exception, its repeat leaves the run at 1. Numbers are lenient in
  // one way only: text without a number reads as 0, but 1.2.3 is an error. Rows about geometry
  // that does not parse also carry a Fill, so that the Path has something to paint.
  const Case cases[] = {
      {{{"StrokeLineJoin", "Rounded"}}, 1, "keywords match by prefix"},
      {{{"StrokeLineJoin", "round"}}, 0, "keywords are case-sensitive"},
      {{{"StrokeDashCap", "flat"}}, 0, "keywords are case-sensitive"},
      {{{"StrokeStartLineCap", "Triangle"}, {"StrokeEndLineCap", "Square"}}, 1, "caps"},
      {{{"StrokeEndLineCap", "Round"}, {"StrokeEndLineCap", "Flat"}}, 0, "a second cap"},
      {{{"StrokeDashArray", "1 2 3"}}, 0, "an odd dash count"},
      {{{"StrokeDashArray", "1 2 x 4"}}, 0, "an unreadable dash value"},
      {{{"StrokeDashArray", "1 2 3 4"}}, 1, "an even dash count"},
      {{{"StrokeDashArray", "1 2"}, {"StrokeDashArray", "3 4"}}, 1,
       "a second dash array is refused without failing"},
      {{{"StrokeThickness", "2"}, {"StrokeThickness", "3"}}, 0, "a second StrokeThickness"},
      {{{"StrokeMiterLimit", "2"}, {"StrokeMiterLimit", "3"}}, 0, "a second StrokeMiterLimit"},
      {{{"StrokeDashOffset", "2"}, {"StrokeDashOffset", "3"}}, 0, "a second StrokeDashOffset"},
      {{{"Opacity", "0.5"}, {"Opacity", "0.5"}}, 0, "a second Opacity"},
      {{{"RenderTransform", "1,0,0,1,0,0"}, {"RenderTransform", "1,0,0,1,0,0"}}, 0,
       "a second RenderTransform"},
      {{{"RenderTransform", "1,0,0,1,0"}}, 0, "five numbers"},
      {{{"Data", kSquare}, {"Data", kSquare}}, 0, "a second Data text"},
      {{{"Clip", kSquare}, {"Clip", kSquare}}, 0, "a second Clip text"},
      {{{"Fill", "#FF0000"}, {"Fill", "#00FF00"}}, 0, "a second Fill"},
      {{{"OpacityMask", "#FF0000"}}, 0, "an OpacityMask must be a resource reference"},
      {{{"OpacityMask", "{StaticResource none}"}}, 1, "an unknown key is no error"},
      {{{"Data", "M 10,10 L"}, {"Fill", "#FF0000"}}, 0, "Data that does not parse"},
      {{{"Data", "M 10,10 Q 1"}, {"Fill", "#FF0000"}}, 0, "an incomplete command"},
      {{{"Clip", "M 0 0 X 5 5"}, {"Data", kSquare}, {"Fill", "#FF0000"}}, 0,
       "a Clip that does not parse"},
      {{{"Opacity", "abc"}}, 1, "an empty number reads as 0"},
      {{{"StrokeThickness", "1.2.3"}}, 0, "a malformed number"},
      {{{"Fill", "#12"}, {"Data", kSquare}}, 0, "a solid fill without a colour fails the paint"},
  };
  for (const Case& c : cases) {
    auto page = RunPage(PathElement(c.attributes));
    EXPECT_EQ(page.ok, c.ok) << c.why;
    // Refused rows are judged by the return code alone.
    if (c.ok) {
      EXPECT_TRUE(page.valid) << c.why << ": " << page.error;
    }
  }
}

// A short Data text is kept in the Path object, a longer one in a host block:
// the same square at every length around the object's buffer, and a second
// text refused whichever way either is kept.
TEST_F(PaintPathTest, DataTextsAroundTheObjectBufferSize) {
  const std::string square = kSquare;
  // With its terminating zero a text of 95 characters takes 96 bytes and one of 96 takes 97, so
  // stepping by one through 94 to 97 shows a size check that forgets the terminator. 90 and 300
  // lie well to either side.
  for (size_t length : {size_t{90}, size_t{94}, size_t{95}, size_t{96}, size_t{97}, size_t{300}}) {
    // Spaces after the closing Z add length without changing the figure. The square's text has 29
    // characters, so length 90 adds 61 spaces. No length may be below 29, because the unsigned
    // subtraction would wrap to a huge count.
    const std::string data = square + std::string(length - square.size(), ' ');
    auto page = RunPage(PathElement({{"Data", data.c_str()}, {"Fill", "#FF0000"}}));
    ASSERT_EQ(page.ok, 1) << length;
    EXPECT_TRUE(page.valid) << length << ": " << page.error;
    EXPECT_EQ(Join(page.lines), "COLOR 3 255 0 0\nRECT 10 11 10 20\n") << length;
    // Each first length meets four second lengths, so short and long texts are paired in both
    // orders. The texts differ only in trailing spaces, which leaves the repetition as the only
    // reason for a refusal.
    for (size_t second : {size_t{40}, size_t{95}, size_t{96}, size_t{300}}) {
      const std::string other = square + std::string(second - square.size(), ' ');
      auto twice = RunPage(PathElement({{"Data", data.c_str()}, {"Data", other.c_str()}}));
      EXPECT_EQ(twice.ok, 0) << length << " then " << second;
    }
  }
}

// The attribute arrives with the Start of the Path and the property element later, so the refusal
// has to come from remembering that the value is already set. The same element forms are accepted
// when the attribute is absent, as the next test shows.
TEST_F(PaintPathTest, PropertyElementsExcludeTheirAttributes) {
  // A Data attribute and a Path.Data element.
  std::vector<Event> data_twice = {Start("Path", {{"Data", kSquare}}), Start("Path.Data"),
                                   Start("PathGeometry", {{"Figures", kSquare}}),
                                   End("PathGeometry"), End("Path.Data"), End("Path")};
  EXPECT_EQ(RunPage(data_twice).ok, 0);
  // A Clip attribute and a Path.Clip element.
  std::vector<Event> clip_twice = {Start("Path", {{"Clip", kSquare}}), Start("Path.Clip"),
                                   Start("PathGeometry", {{"Figures", kSquare}}),
                                   End("PathGeometry"), End("Path.Clip"), End("Path")};
  EXPECT_EQ(RunPage(clip_twice).ok, 0);
}

TEST_F(PaintPathTest, PropertyElementsPaintLikeTheirAttributes) {
  // The clip is moved together with the square, to 5 to 105 across and 7 to 107 down, and still
  // holds it, so only the shift by 5,7 shows in the result.
  std::vector<Event> as_elements = {
      Start("Path", {{"Fill", "#FF0000"}}),
      Start("Path.RenderTransform"),
      Start("MatrixTransform", {{"Matrix", "1,0,0,1,5,7"}}),
      End("MatrixTransform"),
      End("Path.RenderTransform"),
      Start("Path.Clip"),
      Start("PathGeometry", {{"Figures", "M 0,0 L 100,0 100,100 0,100 Z"}}),
      End("PathGeometry"),
      End("Path.Clip"),
      Start("Path.Data"),
      Start("PathGeometry", {{"Figures", kSquare}}),
      End("PathGeometry"),
      End("Path.Data"),
      End("Path"),
  };
  auto elements = RunPage(as_elements);
  auto attributes = RunPage(PathElement({{"RenderTransform", "1,0,0,1,5,7"},
                                         {"Clip", "M 0,0 L 100,0 100,100 0,100 Z"},
                                         {"Fill", "#FF0000"},
                                         {"Data", kSquare}}));
  ASSERT_EQ(elements.ok, 1);
  ASSERT_EQ(attributes.ok, 1);
  // The literal is checked before the two runs are compared, because two pages that both lack the
  // shape would also be equal.
  EXPECT_EQ(Join(elements.lines), "COLOR 3 255 0 0\nRECT 17 11 15 25\n");
  EXPECT_EQ(Join(elements.lines), Join(attributes.lines));
}

TEST_F(PaintPathTest, RenderTransformComesBeforeTheParentTransform) {
  // (2, 0, 0, 2, 10, 0) under a parent (1, 0, 0, 1, 0, 100): x' = 2x + 10, y' = 2y + 100.
  std::vector<Event> content = {Start("Canvas", {{"RenderTransform", "1,0,0,1,0,100"}})};
  painttest::Append(&content, PathElement({{"Data", kSquare},
                                           {"Fill", "#FF0000"},
                                           {"RenderTransform", "2,0,0,2,10,0"}}));
  content.push_back(End("Canvas"));
  auto page = RunPage(content);
  ASSERT_EQ(page.ok, 1);
  // Across, 2 * 10 + 10 = 30 and 2 * 20 + 10 = 50; down, 2 * 10 + 100 = 120 to 2 * 20 + 100 = 140,
  // so 21 rows. With the order reversed the parent's 100 would be doubled too and the first row
  // would be 220.
  EXPECT_EQ(Join(page.lines), "COLOR 3 255 0 0\nRECT 120 21 30 50\n");
}

TEST_F(PaintPathTest, GrayDeviceAndTranslucentColours) {
  // The last argument asks for a device with one colour component: the red is written as a single
  // level, and the geometry stays the same.
  auto gray = RunPage(PathElement({{"Data", kSquare}, {"Fill", "#FF0000"}}), 1);
  ASSERT_EQ(gray.ok, 1);
  EXPECT_EQ(Join(gray.lines), "COLOR 1 76\nRECT 10 11 10 20\n");
  auto half = RunPage(PathElement({{"Data", kSquare}, {"Fill", "#80FF0000"}}));
  ASSERT_EQ(half.ok, 1);
  // An alpha byte in the colour is passed on as it is: hex 80 is 128, whereas an Opacity of 0.5
  // gives 127.
  EXPECT_EQ(Join(half.lines), "COLOR 103 255 0 0 128\nRECT 10 11 10 20\n");
}

TEST_F(PaintPathTest, PathsInsideCanvasesNestTheirGroups) {
  std::vector<Event> content = {Start("Canvas", {{"Opacity", "0.5"}})};
  painttest::Append(&content, PathElement({{"Data", kSquare}, {"Fill", "#FF0000"}}));
  painttest::Append(&content,
                    PathElement({{"Data", kSquare}, {"Fill", "#FF0000"}, {"Stroke", "#80000000"},
                                 {"Opacity", "0.5"}}));
  content.push_back(End("Canvas"));
  auto page = RunPage(content);
  ASSERT_EQ(page.ok, 1);
  ASSERT_TRUE(page.valid) << page.error;
  // The first Path has no opacity of its own and writes straight into the Canvas group. The second
  // opens a group for its fill and stroke, and inside that a replace group for the translucent
  // stroke, closed with 255 because the stroke's alpha is already in its colour. The last two END
  // records close the second Path and then the Canvas.
  EXPECT_EQ(Join(painttest::CollapseShapeRuns(page.lines)),
            "GROUP\n"
            "COLOR 3 255 0 0\nRECT 10 11 10 20\n"
            "GROUP\nCOLOR 3 255 0 0\nRECT 10 11 10 20\n"
            "REPLACE_GROUP\nCOLOR 103 0 0 0 128\nSHAPES\nEND 255\n"
            "END 127\n"
            "END 127\n");
}

// Failing every allocation in turn: nothing leaks, every page stays valid,
// and a run either fails (an export returns 0) or gives the full page (a
// failed shrink of a block is no failure); never a page with parts missing.
TEST_F(PaintPathTest, AllocationFailureSweep) {
  // The page mixes clips, a curve, a translucent fill, a stroke, groups and geometry given both as
  // text and as elements, so that the failing attempt lands in many different places.
  std::vector<Event> content = {Start("Canvas", {{"Opacity", "0.5"}, {"Clip", "M 5,5 L 150,5 150,150 5,150 Z"}})};
  painttest::Append(&content, PathElement({{"Data", kSquare}, {"Fill", "#FF0000"}}));
  painttest::Append(&content, PathElement({{"Data", "M 10,10 L 40,40 L 10,40 Z"},
                                           {"Fill", "#80FF0000"},
                                           {"Stroke", "#0000FF"},
                                           {"Opacity", "0.7"},
                                           {"Clip", "M 0,0 L 30,0 C 40,20 10,30 0,30 Z"}}));
  content.push_back(Start("Path", {{"Fill", "#00FF00"}}));
  content.push_back(Start("Path.Data"));
  content.push_back(Start("PathGeometry"));
  content.push_back(Start("PathFigure", {{"StartPoint", "50,50"}, {"IsClosed", "true"}}));
  content.push_back(Start("PolyLineSegment", {{"Points", "90,50 90,90"}, {"IsStroked", "false"}}));
  content.push_back(End("PolyLineSegment"));
  // The arc runs from 90,90, the last point of the polyline, back to 50,50. That distance is about
  // 56.6, longer than the diameter of 40, so the given size cannot span it as it stands.
  content.push_back(Start("ArcSegment", {{"Point", "50,50"}, {"Size", "20,20"},
                                         {"SweepDirection", "Clockwise"}}));
  content.push_back(End("ArcSegment"));
  content.push_back(End("PathFigure"));
  content.push_back(End("PathGeometry"));
  content.push_back(End("Path.Data"));
  content.push_back(End("Path"));
  content.push_back(End("Canvas"));

  // Made before any failure is armed; it is the full page that later successful runs must equal.
  auto reference = RunPage(content);
  ASSERT_EQ(reference.ok, 1);
  ASSERT_TRUE(reference.valid) << reference.error;
  uint64_t reported = 0, last = 0;
  for (uint64_t nth = 1;; ++nth) {
    // The counts start afresh in each pass. Failures left over from an earlier pass would keep
    // injected_failures above 0, and the loop would never find its end.
    testhost::ResetLedger();
    testhost::FailAttempt(nth);
    auto page = RunPage(content);
    last = nth;
    if (!page.ok) ++reported;
    // Checked whether the run succeeded or not: a page that fails half way must still give back
    // every block.
    ASSERT_EQ(testhost::Ledger().outstanding_blocks, 0u) << "failing attempt " << nth;
    ASSERT_TRUE(testhost::Ledger().errors.empty()) << "failing attempt " << nth;
    EXPECT_TRUE(page.valid) << "failing attempt " << nth << ": " << page.error;
    // A run may survive a failed allocation, but then nothing may be missing from its records.
    if (page.ok) {
      EXPECT_EQ(Join(page.lines), Join(reference.lines)) << "failing attempt " << nth;
    }
    // No failure was injected, so this run made fewer than nth attempts and every earlier attempt
    // has had its turn.
    if (testhost::Ledger().injected_failures == 0) break;
    // A bound in case some attempt fails in every pass, which would otherwise keep the loop
    // running for ever.
    ASSERT_LT(nth, 100000u);
  }
  // Switches the injection off, so that it cannot reach into what runs afterwards.
  testhost::FailAttempt(0);
  EXPECT_GT(last, 20u) << "the page makes allocations to fail";
  // The final pass had no failure, so last - 1 runs did, and a tenth of last may survive theirs.
  // With last at 101, 100 runs met a failure and at least 90 must return 0.
  EXPECT_GE(reported, last - 1 - last / 10) << "nearly every failure is reported";
}

}  // namespace

namespace {

// Allocation failures inside the replay of a referenced resource (a geometry,
// a transform) fail the event like any other: a run that succeeds
// gives the full page.
TEST_F(PaintPathTest, AllocationFailuresInsideResourceReplays) {
  // Three resources are defined ahead of the Path: a geometry given as text, a clip built from a
  // figure, and a transform. Each reference below replays the stored events of one of them.
  std::vector<Event> content = {
      Start("FixedPage.Resources"), Start("ResourceDictionary"),
      Start("PathGeometry", {{"x:Key", "square"}, {"Figures", kSquare}}), End("PathGeometry"),
      Start("PathGeometry", {{"x:Key", "clip"}}),
      Start("PathFigure", {{"StartPoint", "0,0"}, {"IsClosed", "true"}}),
      Start("PolyLineSegment", {{"Points", "15,0 15,15 0,15"}}), End("PolyLineSegment"),
      End("PathFigure"), End("PathGeometry"),
      Start("MatrixTransform", {{"x:Key", "move"}, {"Matrix", "1,0,0,1,5,7"}}), End("MatrixTransform"),
      End("ResourceDictionary"), End("FixedPage.Resources")};
  painttest::Append(&content, PathElement({{"Data", "{StaticResource square}"},
                                           {"Clip", "{StaticResource clip}"},
                                           {"Fill", "#FF0000"},
                                           {"Stroke", "#800000FF"},
                                           {"RenderTransform", "{StaticResource move}"}}));
  auto reference = RunPage(content);
  ASSERT_EQ(reference.ok, 1);
  ASSERT_TRUE(reference.valid) << reference.error;
  // The transform moves the clip as well: the clip covers 5 to 20 across and 7 to 22 down, the
  // square 15 to 25 and 17 to 27. Their overlap is columns 15 to 20 and rows 17 to 22, which is
  // RECT 17 6 15 20. This also proves that all three references were resolved before the sweep
  // relies on the page.
  ASSERT_EQ(Join(painttest::CollapseShapeRuns(reference.lines)),
            "COLOR 3 255 0 0\nRECT 17 6 15 20\nREPLACE_GROUP\nCOLOR 103 0 0 255 128\nSHAPES\nEND 255\n");
  for (uint64_t nth = 1;; ++nth) {
    testhost::ResetLedger();
    testhost::FailAttempt(nth);
    auto page = RunPage(content);
    ASSERT_EQ(testhost::Ledger().outstanding_blocks, 0u) << "failing attempt " << nth;
    ASSERT_TRUE(testhost::Ledger().errors.empty()) << "failing attempt " << nth;
    EXPECT_TRUE(page.valid) << "failing attempt " << nth << ": " << page.error;
    // An unknown key is no error, so a replay that ran out of memory and was taken for a missing
    // resource would return 1 with its geometry, clip or transform gone. Comparing the records is
    // what exposes that.
    if (page.ok) {
      EXPECT_EQ(Join(page.lines), Join(reference.lines)) << "failing attempt " << nth;
    }
    if (testhost::Ledger().injected_failures == 0) break;
    ASSERT_LT(nth, 100000u);
  }
  testhost::FailAttempt(0);
}

}  // namespace

namespace {

// The markup of a resource cannot end the Path that holds the reference: the
// replayed end must not draw the Path or swap its geometries.
TEST(PaintPathReplay, AReplayedEndDoesNotDrawTheReferringPath) {
  testhost::ResetLedger();
  // The End of a Path inside the dictionary belongs to no open Path there and is kept with the
  // resource k. The reference in RenderTransform replays it while the real Path is open. The
  // matrix is the identity, so the replay has no visible effect of its own.
  painttest::PageResult r = painttest::RunPage(
      {painttest::Start("Canvas"), painttest::Start("Canvas.Resources"),
       painttest::Start("ResourceDictionary"),
       painttest::Start("MatrixTransform", {{"x:Key", "k"}, {"Matrix", "1,0,0,1,0,0"}}),
       painttest::End("MatrixTransform"), painttest::End("Path"),
       painttest::End("ResourceDictionary"), painttest::End("Canvas.Resources"),
       painttest::Start("Path", {{"Data", "M 10,10 L 20,10 20,20 10,20 Z"},
                                 {"Fill", "#FF0000"},
                                 {"RenderTransform", "{StaticResource k}"}}),
       painttest::End("Path"), painttest::End("Canvas")});
  EXPECT_EQ(r.ok, 1);
  ASSERT_EQ(r.pages, 1);
  size_t shapes = 0;
  for (const spdl::Record& rec : r.records) shapes += rec.opcode == 40 || rec.opcode == 20 ||
                                                      rec.opcode == 30 || rec.opcode == 90;
  // Two shapes would mean that the replayed end drew the Path and its real end drew it again; none
  // would mean that the geometry was lost on the way.
  EXPECT_EQ(shapes, 1u) << painttest::Join(r.lines);
  EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
  EXPECT_TRUE(testhost::Ledger().errors.empty());
}

}  // namespace

namespace {

// A figure with an infinite coordinate is dropped from filling; the other
// figures of the path still fill.
TEST(PaintPathNonFinite, AnInfiniteFigureIsDropped) {
  testhost::ResetLedger();
  // 1e39 does not fit a float and becomes infinite, which spoils the first figure only; the second
  // is the usual square.
  painttest::PageResult r = painttest::RunPage(
      {painttest::Start("Path", {{"Data", "M 0,30 L 1e39,30 1e39,50 0,50 Z M 10,10 L 20,10 20,20 10,20 Z"},
                                 {"Fill", "#FF0000"}}),
       painttest::End("Path")});
  EXPECT_EQ(r.ok, 1);
  ASSERT_EQ(r.pages, 1);
  uint64_t pixels = 0;
  for (const spdl::Record& rec : r.records) {
    spdl::ShapePixels px;
    std::string error;
    // Pixels are summed over all shape records, however the fill was split up; a record that
    // cannot be decoded as a shape adds nothing.
    if (rec.opcode != 10 && spdl::DecodeShapePixels(rec, &px, &error)) pixels += px.Count();
  }
  // The square alone gives 11 rows of 11 pixels, 121. Any pixel from the dropped figure, which
  // lies between y = 30 and 50, would raise the sum.
  EXPECT_EQ(pixels, 121u) << painttest::Join(r.lines);
  EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
}

}  // namespace
