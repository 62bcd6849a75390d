// The scan converter's core against the reference rasterizer: chains built
// from 24.8 figures and swept under both rules stay inside the touched set
// the reference finds and hold all of it except where a steep segment leaves
// a row at an event (the sweep's coverage rule); the single-polygon writers
// equal the reference exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "conversion_test.h"
#include "fake_host.h"
#include "scan/scan_internal.h"
#include "scan_reference.h"
#include "spdl_decode.h"

using testhost::FakeHost;

namespace {

// Both ends of a decoded span are inclusive, hence x <= sp.second: a span {3, 5} in row 7 gives
// (3,7), (4,7) and (5,7). The set drops order and duplicates, so two regions compare equal when
// they cover the same pixels, however their spans are split.
scanref::PixelSet ToSet(const spdl::ShapePixels& px) {
  scanref::PixelSet s;
  for (const auto& row : px.rows)
    for (auto sp : row.second)
      for (int32_t x = sp.first; x <= sp.second; ++x) s.insert({x, row.first});
  return s;
}

// Converts pixel units to 24.8. The cast cuts the fraction towards zero, so 3.3 becomes 844 (from
// 844.8) and 10.01 becomes 2562, while -3.25 is exactly -832. Sweep and reference both start from
// the converted figure, so this rounding can't make them differ.
scanref::Figure Px(std::initializer_list<std::pair<double, double>> pts) {
  scanref::Figure f;
  for (auto p : pts) f.push_back({int64_t(p.first * 256), int64_t(p.second * 256)});
  return f;
}

// Takes ctx from the base class for the converter and writer calls. Tests that must set converter
// fields or look at the writer itself run the same steps by hand instead of calling Sweep.
class SweepTest : public testhost::ConversionTest {
 protected:
  // Sweeps the figures (each closed by repeating its first point) and
  // decodes the region; clip in whole pixels.
  scanref::PixelSet Sweep(const std::vector<scanref::Figure>& figs, bool nonzero,
                          int32_t cx0 = 0, int32_t cy0 = 0, int32_t cx1 = 4000,
                          int32_t cy1 = 4000, uint32_t* max_spans = nullptr) {
    ScanConverter sc;
    // Zeroed before the init call, so direct_output is not switched on here; the region is then
    // read back below with the plain span decoder.
    std::memset(&sc, 0, sizeof sc);
    int32_t clip[4] = {cx0 * 256, cy0 * 256, cx1 * 256, cy1 * 256};
    InitScanConverterClip(&sc, clip, 100000);
    for (const auto& f : figs) {
      std::vector<FixedPoint> pts;
      for (auto p : f) pts.push_back({int32_t(p.x), int32_t(p.y)});
      // Closes the figure: the converter gets n + 1 points for n vertices. A figure passed in must
      // have at least one point, as front() needs one.
      pts.push_back(pts.front());
      // EXPECT and not ASSERT throughout this helper: gtest's fatal assertions return without a
      // value, which a function returning a PixelSet can't do. After a failure the later steps
      // therefore still run.
      EXPECT_EQ(AddFixedFigure(&sc, pts.data(), uint32_t(pts.size()), ctx), 1);
    }
    SpanRegionWriter w;
    EXPECT_EQ(BeginSpanRegionWriter(&w, ctx), 1);
    EXPECT_EQ(SweepEdges(&sc, nonzero ? RULE_NONZERO : RULE_EVENODD, &w, ctx), 1);
    EXPECT_EQ(FinishSpanRegionWriter(&w, ctx), 1);
    spdl::ShapePixels px;
    std::string error;
    spdl::ShapeLimits lim;
    // The clip is also handed to the decoder as column and row limits, so the decoded spans are
    // checked against it as well as compared with the reference by the caller.
    lim.check_columns = lim.check_rows = true;
    lim.x0 = cx0, lim.x1 = cx1, lim.y0 = cy0, lim.y1 = cy1;
    EXPECT_TRUE(spdl::DecodeSpanRegionPixels(w.data, w.size, &px, &error, &lim)) << error;
    if (max_spans) *max_spans = sc.max_spans;
    // The decoder has filled px from w.data by now, so the region's memory can go. Dropping the
    // writer any earlier would leave the decoder reading released data.
    DropSpanRegionWriter(&w, ctx);
    ReleaseScanBuffers(&sc, ctx);
    return ToSet(px);
  }
};

// All figures of a case go into one sweep and meet under the fill rule; they are not swept one by
// one. The text in why is printed when the case fails.
struct ShapeCase {
  const char* why;
  std::vector<scanref::Figure> figs;
};

// Orientation matters in several cases. The hole runs the opposite way round to its outer square,
// so the windings cancel to 0 and it stays empty under NonZero as well as EvenOdd. Its border at
// 10.5 and 19.5 still touches pixels 10 and 19, which leaves 11 to 18 empty in each direction.
std::vector<ShapeCase> Cases() {
  return {
      {"pixel-aligned square: right and bottom border touch pixel 20",
       {Px({{10, 10}, {20, 10}, {20, 20}, {10, 20}})}},
      {"triangle with fractional vertices", {Px({{3.3, 1.7}, {17.9, 6.2}, {8.1, 19.6}})}},
      {"diagonal through pixel corners", {Px({{0, 0}, {8, 8}, {0, 8}})}},
      {"steep sliver", {Px({{5.5, 0.2}, {6.6, 30.1}, {5.6, 0.3}})}},
      {"flat sliver", {Px({{0.5, 5.5}, {30.25, 6.0}, {0.5, 5.6}})}},
      {"horizontal line figure", {Px({{2.5, 4.5}, {9.5, 4.5}, {6.0, 4.5}})}},
      {"single point figure", {Px({{7.5, 7.5}, {7.5, 7.5}})}},
      {"concave comb",
       {Px({{1, 1}, {20, 1}, {20, 12}, {16, 12}, {16, 4}, {12, 4}, {12, 12}, {8, 12}, {8, 4},
            {4, 4}, {4, 12}, {1, 12}})}},
      {"pentagram (self-intersecting)",
       {Px({{20, 2}, {31.8, 38.2}, {1.0, 15.8}, {39.0, 15.8}, {8.2, 38.2}})}},
      {"two overlapping squares, same orientation",
       {Px({{2, 2}, {12, 2}, {12, 12}, {2, 12}}), Px({{7, 7}, {17, 7}, {17, 17}, {7, 17}})}},
      {"two overlapping squares, opposite orientation",
       {Px({{2, 2}, {12, 2}, {12, 12}, {2, 12}}), Px({{7, 7}, {7, 17}, {17, 17}, {17, 7}})}},
      {"square with a hole", {Px({{0, 0}, {30, 0}, {30, 30}, {0, 30}}),
                              Px({{10.5, 10.5}, {10.5, 19.5}, {19.5, 19.5}, {19.5, 10.5}})}},
      {"two separate figures in the same rows",
       {Px({{1, 1}, {5, 1}, {5, 9}}), Px({{9, 1}, {14, 9}, {9, 9}})}},
      {"bow tie", {Px({{0, 0}, {20, 20}, {20, 0}, {0, 20}})}},
      {"negative coordinates", {Px({{-5.5, -3.25}, {6.5, -1.0}, {0.25, 7.75}})}},
  };
}

TEST_F(SweepTest, EqualsReferenceOnTableOfShapes) {
  for (const ShapeCase& c : Cases()) {
    for (bool nonzero : {false, true}) {
      // The window starts at -100 so that the case with negative coordinates is not cut: x = -5.5
      // lies in pixel column -6, which the helper's default clip at 0 would remove.
      auto want = scanref::Rasterize(c.figs, nonzero, -100, -100, 4000, 4000);
      auto got = Sweep(c.figs, nonzero, -100, -100, 4000, 4000);
      // CheckSweep answers with a text that is empty when the sweep is acceptable. It gets the
      // figures too, because a missing pixel is allowed only where a steep segment explains it; a
      // plain set comparison would be too strict here.
      EXPECT_EQ(scanref::CheckSweep(got, want, c.figs), "")
          << c.why << (nonzero ? " (NonZero)" : " (EvenOdd)");
    }
  }
}

TEST_F(SweepTest, EqualsReferenceOnRandomPolygons) {
  // A fixed seed makes a failing trial repeatable with the same standard library. The coordinates
  // run from -2 to 24 pixels against a clip of 0 to 20, so figures can stick out on all four
  // sides.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> coord(-2 * 256, 24 * 256);
  std::uniform_int_distribution<int> count(3, 9);
  for (int trial = 0; trial < 150; ++trial) {
    std::vector<scanref::Figure> figs(1 + trial % 3);
    for (auto& f : figs) {
      int n = count(rng);
      for (int i = 0; i < n; ++i) {
        // Every fourth trial snaps to whole and half pixels to hit borders.
        int x = coord(rng), y = coord(rng);
        // Clearing the low seven bits rounds down to a multiple of 128, which is half a pixel: 300
        // becomes 256 and -300 becomes -384.
        if (trial % 4 == 0) x &= ~127, y &= ~127;
        f.push_back({x, y});
      }
    }
    // Odd trials use NonZero. The snapped trials are multiples of four, so they run under EvenOdd.
    bool nonzero = trial % 2;
    auto want = scanref::Rasterize(figs, nonzero, 0, 0, 20, 20);
    auto got = Sweep(figs, nonzero, 0, 0, 20, 20);
    ASSERT_EQ(scanref::CheckSweep(got, want, figs), "") << "trial " << trial;
  }
}

TEST_F(SweepTest, LongSegmentsSteppedOverManyRowsStayExact) {
  // Segments crossing hundreds of rows are stepped by remainders from row to
  // row; any drift would show against the reference.
  std::vector<std::vector<scanref::Figure>> shapes = {
      {Px({{1.3, 0.7}, {40.9, 1499.2}, {3.1, 1400.6}})},
      {Px({{0.01, 3.3}, {1500.77, 17.9}, {700.5, 40.2}})},
      {Px({{30, 0}, {31, 1200}, {29.5, 1200}}), Px({{0, 600}, {60, 601}, {0, 602}})},
  };
  // The window of 1600 holds the shapes whole, so no long chain is shortened by the clip. In the
  // last shape a flat wedge around row 601 crosses a sliver 1200 rows tall, so the sliver's chains
  // must also stay exact after events in the middle of their run.
  for (const auto& figs : shapes)
    for (bool nonzero : {false, true})
      EXPECT_EQ(scanref::CheckSweep(Sweep(figs, nonzero, 0, 0, 1600, 1600),
                                    scanref::Rasterize(figs, nonzero, 0, 0, 1600, 1600), figs),
                "");
}

TEST_F(SweepTest, BandRowsSteppedInBlocksStayExact) {
  // Band rows are stepped a block of rows at a time, chain by chain, the
  // blocks shorter when many pairs are active: segments, vertical edges and
  // vertices on row borders across block borders, and 600 pairs at once.
  // The parallelograms lean at 45 degrees (no steep edge may lose a pixel)
  // and lie apart, so their reference is the union of their own.
  std::vector<scanref::Figure> leaning;
  for (int i = 0; i < 600; ++i) {
    // The offsets are eighths of a pixel and thus exact in 24.8. The closest neighbours are 0.5
    // apart: for i = 20 the top edge runs from 60.75 to 62.5, and figure 21 starts at 63. The last
    // one ends at 1839.25, well inside the default clip of 4000.
    const double x = 3.0 * i + (i % 7) * 0.125, w = 1.25 + (i % 3) * 0.25;
    leaning.push_back(Px({{x, 0}, {x + w, 0}, {x + w + 20, 20}, {x + w + 40, 40}, {x + 40, 40}}));
  }
  struct Case {
    const char* why;
    std::vector<scanref::Figure> figs;
  };
  const std::vector<Case> cases = {
      {"vertical edges and row-border vertices across block borders",
       {Px({{2, 0}, {2, 40}, {6, 40}, {9.5, 73}, {9.5, 100}, {1.25, 100}})}},
      {"a vertex on every block border",
       {Px({{0.5, 0}, {40, 32}, {3, 64}, {52.5, 96}, {0.75, 128}, {20.25, 64.5}})}},
      {"600 leaning parallelograms side by side", leaning},
  };
  for (const Case& c : cases) {
    for (bool nonzero : {false, true}) {
      scanref::PixelSet want;
      for (const auto& f : c.figs) {
        // Each figure is rasterized alone and the results are joined. This holds only while the
        // figures of a case don't overlap: under EvenOdd a shared area would have to be empty, but
        // the union would fill it.
        auto one = scanref::Rasterize({f}, nonzero, 0, 0, 4000, 4000);
        want.insert(one.begin(), one.end());
      }
      EXPECT_EQ(scanref::CheckSweep(Sweep(c.figs, nonzero), want, c.figs), "")
          << c.why << (nonzero ? " (NonZero)" : " (EvenOdd)");
    }
  }
}

TEST_F(SweepTest, ClipRectangleLimitsRowsAndColumns) {
  // The figure covers the whole clip and its edges pass outside it, so no steep segment can lose a
  // pixel and the result can be compared exactly.
  auto figs = std::vector<scanref::Figure>{Px({{-10, -10}, {50, -5}, {40, 60}, {-20, 50}})};
  auto got = Sweep(figs, false, 5, 7, 30, 33);
  auto want = scanref::Rasterize(figs, false, 5, 7, 30, 33);
  EXPECT_EQ(got, want);
  // The far clip borders count as touched: columns 5 to 30 are 26 and rows 7 to 33 are 27.
  EXPECT_EQ(got.size(), 26u * 27u);
}

// No chains at all, and a figure wholly beyond the clip, are valid input: Sweep still expects each
// step to return 1 and the finished region to decode, only without pixels.
TEST_F(SweepTest, EmptyAndOutsideGiveAnEmptyRegion) {
  EXPECT_TRUE(Sweep({}, false).empty());
  EXPECT_TRUE(Sweep({Px({{100, 100}, {110, 100}, {110, 110}})}, true, 0, 0, 50, 50).empty());
}

TEST_F(SweepTest, ManySpansPerRowAreCounted) {
  // 40 separate slivers crossing one row.
  std::vector<scanref::Figure> figs;
  // Each sliver stays within pixel column 3 * i (from 3i + 0.2 to 3i + 0.7) and the next two
  // columns are empty, so neighbouring spans can't merge and a row crossing them all keeps 40.
  for (int i = 0; i < 40; ++i)
    figs.push_back(Px({{3.0 * i + 0.2, 0.1}, {3.0 * i + 0.7, 0.1}, {3.0 * i + 0.5, 10.9}}));
  uint32_t most = 0;
  auto got = Sweep(figs, false, 0, 0, 200, 20, &most);
  EXPECT_EQ(scanref::CheckSweep(got, scanref::Rasterize(figs, false, 0, 0, 200, 20), figs), "");
  // max_spans is the largest count in a single row, not a total: the slivers reach over rows 0 to
  // 10, which would add up to far more than 40.
  EXPECT_EQ(most, 40u);
}

// All four bounds are inclusive, so Box(2, 4, 9, 4) is one row of eight pixels.
scanref::PixelSet Box(int x0, int y0, int x1, int y1) {
  scanref::PixelSet s;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) s.insert({x, y});
  return s;
}

