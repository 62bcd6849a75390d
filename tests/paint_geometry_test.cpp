// PathGeometry, PathFigure and the segment elements: the same geometry
// written as elements paints the same records as its abbreviated text; the
// work geometry of unfilled figures and unstroked segments; the attribute
// rules and failures of the geometry elements.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "geometry/geometry.h"
#include "model/model.h"
#include "paint_support.h"

namespace {

using painttest::Attributes;
using painttest::End;
using painttest::Event;
using painttest::Join;
using painttest::PathElement;
using painttest::RunPage;
using painttest::Start;

// The tests describe a page as a flat list of start and end events, run it, and compare the
// printed record lines with literal text or with the lines of an equivalent page. Where the lines
// cannot show how fill and stroke geometry differ, the events are fed to a context directly and
// the Path is inspected while still open.
class PaintGeometryTest : public painttest::LedgerTest {};

// A Path with a Fill whose Path.Data holds one PathGeometry with the given
// attributes and children.
std::vector<Event> PathWithGeometry(Attributes geometry, const std::vector<Event>& children,
                                    Attributes path = {{"Fill", "#FF0000"}}) {
  // The children land between the start and end of PathGeometry, so they may be figures or
  // property elements. A caller that passes path attributes replaces the default list as a whole
  // and has to give Fill again, as the RenderTransform tests do.
  std::vector<Event> e = {Start("Path", path), Start("Path.Data"),
                          Start("PathGeometry", std::move(geometry))};
  painttest::Append(&e, children);
  painttest::Append(&e, {End("PathGeometry"), End("Path.Data"), End("Path")});
  return e;
}

// The result is a flat event list, so several figures are placed side by side by appending one
// list to another. An empty segment list gives a figure with nothing but its own attributes.
std::vector<Event> Figure(Attributes figure, const std::vector<Event>& segments) {
  std::vector<Event> e = {Start("PathFigure", std::move(figure))};
  painttest::Append(&e, segments);
  e.push_back(End("PathFigure"));
  return e;
}

// Segments carry everything in attributes, so the end event follows the start directly; a test
// that needs a segment left open has to write its start event by hand.
std::vector<Event> Segment(const std::string& name, Attributes attributes) {
  return {Start(name, std::move(attributes)), End(name)};
}

// Each row is painted twice, from Data text and from elements, and the joined record lines must be
// identical. Neither side is compared with fixed numbers, so a change that shifts both forms
// equally does not show here.
TEST_F(PaintGeometryTest, ElementFormPaintsLikeAbbreviatedText) {
  struct Case {
    const char* data;               // abbreviated form
    Attributes geometry;            // PathGeometry attributes of the element form
    std::vector<Event> children;    // its figures
    const char* why;
  };
  const Attributes closed = {{"StartPoint", "10,10"}, {"IsClosed", "true"}};
  // The squares cover 10..30 and 20..40 and run in the same direction, so they overlap in 20..30.
  // That area is a hole under EvenOdd (two crossings) and filled under NonZero (winding 2), which
  // is what makes the pair useful for the fill rule rows.
  const std::vector<Event> two_squares = [] {
    std::vector<Event> e = Figure({{"StartPoint", "10,10"}, {"IsClosed", "true"}},
                                  Segment("PolyLineSegment", {{"Points", "30,10 30,30 10,30"}}));
    painttest::Append(&e, Figure({{"StartPoint", "20,20"}, {"IsClosed", "true"}},
                                 Segment("PolyLineSegment", {{"Points", "40,20 40,40 20,40"}})));
    return e;
  }();
  // The arc row joins points 40 apart with radius 20, a half circle, so the large-arc flag makes
  // no difference there and the row tests the sweep: flag 1 in the text is Clockwise in the
  // element. In the Transform row the text has the doubled numbers, as 10..20 scaled by 2 is
  // 20..40.
  const Case cases[] = {
      {"M 10,10 L 20,10 20,20 10,20 Z", {},
       Figure(closed, Segment("PolyLineSegment", {{"Points", "20,10 20,20 10,20"}})),
       "lines"},
      {"M 10,10 C 40,10 40,40 10,40 Z", {},
       Figure(closed, Segment("PolyBezierSegment", {{"Points", "40,10 40,40 10,40"}})),
       "a cubic"},
      {"M 10,10 Q 50,25 10,40 Z", {},
       Figure(closed, Segment("PolyQuadraticBezierSegment", {{"Points", "50,25 10,40"}})),
       "a quadratic"},
      {"M 10,50 A 20,20 0 0 1 50,50 Z", {},
       Figure({{"StartPoint", "10,50"}, {"IsClosed", "true"}},
              Segment("ArcSegment", {{"Point", "50,50"},
                                     {"Size", "20,20"},
                                     {"RotationAngle", "0"},
                                     {"IsLargeArc", "false"},
                                     {"SweepDirection", "Clockwise"}})),
       "an arc"},
      {"M 10,10 L 30,10 30,30 10,30 Z M 20,20 L 40,20 40,40 20,40 Z", {}, two_squares,
       "two overlapping squares under EvenOdd"},
      {"F1 M 10,10 L 30,10 30,30 10,30 Z M 20,20 L 40,20 40,40 20,40 Z",
       {{"FillRule", "NonZero"}}, two_squares, "the same under NonZero"},
      {"M 20,20 L 40,20 40,40 20,40 Z", {{"Transform", "2,0,0,2,0,0"}},
       Figure(closed, Segment("PolyLineSegment", {{"Points", "20,10 20,20 10,20"}})),
       "the PathGeometry Transform maps the figures"},
      {"M 10,10 L 20,10 20,20 10,20 Z", {{"Figures", "M 10,10 L 20,10 20,20 10,20 Z"}}, {},
       "Figures inside Path.Data become the Path's Data text"},
  };
  for (const Case& c : cases) {
    auto text = RunPage(PathElement({{"Data", c.data}, {"Fill", "#FF0000"}}));
    auto elements = RunPage(PathWithGeometry(c.geometry, c.children));
    ASSERT_EQ(text.ok, 1) << c.why;
    ASSERT_EQ(elements.ok, 1) << c.why;
    EXPECT_TRUE(elements.valid) << c.why << ": " << elements.error;
    // Two results without any output would also compare equal, so the text form must give at least
    // a colour line and one shape line.
    EXPECT_GE(text.lines.size(), 2u) << c.why;
    EXPECT_EQ(Join(elements.lines), Join(text.lines)) << c.why;
  }
  // The two fill rules really differ on the overlapping squares.
  auto even_odd = RunPage(PathWithGeometry({}, two_squares));
  // NonZeroX is accepted because a value only has to begin with a known rule name. If it fell back
  // to EvenOdd, both pages would print the same lines and the comparison below would fail.
  auto non_zero = RunPage(PathWithGeometry({{"FillRule", "NonZeroX"}}, two_squares));
  EXPECT_NE(Join(even_odd.lines), Join(non_zero.lines));
}

TEST_F(PaintGeometryTest, GeometryTransformComesBeforeTheElementTransform) {
  // StartPoint (1, 1) under Transform 2 and RenderTransform +100 lands at (102, 2):
  // the square 10..20 becomes columns 120..140, rows 20..40.
  auto page = RunPage(PathWithGeometry(
      {{"Transform", "2,0,0,2,0,0"}},
      Figure({{"StartPoint", "10,10"}, {"IsClosed", "true"}},
             Segment("PolyLineSegment", {{"Points", "20,10 20,20 10,20"}})),
      {{"Fill", "#FF0000"}, {"RenderTransform", "1,0,0,1,100,0"}}));
  ASSERT_EQ(page.ok, 1);
  // RECT gives the first row, the number of rows, and the first and last column, both ends
  // included: rows 20..40 are 21 rows. The order of the two transforms shows in the columns: 10 *
  // 2 + 100 = 120, while the reverse order would give (10 + 100) * 2 = 220.
  EXPECT_EQ(Join(page.lines), "COLOR 3 255 0 0\nRECT 20 21 120 140\n");
  // The same through PathGeometry.Transform and a MatrixTransform.
  std::vector<Event> children = {Start("PathGeometry.Transform"),
                                 Start("MatrixTransform", {{"Matrix", "2,0,0,2,0,0"}}),
                                 End("MatrixTransform"), End("PathGeometry.Transform")};
  // The figure is appended after the property element, so the matrix has been read by the time the
  // figure's points arrive.
  painttest::Append(&children,
                    Figure({{"StartPoint", "10,10"}, {"IsClosed", "true"}},
                           Segment("PolyLineSegment", {{"Points", "20,10 20,20 10,20"}})));
  // The geometry attributes are empty here, so the scale can come only from the MatrixTransform;
  // the RenderTransform stays the same for the comparison with the first page.
  auto property = RunPage(
      PathWithGeometry({}, children, {{"Fill", "#FF0000"}, {"RenderTransform", "1,0,0,1,100,0"}}));
  ASSERT_EQ(property.ok, 1);
  EXPECT_EQ(Join(property.lines), Join(page.lines));
}

TEST_F(PaintGeometryTest, FiguresTextAndFigureElementsShareOneTransform) {
  // A Figures attribute and PathFigure children in one PathGeometry: both are
  // mapped by the element transform once.
  auto mixed = RunPage(PathWithGeometry(
      {{"Figures", "M 10,10 L 20,10 20,20 10,20 Z"}},
      Figure({{"StartPoint", "50,50"}, {"IsClosed", "true"}},
             Segment("PolyLineSegment", {{"Points", "60,50 60,60 50,60"}})),
      {{"Fill", "#FF0000"}, {"RenderTransform", "2,0,0,2,5,5"}}));
  // The element figure stands first in the expected text because the Figures text is parsed only
  // at the Path's end, after the children. Mapped once by 2,0,0,2,5,5, the coordinate 10 becomes
  // 25; mapped twice it would become 55, and the lines would differ.
  auto text = RunPage(PathElement({{"Data", "M 50,50 L 60,50 60,60 50,60 Z M 10,10 L 20,10 20,20 10,20 Z"},
                                   {"Fill", "#FF0000"},
                                   {"RenderTransform", "2,0,0,2,5,5"}}));
  ASSERT_EQ(mixed.ok, 1);
  ASSERT_EQ(text.ok, 1);
  EXPECT_EQ(Join(mixed.lines), Join(text.lines));
}

TEST_F(PaintGeometryTest, UnfilledFiguresAreNotFilled) {
  std::vector<Event> figures =
      Figure({{"StartPoint", "10,10"}, {"IsClosed", "true"}},
             Segment("PolyLineSegment", {{"Points", "20,10 20,20 10,20"}}));
  painttest::Append(&figures,
                    Figure({{"StartPoint", "50,50"}, {"IsClosed", "true"}, {"IsFilled", "false"}},
                           Segment("PolyLineSegment", {{"Points", "90,50 90,90 50,90"}})));
  auto page = RunPage(PathWithGeometry({}, figures));
  ASSERT_EQ(page.ok, 1);
  ASSERT_TRUE(page.valid) << page.error;
  // Only the 10..20 square is painted: 11 rows from row 10, columns 10 to 20. The figure at 50..90
  // leaves no record because the Path has no Stroke that could draw it. The first figure omits
  // IsFilled, so this also pins the default to filled.
  EXPECT_EQ(Join(page.lines), "COLOR 3 255 0 0\nRECT 10 11 10 20\n");
}

// The kinds of a geometry's items as letters: M move, L line, C cubic item,
// Z close, S stroke start, B stroke break.
std::string ItemKinds(GeometryObject* g) {
  // A geometry that does not exist reads as "none" and one without items as an empty string, so a
  // test can tell a work geometry that was never made from an empty one.
  if (!g) return "none";
  std::string s;
  uint32_t n = g->Ops->GetPathItemCount(g);
  for (uint32_t i = 0; i < n; ++i) {
    PathItem* item = g->Ops->GetPathItemAt(i, g);
    if (!item) return s + "?";
    // Kinds 0 to 5 index the letters directly; a larger value is turned into index 6, the question
    // mark, before the lookup, so an unexpected kind shows up in the result instead of reading
    // past the string.
    s += "MLCZSB?"[item->kind < 6 ? item->kind : 6];
  }
  return s;
}

// Feeds a page up to (not including) the end of the Path, then reads the
// Path's Data geometry and work geometry.
struct OpenPath {
  // The host comes before the context because the context is opened from it; the destructor body
  // closes the context while the host member still exists.
  testhost::FakeHost host;
  ConversionContext* ctx = nullptr;
  int ok = 0;
  std::string fill, work;
  explicit OpenPath(const std::vector<Event>& figures) {
    ctx = host.Open();
    std::vector<Event> e = {Start("FixedPage", {{"xmlns", "http://schemas.microsoft.com/xps/2005/06"},
                                                {"Width", "200"},
                                                {"Height", "200"}}),
                            Start("Path", {{"Fill", "#FF0000"}}), Start("Path.Data"),
                            Start("PathGeometry")};
    painttest::Append(&e, figures);
    // The pixel device has to be set before the first event is fed, and a failure there skips the
    // feeding. On failure ok is 0 and both strings stay empty.
    ok = painttest::SetPixelDevice(ctx) && testhost::Feed(ctx, e);
    if (!ok) return;
    PathObject* o = CurrentPath(ctx);
    // With no current Path ok remains 1, but the strings are empty and match no expected row, so
    // the test still fails.
    if (!o) return;
    // GetPathGeometry returns the geometry that GeometrySelector points to, so the selector is set
    // before each read. The old value is put back afterwards so that the close in the destructor
    // finds the Path as the events left it.
    uint32_t selector = o->GeometrySelector;
    o->GeometrySelector = GEOMETRY_OWN;
    fill = ItemKinds(o->Operations->GetPathGeometry(o));
    o->GeometrySelector = GEOMETRY_WORK;
    work = ItemKinds(o->Operations->GetPathGeometry(o));
    o->GeometrySelector = selector;
  }
  // An ASSERT leaves the test function early, yet this destructor still runs, so the context, with
  // its Path still open, is closed on that way out too.
  ~OpenPath() { XPS2SPDLClose(ctx); }
};

TEST_F(PaintGeometryTest, WorkGeometryOfUnstrokedSegmentsAndUnfilledFigures) {
  struct Case {
    std::vector<Event> figures;
    const char* fill;
    const char* work;
    const char* why;
  };
  const Attributes closed = {{"StartPoint", "0,0"}, {"IsClosed", "true"}};
  // IsStroked applies to a whole segment, so a figure with mixed stroking needs several segments;
  // the points 10,0 10,10 0,10 are split over two calls for that.
  auto seg = [](const char* points, const char* stroked) {
    return Segment("PolyLineSegment", {{"Points", points}, {"IsStroked", stroked}});
  };
  // The first list is taken by value, so the appending works on a copy and the callers' lists are
  // left alone.
  auto join = [](std::vector<Event> a, const std::vector<Event>& b) {
    painttest::Append(&a, b);
    return a;
  };
  // In row two, SBLLL is the start, a break for the unstroked 10,0, lines to 10,10 and 0,10, and
  // the line back to 0,0. In row three, SLBZ has a single break although the unstroked segment has
  // two points. In row four the first figure reaches the work geometry as SLLZ before SL is added,
  // while the fill keeps just the move of the unfilled figure.
  const Case cases[] = {
      {Figure(closed, join(seg("10,0", "true"), seg("10,10 0,10", "true"))), "MLLLZ", "none",
       "filled and stroked throughout: fill and stroke share the Data geometry"},
      {Figure(closed, join(seg("10,0", "false"), seg("10,10 0,10", "true"))), "MLLLZ", "SBLLL",
       "only the first segment unstroked: a line back to the start instead of a close"},
      {Figure(closed, join(seg("10,0", "true"), seg("10,10 0,10", "false"))), "MLLLZ", "SLBZ",
       "a later unstroked segment: the stroke side closes"},
      {join(Figure(closed, seg("10,0 10,10", "true")),
            Figure({{"StartPoint", "20,20"}, {"IsFilled", "false"}}, seg("30,20", "true"))),
       "MLLZM", "SLLZSL",
       "an unfilled figure goes to the work geometry only, which starts as a copy"},
      {join(Figure({{"StartPoint", "20,20"}, {"IsFilled", "false"}}, seg("30,20", "true")),
            Figure(closed, seg("10,0 10,10", "true"))),
       "MLLZ", "SLSLLZ", "once made, the work geometry takes every later figure too (the fill's second move "
       "replaces its first)"},
  };
  for (const Case& c : cases) {
    // Each row gets its own host and context, so a work geometry made by one row cannot show up in
    // the next.
    OpenPath path(c.figures);
    ASSERT_EQ(path.ok, 1) << c.why;
    EXPECT_EQ(path.fill, c.fill) << c.why;
    EXPECT_EQ(path.work, c.work) << c.why;
  }
}

// Each row runs a whole page and checks acceptance only, not what is painted. Rows with no
// children put the faulty value on PathGeometry itself; the others put it on a figure or a
// segment.
TEST_F(PaintGeometryTest, GeometryElementFailures) {
  struct Case {
    std::vector<Event> children;
    Attributes geometry;
    int ok;
    const char* why;
  };
  const Attributes start = {{"StartPoint", "0,0"}};
  // Points are consumed in groups of two numbers for a line, four for a quadratic and six for a
  // cubic. So "0,0 10" leaves one number over and five numbers do not make a cubic, and a leftover
  // fails the page instead of being dropped. An empty value is zero complete groups and passes.
  const Case cases[] = {
      {Figure(start, Segment("PolyLineSegment", {{"Points", "0,0 10,0 10,10"}})), {}, 1,
       "three lines"},
      {Figure(start, Segment("PolyLineSegment", {{"Points", "0,0 10"}})), {}, 0,
       "an incomplete last group"},
      {Figure(start, Segment("PolyBezierSegment", {{"Points", "1 2 3 4 5"}})), {}, 0,
       "five numbers for a cubic"},
      {Figure(start, Segment("PolyQuadraticBezierSegment", {{"Points", "1 2 3 x"}})), {}, 0,
       "an unreadable number"},
      {Figure(start, Segment("PolyLineSegment", {{"Points", ""}})), {}, 1,
       "an empty Points value appends nothing"},
      {Figure(start, Segment("PolyLineSegment", {{"Points", "1,1"}, {"Points", "2,2 3,3"}})), {}, 1,
       "a second Points value replaces the first (nothing leaks)"},
      {Figure(start, Segment("ArcSegment", {{"Point", "10,10"}})), {}, 1,
       "an ArcSegment without Size is a degenerate arc"},
      {Figure(start, Segment("ArcSegment", {{"Point", "10,10"}, {"SweepDirection", "clockwise"}})),
       {}, 0, "SweepDirection is case-sensitive"},
      {Figure(start, Segment("ArcSegment", {{"Point", "10"}})), {}, 0, "a Point needs two numbers"},
      {Figure(start, Segment("ArcSegment", {{"Size", "1 2"}, {"RotationAngle", "1.2.3"}})), {}, 0,
       "an unreadable RotationAngle"},
      {Figure({{"StartPoint", "5"}}, {}), {}, 0, "a StartPoint needs two numbers"},
      {Figure({}, Segment("PolyLineSegment", {{"Points", "10,10"}})), {}, 0,
       "a segment before any StartPoint"},
      {{}, {{"FillRule", "nonzero"}}, 0, "FillRule is case-sensitive"},
      {{}, {{"FillRule", "EvenOddity"}}, 1, "FillRule matches by prefix"},
      {{}, {{"Transform", "1,0,0,1,0"}}, 0, "a Transform needs six numbers"},
      {{}, {{"Figures", "M 0,0 L 5"}}, 0, "Figures that do not parse fail at the Path end"},
  };
  for (const Case& c : cases) {
    auto page = RunPage(PathWithGeometry(c.geometry, c.children));
    EXPECT_EQ(page.ok, c.ok) << c.why;
    // Validity is checked just for the rows that should succeed; for a refused page only the
    // result code counts.
    if (c.ok) {
      EXPECT_TRUE(page.valid) << c.why << ": " << page.error;
    }
  }
}

TEST_F(PaintGeometryTest, ClipGeometryElements) {
  // Data is given as text, so the clip is the only geometry built from elements and a wrong result
  // points to the Path.Clip route.
  std::vector<Event> e = {Start("Path", {{"Data", "M 10,10 L 20,10 20,20 10,20 Z"}, {"Fill", "#FF0000"}}),
                          Start("Path.Clip"), Start("PathGeometry")};
  painttest::Append(&e, Figure({{"StartPoint", "0,0"}, {"IsClosed", "true"}},
                               Segment("PolyLineSegment", {{"Points", "15,0 15,15 0,15"}})));
  painttest::Append(&e, {End("PathGeometry"), End("Path.Clip"), End("Path")});
  auto page = RunPage(e);
  ASSERT_EQ(page.ok, 1);
  // The clip covers 0..15 and the square 10..20, which leaves 10..15 on both axes: 6 rows from row
  // 10, columns 10 to 15. Without the clip the line would be RECT 10 11 10 20.
  EXPECT_EQ(Join(page.lines), "COLOR 3 255 0 0\nRECT 10 6 10 15\n");
}

TEST_F(PaintGeometryTest, DataFromAResource) {
  // The dictionary stands ahead of the Path, so the key g is already defined when Data refers to
  // it. The reference yields the resource's Figures text, which is then parsed like Data text
  // written in place.
  std::vector<Event> e = {Start("FixedPage.Resources"), Start("ResourceDictionary"),
                          Start("PathGeometry", {{"x:Key", "g"},
                                                 {"Figures", "M 10,10 L 20,10 20,20 10,20 Z"}}),
                          End("PathGeometry"), End("ResourceDictionary"),
                          End("FixedPage.Resources")};
  painttest::Append(&e, PathElement({{"Data", "{StaticResource g}"}, {"Fill", "#FF0000"}}));
  auto page = RunPage(e);
  ASSERT_EQ(page.ok, 1);
  EXPECT_EQ(Join(page.lines), "COLOR 3 255 0 0\nRECT 10 11 10 20\n");

  // A Figures text that names its own resource never runs out of texts: the
  // element fails instead of looping.
  std::vector<Event> loop = {Start("FixedPage.Resources"), Start("ResourceDictionary"),
                             Start("PathGeometry", {{"x:Key", "g"}, {"Figures", "{StaticResource g}"}}),
                             End("PathGeometry"), End("ResourceDictionary"),
                             End("FixedPage.Resources")};
  painttest::Append(&loop, PathElement({{"Data", "{StaticResource g}"}, {"Fill", "#FF0000"}}));
  EXPECT_EQ(RunPage(loop).ok, 0);
}

// Resources g0 .. g(n-1) whose Figures name the next one, the last holding
// the square; "{StaticResource g0}" then goes through n references.
std::vector<Event> ReferenceChain(int n) {
  std::vector<Event> e = {Start("FixedPage.Resources"), Start("ResourceDictionary")};
  for (int i = 0; i < n; ++i) {
    // With n = 3, g0 names g1, g1 names g2 and g2 holds the square. With n = 1, g0 holds the
    // square itself. Keys are numbered from 0, so every caller starts at g0.
    const std::string figures = i + 1 < n ? "{StaticResource g" + std::to_string(i + 1) + "}"
                                          : "M 10,10 L 20,10 20,20 10,20 Z";
    e.push_back(Start("PathGeometry", {{"x:Key", "g" + std::to_string(i)}, {"Figures", figures}}));
    e.push_back(End("PathGeometry"));
  }
  painttest::Append(&e, {End("ResourceDictionary"), End("FixedPage.Resources")});
  return e;
}

TEST_F(PaintGeometryTest, PendingTextPassesAreBoundedPerElement) {
  // Each reference is a pass, and the square's text one more: a Path's Clip
  // and Data take 16 passes, a Canvas Clip 8.
  struct Case {
    const char* element;
    int references;
    // The text pass counts towards the limit: 15 references and the square make 16 passes, which a
    // Path allows, and 16 references would need 17. For a Canvas 7 and 1 make 8, and 8 references
    // need 9. Each pair of rows therefore sits on both sides of its limit.
    int ok;
  } cases[] = {{"Data", 15, 1}, {"Data", 16, 0}, {"Clip", 15, 1}, {"Clip", 16, 0},
               {"Canvas", 7, 1}, {"Canvas", 8, 0}};
  for (const Case& c : cases) {
    std::vector<Event> e = ReferenceChain(c.references);
    // The copy into a string makes the comparisons below compare characters, not pointers.
    const std::string element = c.element;
    if (element == "Canvas") {
      e.push_back(Start("Canvas", {{"Clip", "{StaticResource g0}"}}));
      // The filled square 0..30 is larger than the clip 10..20 at the end of the chain. What
      // remains is exactly the chain's square, so one expected text serves the Data, Clip and
      // Canvas rows alike.
      painttest::Append(&e, PathElement({{"Data", "M 0,0 L 30,0 30,30 0,30 Z"}, {"Fill", "#FF0000"}}));
      e.push_back(End("Canvas"));
    } else if (element == "Clip") {
      painttest::Append(&e, PathElement({{"Data", "M 0,0 L 30,0 30,30 0,30 Z"},
                                         {"Clip", "{StaticResource g0}"}, {"Fill", "#FF0000"}}));
    } else {
      painttest::Append(&e, PathElement({{"Data", "{StaticResource g0}"}, {"Fill", "#FF0000"}}));
    }
    auto page = RunPage(e);
    EXPECT_EQ(page.ok, c.ok) << c.element << " through " << c.references << " references";
    if (c.ok) {
      EXPECT_EQ(Join(page.lines), "COLOR 3 255 0 0\nRECT 10 11 10 20\n") << c.element;
    }
  }
}

}  // namespace

