// Gradient brushes and masks through the exports: the records of fills,
// strokes and masks (RGB and gray, the three spread methods, both
// interpolation modes, translucent stops), one-colour gradients, a placed
// linear tile against the axis parameter of every device pixel, balanced
// groups, and an allocation-failure sweep over a page with both gradients
// and both masks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brush/brush.h"
#include "brush/raster.h"
#include "fake_host.h"
#include "paint_support.h"
#include "spdl_decode.h"

namespace {

using painttest::Append;
using painttest::Attributes;
using painttest::End;
using painttest::Event;
using painttest::RunPage;
using painttest::Start;

struct Stop {
  const char* color;
  const char* offset;
};

std::vector<Event> Gradient(const std::string& property, bool radial, Attributes attributes,
                            const std::vector<Stop>& stops) {
  const std::string kind = radial ? "RadialGradientBrush" : "LinearGradientBrush";
  attributes.push_back({"MappingMode", "Absolute"});
  std::vector<Event> ev = {Start(property), Start(kind, attributes),
                           Start(kind + ".GradientStops")};
  for (const Stop& s : stops) {
    ev.push_back(Start("GradientStop", {{"Color", s.color}, {"Offset", s.offset}}));
    ev.push_back(End("GradientStop"));
  }
  ev.push_back(End(kind + ".GradientStops"));
  ev.push_back(End(kind));
  ev.push_back(End(property));
  return ev;
}

const std::vector<Stop> kBlackWhite = {{"#FF000000", "0"}, {"#FFFFFFFF", "1"}};
const Attributes kAxis = {{"StartPoint", "20,0"}, {"EndPoint", "180,0"}};
const Attributes kCircle = {{"Center", "100,100"}, {"GradientOrigin", "90,95"},
                            {"RadiusX", "60"},     {"RadiusY", "60"}};

std::vector<Event> PathWith(Attributes path, const std::vector<Event>& inside) {
  path.insert(path.begin(), {"Data", "M 10,10 L 190,10 190,190 10,190 Z"});
  std::vector<Event> ev = {Start("Path", path)};
  Append(&ev, inside);
  ev.push_back(End("Path"));
  return ev;
}

// Lines of the records without the shapes' detail.
std::string Lines(const painttest::PageResult& r) {
  return painttest::Join(painttest::CollapseShapeRuns(r.lines));
}

struct RecordCase {
  std::vector<Event> content;
  uint32_t color_mode;
  std::string want;
  const char* why;
};

TEST(GradientPaint, RecordsOfFillsStrokesAndMasks) {
  const std::vector<Stop> translucent = {{"#80FF0000", "0"}, {"#FF0000FF", "1"}};
  const std::vector<RecordCase> cases = {
      {PathWith({}, Gradient("Path.Fill", false, kAxis, kBlackWhite)), 0,
       "COLOR 103 0 0 0 255\nTILE_BRUSH\nRECT 10 181 10 190\n", "linear fill, RGB"},
      {PathWith({}, Gradient("Path.Fill", false, kAxis, kBlackWhite)), 1,
       "COLOR 103 0 0 0 255\nTILE_BRUSH\nRECT 10 181 10 190\n", "linear fill, gray"},
      {PathWith({}, Gradient("Path.Fill", false, kAxis, translucent)), 0,
       "COLOR 103 0 0 0 255\nTILE_BRUSH_ALPHA\nRECT 10 181 10 190\n", "translucent stops"},
      {PathWith({}, Gradient("Path.Fill", true, kCircle, kBlackWhite)), 0,
       "COLOR 103 0 0 0 255\nIMAGE_BRUSH\nRECT 10 181 10 190\n", "radial fill"},
      {PathWith({{"Opacity", "0.5"}}, Gradient("Path.Fill", true, kCircle, translucent)), 1,
       "COLOR 103 0 0 0 127\nIMAGE_BRUSH_ALPHA\nRECT 10 181 10 190\n",
       "radial fill, gray, translucent, element opacity"},
      {PathWith({{"StrokeThickness", "4"}}, Gradient("Path.Stroke", false, kAxis, translucent)),
       0, "REPLACE_GROUP\nCOLOR 103 0 0 0 255\nTILE_BRUSH_ALPHA\nSHAPES\nEND 255\n",
       "translucent gradient stroke in its replace group"},
      {PathWith({{"Fill", "#FF0000"}},
                Gradient("Path.OpacityMask", false, kAxis, {{"#00000000", "0"}, {"#FF000000", "1"}})),
       0, "GROUP\nCOLOR 3 255 0 0\nRECT 10 181 10 190\nEND_GROUP_TILE_MASK\n", "linear mask"},
      {PathWith({{"Fill", "#FF0000"}},
                Gradient("Path.OpacityMask", true, kCircle, {{"#00000000", "0"}, {"#FF000000", "1"}})),
       0, "GROUP\nCOLOR 3 255 0 0\nRECT 10 181 10 190\nEND_GROUP_IMAGE_MASK\n", "radial mask"},
      {PathWith({{"Fill", "#FF0000"}},
                Gradient("Path.OpacityMask", false, kAxis, {{"#80000000", "0"}, {"#80FFFFFF", "1"}})),
       0, "GROUP\nCOLOR 3 255 0 0\nRECT 10 181 10 190\nEND 128\n", "one alpha: one end record"},
      {PathWith({{"Fill", "#FF0000"}},
                Gradient("Path.OpacityMask", false,
                         {{"StartPoint", "20,0"}, {"EndPoint", "180,0"}, {"Opacity", "0.5"}},
                         kBlackWhite)),
       0, "GROUP\nCOLOR 3 255 0 0\nRECT 10 181 10 190\nEND 127\n",
       "a mask of Opacity 0.5 with opaque stops is kept"},
  };
  for (const RecordCase& c : cases) {
    painttest::PageResult r = RunPage(c.content, c.color_mode);
    ASSERT_TRUE(r.ok) << c.why;
    EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
    EXPECT_EQ(Lines(r), c.want) << c.why;
  }
}

TEST(GradientPaint, OneColourGradients) {
  struct Case {
    std::vector<Event> content;
    std::string want;
    const char* why;
  };
  const std::vector<Case> cases = {
      {PathWith({}, Gradient("Path.Fill", false, kAxis, {{"#FF102030", "0.3"}})),
       "COLOR 103 16 32 48 255\nRECT 10 181 10 190\n", "one stop"},
      {PathWith({}, Gradient("Path.Fill", false, {{"StartPoint", "5,5"}, {"EndPoint", "5,5"}},
                             {{"#FF000000", "0"}, {"#FF204060", "1"}})),
       "COLOR 3 32 64 96\nRECT 10 181 10 190\n", "StartPoint = EndPoint: the stop for 1"},
      {PathWith({}, Gradient("Path.Fill", false, {{"StartPoint", "300,0"}, {"EndPoint", "400,0"}},
                             {{"#FF112233", "0"}, {"#FF204060", "1"}})),
       "COLOR 3 17 34 51\nRECT 10 181 10 190\n", "Pad, the box wholly before the start"},
      {PathWith({}, Gradient("Path.Fill", true,
                             {{"Center", "100,100"}, {"GradientOrigin", "100,100"},
                              {"RadiusX", "0"}, {"RadiusY", "50"}},
                             {{"#FF000000", "0"}, {"#FF204060", "1"}})),
       "COLOR 103 0 0 0 255\nCOLOR 3 32 64 96\nRECT 10 181 10 190\n",
       "a collapsed ellipse: the stop for 1"},
      {PathWith({{"Fill", "#FF0000"}},
                Gradient("Path.OpacityMask", true,
                         {{"Center", "100,100"}, {"GradientOrigin", "100,100"}, {"RadiusX", "0"},
                          {"RadiusY", "50"}},
                         {{"#00000000", "0"}, {"#40000000", "1"}})),
       "GROUP\nCOLOR 3 255 0 0\nRECT 10 181 10 190\nEND 64\n",
       "a collapsed mask ellipse: the alpha for 1"},
  };
  for (const Case& c : cases) {
    painttest::PageResult r = RunPage(c.content);
    ASSERT_TRUE(r.ok) << c.why;
    EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
    EXPECT_EQ(Lines(r), c.want) << c.why;
  }
}

// A ramp tile that the raster placement declines to record (its skewed
// period resamples into more cells than the placement takes): the mask must
// still close its group, and the fill must not leave the alpha-only colour
// current for its shapes, which would paint them black.
TEST(GradientPaint, ARampTileThatRecordsNothing) {
  const Attributes skewed = {{"StartPoint", "320,0"},
                             {"EndPoint", "0,16"},
                             {"SpreadMethod", "Repeat"},
                             {"Transform", "300,200,200,200,0,0"}};
  const std::vector<Stop> alphas = {{"#00000000", "0"}, {"#FF000000", "1"}};
  struct Case {
    std::vector<Event> content;
    uint32_t color_mode;
    std::string want;
    const char* why;
  };
  const std::vector<Case> cases = {
      {PathWith({{"Fill", "#FF0000"}}, Gradient("Path.OpacityMask", false, skewed, alphas)), 0,
       "GROUP\nCOLOR 3 255 0 0\nRECT 10 181 10 190\nEND 0\n", "mask: the group closes, covering nothing"},
      {PathWith({{"Fill", "#FF0000"}}, Gradient("Path.OpacityMask", false, skewed, alphas)), 1,
       "GROUP\nCOLOR 1 76\nRECT 10 181 10 190\nEND 0\n", "mask on a gray device"},
      {PathWith({}, Gradient("Path.Fill", false, skewed, alphas)), 0,
       "COLOR 103 0 0 0 255\nCOLOR 103 0 0 0 0\nRECT 10 181 10 190\n",
       "fill: the shapes paint nothing"},
  };
  for (const Case& c : cases) {
    painttest::PageResult r = RunPage(c.content, c.color_mode);
    ASSERT_TRUE(r.ok) << c.why;
    EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
    EXPECT_EQ(Lines(r), c.want) << c.why;
  }
}

// Every device pixel of the placed tile, through its repeat counts, shows
// the colour that its axis parameter gives, within one level and two pixels;
// for every spread method (sRGB) and, for ScRGB, a rising first segment.
TEST(GradientPaint, TilePixelsFollowTheAxis) {
  const std::vector<Stop> stops = {{"#FF000000", "0"}, {"#FFC0C0C0", "0.6"}, {"#FF404040", "1"}};
  auto colour_at = [](double t, bool linear_light) {
    auto lerp = [](double a, double b, double f) { return a + (b - a) * f; };
    if (linear_light) return -1.0;  // checked for monotony only
    if (t <= 0) return 0.0;
    if (t >= 1) return 64.0;
    if (t < 0.6) return lerp(0, 192, t / 0.6);
    return lerp(192, 64, (t - 0.6) / 0.4);
  };
  const char* spreads[] = {"Pad", "Reflect", "Repeat"};
  for (const char* spread : spreads) {
    for (bool scrgb : {false, true}) {
      Attributes a = kAxis;
      a.push_back({"SpreadMethod", spread});
      if (scrgb) a.push_back({"ColorInterpolationMode", "ScRgbLinearInterpolation"});
      painttest::PageResult r = RunPage(PathWith({}, Gradient("Path.Fill", false, a, stops)), 1);
      ASSERT_TRUE(r.ok && r.valid) << spread << r.error;
      const spdl::Record* tile = nullptr;
      for (const spdl::Record& rec : r.records) {
        if (rec.opcode == 12) tile = &rec;
      }
      ASSERT_NE(tile, nullptr) << spread;
      spdl::BrushPayload p;
      std::string error;
      ASSERT_TRUE(spdl::DecodeBrushPayload(*tile, &p, &error)) << error;
      ASSERT_EQ(p.planes, 1u);
      // Device column -> stored column through the counts.
      std::vector<int> column_of;
      for (uint32_t c = 0; c < p.columns; ++c) {
        for (uint16_t k = 0; k < p.column_counts[c]; ++k) column_of.push_back(static_cast<int>(c));
      }
      int checked = 0;
      int previous = -1;
      for (size_t i = 0; i < column_of.size(); ++i) {
        const int x = p.x + static_cast<int>(i);
        if (x < 10 || x >= 190) continue;
        const double t = (x + 0.5 - 20.0) / 160.0;
        const uint8_t got = p.Sample(0, static_cast<uint32_t>(column_of[i]), 0);
        if (scrgb) {
          if (t > 0.02 && t < 0.58 && previous >= 0) {
            EXPECT_GE(got, previous) << x;
          }
          previous = got;
          continue;
        }
        double tt = t;
        if (std::string(spread) == "Repeat") tt = t - std::floor(t);
        if (std::string(spread) == "Reflect") {
          const double m = std::fmod(std::fabs(t), 2.0);
          tt = m <= 1 ? m : 2 - m;
        }
        double best = 1e9;
        // Two device pixels either way: the ramp has about three entries a
        // pixel, and the placement keeps one of each run (nearest sample).
        for (int dj = -2; dj <= 2; ++dj) {
          best = std::min(best, std::fabs(got - colour_at(tt + dj / 160.0, false)));
        }
        EXPECT_LT(best, 1.5) << spread << " x " << x << " t " << t;
        ++checked;
      }
      if (!scrgb) {
        EXPECT_GT(checked, 150) << spread;
      }
    }
  }
}

// Both gradients as fill, stroke and mask on one page, every allocation
// failed in turn: the export fails or the page is whole, nothing leaks and
// every group that begins ends.
// A flat ellipse (RadiusY a hundredth of RadiusX) stretches circle space so
// that its ring raster has tens of thousands of rows behind a 200-pixel box:
// upright and rotated, with planes that are zero everywhere, zero somewhere
// and nowhere, the placement paints and decodes the rows its cells read,
// not the raster, and samples only the pixels under the cells.
TEST(GradientPaint, FlatEllipsesPaintTheRowsTheCellsRead) {
  struct Case {
    const char* transform;
    std::vector<Stop> stops;
    const char* record;
    uint64_t max_rows, max_pixels;
    const char* why;
  };
  // Upright, a device row of cells reads one raster row; turned, nearly
  // every cell reads a row of its own, and of it only the columns between
  // its first and last cell are painted (whole rows: some 55 million).
  const Case cases[] = {
      {"1,0,0,1,0,0", {{"#FF000000", "0"}, {"#FFFF0000", "1"}}, "IMAGE_BRUSH", 2'000, 1'000'000,
       "upright"},
      {"0.96,0.28,-0.28,0.96,30,-20", {{"#FF000000", "0"}, {"#FFFF0000", "1"}}, "IMAGE_BRUSH",
       100'000, 8'000'000, "rotated, planes zero somewhere and everywhere"},
      {"0.8,-0.6,0.9,0.5,0,40", {{"#80FFFF40", "0"}, {"#FF2040FF", "0.4"}}, "IMAGE_BRUSH_ALPHA",
       100'000, 8'000'000, "skewed, translucent, no plane ever zero"},
  };
  for (const Case& c : cases) {
    const Attributes ellipse = {{"Center", "100,100"}, {"GradientOrigin", "60,40"},
                                {"RadiusX", "290"},   {"RadiusY", "1.125"},
                                {"SpreadMethod", "Reflect"}, {"Transform", c.transform}};
    const uint64_t rows = RadialRowsPainted(), pixels = RasterPixelsRead();
    const uint64_t ring_pixels = RadialPixelsPainted();
    const painttest::PageResult r =
        RunPage(PathWith({}, Gradient("Path.Fill", true, ellipse, c.stops)));
    const uint64_t painted = RadialRowsPainted() - rows, read = RasterPixelsRead() - pixels;
    const uint64_t filled = RadialPixelsPainted() - ring_pixels;
    ASSERT_TRUE(r.ok) << c.why;
    EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
    EXPECT_NE(Lines(r).find(c.record), std::string::npos) << c.why << "\n" << Lines(r);
    // The raster has some 50,000 rows of 900 pixels (45 million decoded
    // when it was copied whole); the grid has some 180,000 cells.
    EXPECT_LT(read, 200'000u) << c.why;
    EXPECT_LT(painted, c.max_rows) << c.why;
    EXPECT_LT(filled, c.max_pixels) << c.why;
  }
}

// A plane that some ring colours hold but no painted sample may show is
// looked for in every other row of the raster: in one run of the ring loop
// whatever the raster's size, and not in the rows the cells read whole.
// Turned a little and squeezed, a circle far larger than the box gives a
// raster of 508 rows of 31,876 columns, all read whole (painted again in
// 4 MiB blocks, one run each, it took 14 runs), or of 29,560 rows of 1,004
// columns, 19,153 of them read in windows of a few columns (24 runs in
// blocks). Green is the last stop's only (the colour outside the circle,
// shown nowhere: its flag stays clear) or the first stop's, a disc some ten
// pixels across at the raster's centre that no cell reads (flagged).
TEST(GradientPaint, PlanesNoSampleShowsCostOneRingRun) {
  struct Case {
    const char* transform;
    bool disc;
    uint64_t max_rows;
    const char* why;
  };
  const char* wide = "0.0213703,0.00376817,-0.238419,1.35214,100,100";
  const char* dense = "0.679517,0.119817,-0.00406337,0.0230445,100,100";
  const Case cases[] = {
      {wide, false, 508, "wide rows, read whole"},
      {dense, false, 19'153 + 29'560, "dense rows, read in windows"},
      {dense, true, 19'153 + 29'560, "dense rows, a green disc no cell reads"},
  };
  for (const Case& c : cases) {
    const Attributes circle = {{"Center", "0,0"},        {"GradientOrigin", "0,0"},
                               {"RadiusX", "170000"},    {"RadiusY", "170000"},
                               {"Transform", c.transform}};
    const std::vector<Stop> stops =
        c.disc ? std::vector<Stop>{{"#FF00FF00", "0"}, {"#FF000000", "0.00001"}, {"#FF000000", "1"}}
               : std::vector<Stop>{{"#FF000000", "0"}, {"#FF000100", "1"}};
    const uint64_t runs = RadialRingRuns(), rows = RadialRowsPainted();
    const painttest::PageResult r = RunPage(PathWith({}, Gradient("Path.Fill", true, circle, stops)));
    ASSERT_TRUE(r.ok) << c.why;
    EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
    // One run to find the colours, one for the cells' rows, one at most for
    // the plane.
    EXPECT_LE(RadialRingRuns() - runs, 3u) << c.why;
    EXPECT_LE(RadialRowsPainted() - rows, c.max_rows) << c.why;
    std::vector<spdl::BrushPayload> brushes;
    for (const spdl::Record& rec : r.records) {
      spdl::BrushPayload b;
      std::string error;
      if (rec.opcode == 11 && spdl::DecodeBrushPayload(rec, &b, &error)) brushes.push_back(b);
    }
    ASSERT_EQ(brushes.size(), 1u) << c.why << "\n" << Lines(r);
    ASSERT_EQ(brushes[0].planes, 3u) << c.why;
    EXPECT_EQ((brushes[0].plane_index[0] & 0x80) != 0, false) << c.why;
    EXPECT_EQ((brushes[0].plane_index[1] & 0x80) != 0, c.disc) << c.why;
  }
}

// A raster whose plane bits exceed one run's work memory is searched in two
// runs; a plane found in the first keeps its place in the second. Here the
// green disc no cell reads straddles the runs' boundary (rows 17,451..17,459
// of 29,560 rows of 2,508 columns, the first run 17,458 rows): found in the
// first run, its bits in the second must not be taken for the next plane's
// (blue, like red only in the colour outside the circle, shown nowhere).
TEST(GradientPaint, PlaneFoundInOneRunKeepsItsBitsInTheNext) {
  const Attributes circle = {{"Center", "0,875"},
                             {"GradientOrigin", "0,875"},
                             {"RadiusX", "170000"},
                             {"RadiusY", "170000"},
                             {"Transform", "0.271807,0.0479268,-0.00406337,0.0230445,100,100"}};
  const std::vector<Stop> stops = {{"#FF00FF00", "0"}, {"#FF000000", "0.00001"}, {"#FF010001", "1"}};
  const uint64_t runs = RadialRingRuns();
  const painttest::PageResult r = RunPage(PathWith({}, Gradient("Path.Fill", true, circle, stops)));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.valid) << r.error;
  // The colours, the cells' rows, then two runs for the planes.
  EXPECT_EQ(RadialRingRuns() - runs, 4u);
  std::vector<spdl::BrushPayload> brushes;
  for (const spdl::Record& rec : r.records) {
    spdl::BrushPayload b;
    std::string error;
    if (rec.opcode == 11 && spdl::DecodeBrushPayload(rec, &b, &error)) brushes.push_back(b);
  }
  ASSERT_EQ(brushes.size(), 1u) << Lines(r);
  ASSERT_EQ(brushes[0].planes, 3u);
  EXPECT_EQ(brushes[0].plane_index[0] & 0x80, 0);
  EXPECT_NE(brushes[0].plane_index[1] & 0x80, 0);
  EXPECT_EQ(brushes[0].plane_index[2] & 0x80, 0);
}

TEST(GradientPaint, AllocationFailureSweep) {
  const std::vector<Stop> translucent = {{"#80FF0000", "0"}, {"#FF0000FF", "1"}};
  std::vector<Event> content;
  Append(&content, PathWith({{"StrokeThickness", "3"}},
                            [&] {
                              std::vector<Event> e =
                                  Gradient("Path.OpacityMask", true, kCircle, translucent);
                              Append(&e, Gradient("Path.Fill", false, kAxis, translucent));
                              Append(&e, Gradient("Path.Stroke", true, kCircle, translucent));
                              return e;
                            }()));
  Append(&content, PathWith({}, [&] {
    std::vector<Event> e = Gradient("Path.OpacityMask", false, kAxis, translucent);
    Append(&e, Gradient("Path.Fill", true, kCircle, kBlackWhite));
    return e;
  }()));
  testhost::ResetLedger();
  painttest::PageResult whole = RunPage(content);
  ASSERT_TRUE(whole.ok && whole.valid) << whole.error;
  const uint64_t attempts = testhost::Ledger().attempts;
  ASSERT_GT(attempts, 10u);
  for (uint64_t nth = 1; nth <= attempts; ++nth) {
    testhost::ResetLedger();
    testhost::FailAttempt(nth);
    painttest::PageResult r = RunPage(content);
    testhost::FailAttempt(0);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << "attempt " << nth;
    EXPECT_TRUE(testhost::Ledger().errors.empty()) << "attempt " << nth;
    if (r.ok) {
      EXPECT_TRUE(r.valid) << "attempt " << nth << ": " << r.error << "\n" << painttest::Join(r.lines);
      int depth = 0;
      for (const spdl::Record& rec : r.records) {
        if (rec.opcode == 108 || rec.opcode == 109) ++depth;
        if (rec.opcode >= 110 && rec.opcode <= 112) --depth;
      }
      EXPECT_EQ(depth, 0) << "attempt " << nth;
    }
  }
}

// Turned flat ellipses behind tiny clips, where the placement paints only
// the few columns its cells read of each row and asks the ring source about
// the plane the painted samples do not show (green, non-zero only towards
// the last stop): every allocation failed in turn, the export fails or the page
// is whole, and nothing leaks.
TEST(GradientPaint, WindowedRowsAllocationFailureSweep) {
  struct Case {
    Attributes path, ellipse;
    const char* why;
  };
  const std::vector<Case> cases = {
      {{{"Clip", "M 27,177 L 28,177 28,177.5 27,177.5 Z"},
        {"RenderTransform", "-0.25,2.75,-1,-0.1,196,30"}},
       {{"Center", "20,112"}, {"GradientOrigin", "20,112"}, {"RadiusX", "320"}, {"RadiusY", "2.5"},
        {"SpreadMethod", "Reflect"}, {"Transform", "-1.7,-0.8,-1.4,0.3,34,-60"}},
       "a few rows painted"},
      {{{"Clip", "M 27.07882,176.8264 L 27.94922,176.8264 27.94922,177.2415 27.07882,177.2415 Z"},
        {"RenderTransform", "-0.2441242,2.761274,-0.9961146,-0.08806647,196.0133,30.09744"}},
       {{"Center", "19.83791,111.7885"}, {"GradientOrigin", "19.83791,111.7885"},
        {"RadiusX", "320.2164"}, {"RadiusY", "2.549904"}, {"SpreadMethod", "Reflect"},
        {"Transform", "-1.682866,-0.8212937,-1.360329,0.333383,33.88593,-59.46788"}},
       "no cell reads the raster: no row painted"},
  };
  const std::vector<Stop> stops = {{"#FF000000", "0"}, {"#FF000100", "1"}};
  for (const Case& c : cases) {
    const std::vector<Event> content =
        PathWith(c.path, Gradient("Path.Fill", true, c.ellipse, stops));
    testhost::ResetLedger();
    const painttest::PageResult whole = RunPage(content);
    ASSERT_TRUE(whole.ok && whole.valid) << c.why << ": " << whole.error;
    const uint64_t attempts = testhost::Ledger().attempts;
    ASSERT_GT(attempts, 10u) << c.why;
    for (uint64_t nth = 1; nth <= attempts; ++nth) {
      testhost::ResetLedger();
      testhost::FailAttempt(nth);
      const painttest::PageResult r = RunPage(content);
      testhost::FailAttempt(0);
      EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << c.why << ", attempt " << nth;
      EXPECT_TRUE(testhost::Ledger().errors.empty()) << c.why << ", attempt " << nth;
      if (r.ok) {
        EXPECT_TRUE(r.valid) << c.why << ", attempt " << nth << ": " << r.error;
      }
    }
  }
}

}  // namespace