TEST_F(SweepTest, AxisParallelAndFlatFiguresAreExact) {
  // Vertical and horizontal segments lose nothing: the sweep equals the
  // touched set exactly.
  for (bool nonzero : {false, true}) {
    // Both borders at 20.0 touch pixel 20.
    EXPECT_EQ(Sweep({Px({{10, 10}, {20, 10}, {20, 20}, {10, 20}})}, nonzero), Box(10, 10, 20, 20));
    // A flat figure is one row from its leftmost to its rightmost column.
    EXPECT_EQ(Sweep({Px({{2.5, 4.5}, {9.5, 4.5}, {6.0, 4.5}})}, nonzero), Box(2, 4, 9, 4));
    // A gap of empty rows between two parts, and the rows after it.
    auto two = std::vector<scanref::Figure>{Px({{1, 2}, {6, 2}, {6, 5}, {1, 5}}),
                                            Px({{3, 20.5}, {9.5, 20.5}, {9.5, 25}, {3, 25}})};
    // Borders on whole coordinates touch the pixel that starts there, so the first part ends at
    // column 6 and row 5 and the second at row 25, while 9.5 stays in column 9. Rows 6 to 19 must
    // come out empty.
    scanref::PixelSet want = Box(1, 2, 6, 5);
    for (auto p : Box(3, 20, 9, 25)) want.insert(p);
    EXPECT_EQ(Sweep(two, nonzero), want);
  }
}