namespace {

// An unwind while a segment is open frees the segment's Points text.
TEST_F(PaintGeometryTest, UnwindInsideAnOpenSegmentLeaksNothing) {
  // The unknown element Foo makes the page fail while PolyLineSegment is open, and no end events
  // follow, so the Points text is never consumed by the segment's own end.
  std::vector<Event> e = {Start("Path", {{"Fill", "#FF0000"}}), Start("Path.Data"),
                          Start("PathGeometry"), Start("PathFigure", {{"StartPoint", "0,0"}}),
                          Start("PolyLineSegment", {{"Points", "1,1"}}), Start("Foo")};
  painttest::PageResult r = RunPage(e);
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.pages, 0);
}

}  // namespace

namespace {

// The items of a geometry from index `from` on, with their points.
std::string ItemsWithPoints(GeometryObject* g, uint32_t from) {
  // A start index at or past the item count gives an empty string, not "none"; callers that
  // compare two results have to rule out that both are empty.
  if (!g) return "none";
  std::string s;
  uint32_t n = g->Ops->GetPathItemCount(g);
  for (uint32_t i = from; i < n; ++i) {
    PathItem* item = g->Ops->GetPathItemAt(i, g);
    if (!item) return s + "?";
    s += std::string(1, "MLCZSB?"[item->kind < 6 ? item->kind : 6]) + " " +
         std::to_string(item->x) + "," + std::to_string(item->y) + "\n";
  }
  return s;
}

// An arc that reaches the work geometry is drawn with the ArcSegment's own
// IsLargeArc and SweepDirection, on the stroke side as on the fill side.
TEST_F(PaintGeometryTest, ArcFlagsReachTheWorkGeometry) {
  // The arc joins points 40 apart with radius 30. As 40 is less than the diameter 60, a short and
  // a long arc exist on either side, so the four flag combinations describe four different arcs
  // and a lost or swapped flag changes the points.
  const char* sweeps[] = {"Clockwise", "Counterclockwise"};
  const char* large[] = {"true", "false"};
  for (const char* sweep : sweeps) {
    for (const char* is_large : large) {
      // The first figure is unfilled, so the work geometry exists; the second
      // (filled and stroked) sends its arc to both geometries.
      std::vector<Event> figures =
          Figure({{"StartPoint", "100,100"}, {"IsFilled", "false"}},
                 Segment("PolyLineSegment", {{"Points", "110,100"}}));
      painttest::Append(&figures,
                        Figure({{"StartPoint", "10,50"}},
                               Segment("ArcSegment", {{"Point", "50,50"},
                                                      {"Size", "30,30"},
                                                      {"IsLargeArc", is_large},
                                                      {"SweepDirection", sweep}})));
      // Each combination runs in a new host and context, and the context is closed at the end of
      // the pass, before the host goes out of scope.
      testhost::FakeHost host;
      ConversionContext* ctx = host.Open();
      std::vector<Event> e = {Start("FixedPage", {{"xmlns", "http://schemas.microsoft.com/xps/2005/06"},
                                                  {"Width", "200"},
                                                  {"Height", "200"}}),
                              Start("Path", {{"Fill", "#FF0000"}}), Start("Path.Data"),
                              Start("PathGeometry")};
      painttest::Append(&e, figures);
      // The events stop with PathGeometry still open, because both geometries are read from the
      // live Path.
      ASSERT_TRUE(painttest::SetPixelDevice(ctx) && testhost::Feed(ctx, e));
      PathObject* o = CurrentPath(ctx);
      ASSERT_NE(o, nullptr);
      uint32_t selector = o->GeometrySelector;
      o->GeometrySelector = GEOMETRY_OWN;
      GeometryObject* g = o->Operations->GetPathGeometry(o);
      o->GeometrySelector = GEOMETRY_WORK;
      GeometryObject* w = o->Operations->GetPathGeometry(o);
      o->GeometrySelector = selector;
      ASSERT_NE(g, nullptr);
      ASSERT_NE(w, nullptr);
      // The arc follows the move to (10, 50) in g and the stroke start in w.
      std::string fill_arc = ItemsWithPoints(g, 2);
      // The start index is two higher than for g because the work geometry also holds the unfilled
      // figure's stroke start and line. In g that figure leaves only a move, which the next
      // figure's move replaces. A change to the first figure shifts these indices.
      std::string work_arc = ItemsWithPoints(w, 4);
      // Two empty strings would pass the comparison that follows, so the fill side must hold
      // items.
      EXPECT_GT(fill_arc.size(), 0u);
      EXPECT_EQ(work_arc, fill_arc) << sweep << " large " << is_large;
      XPS2SPDLClose(ctx);
    }
  }
}

}  // namespace