TEST_F(SweepTest, SteepSegmentCountsOneColumnInEventRowsAndBothInBandRows) {
  // A steep left edge x = 11.29 - y / 20 crosses column border 11 at y = 5.8
  // and border 10 at y = 25.8; the figure on the right starts at y = 5.5 and
  // ends at y = 8, so row 5 is an event row and row 25 a band row.
  const auto left = Px({{11.29, 0}, {9.29, 40}, {30, 40}, {30, 0}});
  const auto right = Px({{50, 5.5}, {52, 8}, {48, 8}});
  for (bool nonzero : {false, true}) {
    // Without the right figure nothing starts or ends near row 5. In 24.8 the edge begins at 2890
    // and moves 12.8 left per row, so it enters row 5 at 2826 and leaves it at 2813.2, just past
    // the column border at 2816: the row touches columns 11 and 10.
    auto alone = Sweep({left}, nonzero);
    auto both = Sweep({left, right}, nonzero);
    auto want = scanref::Rasterize({left, right}, nonzero, 0, 0, 4000, 4000);
    EXPECT_EQ(scanref::CheckSweep(both, want, {left, right}), "");
    EXPECT_TRUE(alone.count({10, 5})) << "row 5 without the event: both columns";
    EXPECT_FALSE(both.count({10, 5})) << "event row: the entry column only";
    EXPECT_TRUE(both.count({11, 5}));
    EXPECT_TRUE(both.count({9, 25}) && both.count({10, 25})) << "band row: both columns";
    // Nothing else differs.
    scanref::PixelSet rest = both;
    // The box holds every pixel the right figure can touch and none of the left one, whose right
    // border is at 30. With the one pixel lost to the event put back, the left figure must be the
    // same as when swept alone.
    for (auto p : Box(48, 5, 52, 8)) rest.erase(p);
    rest.insert({10, 5});
    EXPECT_EQ(rest, alone);
  }
}

TEST_F(SweepTest, CrossingAndNearlyCoincidentChainsPairCorrectly) {
  // Some points are given directly in 24.8 units, since offsets of 1/256 are the point of the
  // case. The three stacked copies give coincident edges with winding 3, which is odd and not
  // zero, so both rules fill them.
  std::vector<ShapeCase> cases = {
      {"starts 1/256 apart, heading across each other",
       {Px({{10, 2}, {30, 20}, {10, 20}}), {{10 * 256 + 1, 2 * 256}, {4 * 256, 20 * 256},
                                            {24 * 256, 20 * 256}}}},
      {"shared start vertex, fan of slivers",
       {Px({{20, 1}, {5, 30}, {6, 30}}), Px({{20, 1}, {34, 30}, {35, 30}}),
        Px({{20, 1}, {19.5, 30}, {20.5, 30}})}},
      {"identical figures stacked", {Px({{3, 3}, {17, 5}, {9, 19}}), Px({{3, 3}, {17, 5}, {9, 19}}),
                                     Px({{3, 3}, {17, 5}, {9, 19}})}},
      {"flat chains crossing within one unit of y",
       {Px({{0, 10}, {40, 10.01}, {40, 12}}), Px({{0, 10.01}, {40, 10}, {0, 12}})}},
      {"horizontal run crossing other chains",
       {Px({{1, 1}, {30, 12}, {2, 12}, {3, 20}, {0.5, 20}}), Px({{10, 2}, {20, 2}, {15, 25}})}},
  };
  for (const ShapeCase& c : cases)
    for (bool nonzero : {false, true})
      EXPECT_EQ(scanref::CheckSweep(Sweep(c.figs, nonzero), scanref::Rasterize(c.figs, nonzero),
                                    c.figs),
                "")
          << c.why << (nonzero ? " (NonZero)" : " (EvenOdd)");
}