namespace {

// A Path with every kind of content, cut off by an unknown element after each
// of its events in turn: the unwind frees whatever the Path held at that
// point (pending texts, Points text, work geometry, dash buffer).
TEST_F(PaintGeometryTest, UnwindAtEveryPointOfAPathLeaksNothing) {
  // The Clip text, the dash array, the unstroked segment and the unfilled figure each make the
  // Path hold something different, and they arrive at different events, so the cuts meet many
  // combinations of held memory.
  std::vector<Event> path = {
      Start("Path", {{"Fill", "#FF0000"},
                     {"Stroke", "#800000FF"},
                     {"Opacity", "0.5"},
                     {"StrokeDashArray", "1 2"},
                     {"Clip", "M 0,0 L 150,0 150,150 0,150 Z"}}),
      Start("Path.RenderTransform"), Start("MatrixTransform", {{"Matrix", "1,0,0,1,5,5"}}),
      End("MatrixTransform"), End("Path.RenderTransform"),
      Start("Path.Data"), Start("PathGeometry", {{"FillRule", "NonZero"}}),
      Start("PathFigure", {{"StartPoint", "10,10"}, {"IsClosed", "true"}}),
      Start("PolyLineSegment", {{"Points", "50,10 50,50"}, {"IsStroked", "false"}}),
      End("PolyLineSegment"),
      Start("ArcSegment", {{"Point", "10,10"}, {"Size", "20,20"}, {"SweepDirection", "Clockwise"}}),
      End("ArcSegment"), End("PathFigure"),
      Start("PathFigure", {{"StartPoint", "60,60"}, {"IsFilled", "false"}}),
      Start("PolyBezierSegment", {{"Points", "70,60 80,70 80,80"}}), End("PolyBezierSegment"),
      Start("PolyQuadraticBezierSegment", {{"Points", "90,90 100,80"}}),
      End("PolyQuadraticBezierSegment"), End("PathFigure"),
      End("PathGeometry"), End("Path.Data"), End("Path")};
  // The uncut list has to succeed first; otherwise a failure in the loop could come from the list
  // itself and not from the added Foo.
  auto whole = RunPage(path);
  ASSERT_EQ(whole.ok, 1);
  ASSERT_TRUE(whole.valid) << whole.error;
  // The cuts run from 1, just after the Path start, to one less than the number of events, just
  // before the Path end. The Path is therefore open in every run when Foo arrives.
  for (size_t cut = 1; cut < path.size(); ++cut) {
    // The ledger is cleared before each run, so the block count and errors checked below belong to
    // this cut alone.
    testhost::ResetLedger();
    std::vector<Event> e(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(cut));
    e.push_back(Start("Foo"));
    auto page = RunPage(e);
    EXPECT_EQ(page.ok, 0) << "cut after event " << cut;
    // These checks are ASSERTs, so the loop stops at the first cut that leaves memory behind, and
    // the message names the event after which it happened.
    ASSERT_EQ(testhost::Ledger().outstanding_blocks, 0u) << "cut after event " << cut;
    ASSERT_TRUE(testhost::Ledger().errors.empty()) << "cut after event " << cut;
  }
}

}  // namespace