// The squares share the area from 7 to 12. Pixel (9,9) lies strictly inside it with winding 2:
// even, so empty under EvenOdd, but filled under NonZero. Pixels (7,9) and (12,9) lie on borders
// of the two squares and are touched whatever the rule.
TEST_F(SweepTest, OverlapsFollowTheFillRule) {
  auto a = Px({{2, 2}, {12, 2}, {12, 12}, {2, 12}});
  auto same = Px({{7, 7}, {17, 7}, {17, 17}, {7, 17}});
  auto empty_even = Sweep({a, same}, false);
  auto full_nonzero = Sweep({a, same}, true);
  EXPECT_FALSE(empty_even.count({9, 9})) << "EvenOdd: the common area is empty";
  EXPECT_TRUE(full_nonzero.count({9, 9})) << "NonZero, same orientation: filled";
  EXPECT_TRUE(empty_even.count({7, 9}) && empty_even.count({12, 9})) << "its borders stay";
}

TEST_F(SweepTest, ManyPointedStarEndsAndStaysInsideTheTouchedSet) {
  // 150 points, every chain crossing many others: the event search must
  // make progress at each crossing.
  scanref::Figure star;
  const int points = 150;
  for (int i = 0; i < points; ++i) {
    // 67 and 150 share no factor, so k visits each of the 150 points once (0, 67, 134, 51, ...)
    // and the star is one closed figure. With a common factor the walk would repeat a smaller set
    // of points.
    int k = (i * 67) % points;
    double a = 6.283185307179586 * k / points;
    star.push_back({int64_t((60 + 55 * std::cos(a)) * 256), int64_t((60 + 55 * std::sin(a)) * 256)});
  }
  for (bool nonzero : {false, true}) {
    auto want = scanref::Rasterize({star}, nonzero, 0, 0, 130, 130);
    EXPECT_EQ(scanref::CheckSweep(Sweep({star}, nonzero, 0, 0, 130, 130), want, {star}), "");
  }
}

// Rows crossed by dozens of chains at once, in every arrangement the active
// list meets: many crossings a row (dense rows), chains a unit or two apart
// that meet at shallow angles (the event search's near test), short figures
// starting and ending among long ones (records of retired chains reused),
// and rows of more than a hundred spans (sorted before merging).
TEST_F(SweepTest, DenseActiveListsStayInsideTheTouchedSet) {
  std::mt19937 rng(77);
  // Takes whole pixels and returns a 24.8 value, both ends included. The cases below draw from the
  // one generator in turn, so adding a draw or moving a case changes the random figures of the
  // cases after it.
  auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo * 256, hi * 256)(rng); };
  struct Case {
    const char* why;
    std::vector<scanref::Figure> figs;
  };
  std::vector<Case> cases;
  {
    Case c{"30 long quadrilaterals: many crossings in every row", {}};
    for (int f = 0; f < 30; ++f) {
      scanref::Figure q;
      for (int i = 0; i < 4; ++i) q.push_back({coord(0, 70), coord(0, 70)});
      c.figs.push_back(q);
    }
    cases.push_back(c);
  }
  {
    Case c{"fans of segments a few 1/256 apart crossing at shallow angles", {}};
    for (int f = 0; f < 24; ++f) {
      // Start points move 3 units right per figure and end points 5 units left, so neighbouring
      // slivers cross about 3/8 of the way down, at a very shallow angle. The second figure pushed
      // in each round runs from the right side to the left and crosses the first family.
      const int64_t x0 = 10 * 256 + f * 3, x1 = 50 * 256 - f * 5;
      c.figs.push_back({{x0, 2 * 256 + f}, {x1, 68 * 256 - f * 2}, {x1 + 1 + f % 3, 68 * 256 - f * 2}});
      c.figs.push_back({{x1 - 2 * f, 3 * 256}, {x0 + f, 67 * 256 + f}, {x0 + f + 2, 67 * 256 + f}});
    }
    cases.push_back(c);
  }
  {
    Case c{"short triangles starting and ending among long slivers", {}};
    for (int f = 0; f < 6; ++f)
      c.figs.push_back({{coord(0, 70), 0}, {coord(0, 70), 70 * 256}, {coord(0, 70), 70 * 256 + 77}});
    // Each small triangle reaches at most 4 pixels from its first corner, so its chains soon
    // retire while the six figures above stay active from row 0 to just past row 70.
    for (int f = 0; f < 250; ++f) {
      const int64_t x = coord(0, 66), y = coord(0, 66);
      c.figs.push_back({{x, y}, {x + coord(1, 4), y + coord(0, 1)}, {x + coord(0, 2), y + coord(1, 4)}});
    }
    cases.push_back(c);
  }
  {
    Case c{"140 steep teeth crossed by two long diagonals: rows of many spans", {}};
    for (int f = 0; f < 140; ++f) {
      // The teeth stand about half a pixel apart without overlapping: 140 of them fit into some 71
      // columns. A row can therefore have more than a hundred spans only before touching ones are
      // merged. Starts and ends are staggered by a few units each, so the teeth don't all begin or
      // retire at one event.
      const int64_t x = f * 128 + 256 + (f % 5) * 17;
      c.figs.push_back({{x, 2 * 256 + f * 7}, {x + 40, 2 * 256 + f * 7}, {x + 60, 60 * 256 - f * 5}, {x + 10, 60 * 256 - f * 5}});
    }
    c.figs.push_back({{0, 0}, {72 * 256, 64 * 256}, {72 * 256, 64 * 256 + 300}});
    c.figs.push_back({{72 * 256, 1 * 256}, {0, 63 * 256}, {0, 63 * 256 + 200}});
    cases.push_back(c);
  }
  for (const Case& c : cases)
    for (bool nonzero : {false, true}) {
      auto want = scanref::Rasterize(c.figs, nonzero, 0, 0, 75, 75);
      EXPECT_EQ(scanref::CheckSweep(Sweep(c.figs, nonzero, 0, 0, 75, 75), want, c.figs), "")
          << c.why << (nonzero ? " (NonZero)" : " (EvenOdd)");
    }
}

TEST_F(SweepTest, BandRowsAsPolygonBlocksDecodeToTheSameSpans) {
  // Tall figures with few events: with direct output the band rows become
  // blocks of EdgeChainPolygons (8 rows or more, smaller than their spans).
  std::vector<std::vector<scanref::Figure>> shapes = {
      {Px({{10.3, 2.2}, {30.7, 90.1}, {4.4, 70.9}}), Px({{50.5, 10.5}, {80.2, 12.7}, {60.1, 99.6}})},
      {Px({{5.5, 2.5}, {15.25, 90.75}, {25.5, 2.25}, {15.5, 60.5}})},
      {Px({{2, 2}, {12, 2}, {12, 80}, {2, 80}}), Px({{7, 30}, {17, 30}, {17, 95}, {7, 95}})},
  };
  for (const auto& figs : shapes) {
    for (bool nonzero : {false, true}) {
      scanref::PixelSet by_kind[2];
      uint32_t blocks[2] = {0, 0};
      // The same figures are swept twice, first with span output and then with direct output, and
      // both results are kept for comparison.
      for (int direct = 0; direct < 2; ++direct) {
        ScanConverter sc;
        std::memset(&sc, 0, sizeof sc);
        int32_t clip[4] = {0, 0, 200 * 256, 200 * 256};
        InitScanConverterClip(&sc, clip, 100000);
        for (const auto& f : figs) {
          std::vector<FixedPoint> pts;
          for (auto p : f) pts.push_back({int32_t(p.x), int32_t(p.y)});
          pts.push_back(pts.front());
          ASSERT_EQ(AddFixedFigure(&sc, pts.data(), uint32_t(pts.size()), ctx), 1);
        }
        // Must be set before SweepEdges, which chooses the form of the output; adding the figures
        // is the same for both runs.
        sc.direct_output = uint32_t(direct);
        SpanRegionWriter w;
        ASSERT_EQ(BeginSpanRegionWriter(&w, ctx), 1);
        ASSERT_EQ(SweepEdges(&sc, nonzero ? RULE_NONZERO : RULE_EVENODD, &w, ctx), 1);
        ASSERT_EQ(FinishSpanRegionWriter(&w, ctx), 1);
        blocks[direct] = w.polygon_blocks;
        spdl::ShapePixels px;
        std::string error;
        spdl::ShapeLimits lim;
        lim.check_columns = lim.check_rows = true;
        lim.x0 = lim.y0 = 0, lim.x1 = lim.y1 = 200;
        // A region with polygon blocks is read as a whole record, one without them as bare spans.
        // The record's size is w.size + 8 because it counts a header of 8 bytes that w.data
        // doesn't contain.
        if (w.polygon_blocks) {
          // Framing, block rows summing to the header and zeroed walk states
          // are checked by the decoder.
          spdl::Record r90{90, w.size + 8, w.data, 0};
          EXPECT_TRUE(spdl::DecodeShapePixels(r90, &px, &error, &lim)) << error;
        } else {
          EXPECT_TRUE(spdl::DecodeSpanRegionPixels(w.data, w.size, &px, &error, &lim)) << error;
        }
        by_kind[direct] = ToSet(px);
        DropSpanRegionWriter(&w, ctx);
        ReleaseScanBuffers(&sc, ctx);
      }
      EXPECT_EQ(blocks[0], 0u);
      // Without this check the comparison below would prove nothing if direct output fell back to
      // spans: both runs would then take the same path.
      EXPECT_GT(blocks[1], 0u);
      EXPECT_EQ(by_kind[1], by_kind[0]);
      EXPECT_EQ(scanref::CheckSweep(by_kind[1], scanref::Rasterize(figs, nonzero, 0, 0, 200, 200),
                                    figs),
                "");
    }
  }
}

// ---------------------------------------------------------------------------
// Single y-monotone polygon writers.

std::vector<FixedPoint> FromTop(const scanref::Figure& f) {
  size_t top = 0;
  for (size_t i = 0; i < f.size(); ++i)
    if (f[i].y < f[top].y) top = i;
  std::vector<FixedPoint> v;
  for (size_t i = 0; i <= f.size(); ++i) {
    auto p = f[(top + i) % f.size()];
    v.push_back({int32_t(p.x), int32_t(p.y)});
  }
  return v;
}

TEST_F(SweepTest, ConvexPolygonRowsAndChainsEqualReference) {
  std::vector<scanref::Figure> shapes = {
      Px({{3.3, 1.7}, {17.9, 6.2}, {8.1, 19.6}}),
      Px({{10, 10}, {20, 10}, {20, 20}, {10, 20}}),
      Px({{5, 0.5}, {9.75, 3}, {11, 14.2}, {6, 22.9}, {1.5, 12}}),
      Px({{0, 0}, {8, 8}, {0, 8}}),
      Px({{4.5, 2.5}, {4.6, 2.5}, {4.6, 2.6}}),
  };
  for (const auto& f : shapes) {
    auto want = scanref::Rasterize({f}, false);
    auto v = FromTop(f);
    // The 8 extra bytes in front are for the record header, so the writer gets the buffer from
    // offset 8 and a capacity smaller by 8.
    std::vector<uint8_t> rows(MeasureConvexPolygonRows(v.data(), uint32_t(v.size())) + 8);
    uint64_t n = ConvexPolygonToRows(v.data(), uint32_t(v.size()), rows.data() + 8,
                                     rows.size() - 8, -32768, 32767);
    ASSERT_GT(n, 0u);
    // The size comes from n, what the writer really produced, and not from the measured size. For
    // the chains further down the two must be equal.
    uint32_t head[2] = {30, uint32_t(n + 8)};
    std::memcpy(rows.data(), head, 8);
    spdl::Record r{30, uint32_t(n + 8), rows.data() + 8, 0};
    spdl::ShapePixels px;
    std::string error;
    ASSERT_TRUE(spdl::DecodeShapePixels(r, &px, &error)) << error;
    EXPECT_EQ(ToSet(px), want);

    std::vector<uint8_t> poly(MeasureConvexPolygonChains(v.data(), uint32_t(v.size())));
    uint64_t m = ConvexPolygonToChains(v.data(), uint32_t(v.size()), poly.data(), poly.size());
    ASSERT_EQ(m, poly.size());
    spdl::Record r90{90, uint32_t(m + 8), poly.data(), 0};
    spdl::ShapePixels px90;
    ASSERT_TRUE(spdl::DecodeShapePixels(r90, &px90, &error)) << error;
    EXPECT_EQ(ToSet(px90), want);
  }
}

TEST_F(SweepTest, RectangleTestAcceptsBoxesAndRejectsConcaveFigures) {
  struct Case {
    scanref::Figure f;
    int want;
    const char* why;
  } cases[] = {
      {Px({{10, 10}, {20, 10}, {20, 20}, {10, 20}}), 0, "pixel box"},
      {Px({{10.2, 10.7}, {20.9, 10.1}, {20.5, 20.3}, {10.1, 20.99}}), 0, "corners in border pixels"},
      {Px({{10, 10}, {20, 10}, {20, 20}, {15, 20}, {15.5, 15}, {14.5, 15}, {14, 20}, {10, 20}}), 2,
       "vertex strictly inside"},
      {Px({{10, 10}, {20, 10}, {20.5, 20.5}, {10.5, 10.9}, {10.2, 20.2}}), 2,
       "concave: a diagonal crosses rows away from the side columns"},
      {Px({{10, 10}, {20, 10}, {15, 20}}), 2, "triangle"},
  };
  for (const Case& c : cases) {
    ScanConverter sc;
    std::memset(&sc, 0, sizeof sc);
    int32_t clip[4] = {0, 0, 100 * 256, 100 * 256};
    InitScanConverterClip(&sc, clip, 100000);
    auto v = std::vector<FixedPoint>();
    for (auto p : c.f) v.push_back({int32_t(p.x), int32_t(p.y)});
    v.push_back(v.front());
    ASSERT_EQ(AddFixedFigure(&sc, v.data(), uint32_t(v.size()), ctx), 1);
    EXPECT_EQ(TestRectangleFigure(&sc), c.want) << c.why;
    if (TestRectangleFigure(&sc) == 0) {
      // A rectangle answer must mean the fill is exactly the pixel box.
      auto want = scanref::Rasterize({c.f}, false);
      // Comparing counts is enough: a figure can't touch pixels outside its bounding box, so an
      // equal count means the same set. For both accepted cases the box is columns and rows 10 to
      // 20, 11 * 11 = 121 pixels.
      EXPECT_EQ(want.size(), size_t(((sc.max_x >> 8) - (sc.min_x >> 8) + 1) *
                                    ((sc.max_y >> 8) - (sc.min_y >> 8) + 1)))
          << c.why;
    }
    ReleaseScanBuffers(&sc, ctx);
  }
}

}  // namespace
