// Visual brushes: the tile's resolution and size (the 600 dpi example, turned
// and mirrored devices, the limits at their edges), the switch to the
// off-screen page and back, VisualBrush.Visual and Visual resources through
// the exports with their records on RGB and gray devices, nesting and its
// cap, visual masks, bad input with the ledger, allocation-failure sweeps
// (groups inside a visual among them), a 1:1 visual against the same Path
// drawn on the page, and the work of huge tiles (rows rendered and the
// host's peak: clipped, refused, squeezed, masks below full opacity).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "brush/brush.h"
#include "conversion_test.h"
#include "displaylist/displaylist.h"
#include "markup/brush_handlers.h"
#include "offscreen/offscreen.h"
#include "offscreen_lists.h"
#include "paint_support.h"

using namespace painttest;

namespace {

// ---------------------------------------------------------------------------
// Tile arithmetic.

TEST(VisualTile, ResolutionAndSizeFollowTheDeviceSizeOfOneTile) {
  const float s = 6.25f;  // 600 dpi
  struct Case {
    AffineMatrix device;
    float viewbox[4], viewport[4];
    uint32_t dpi;
    float size, scale;
    const char* why;
  };
  const Case cases[] = {
      {{s, 0, 0, s, 0, 0}, {0, 0, 100, 100}, {0, 0, 10, 10}, 120, 125, 1.25f,
       "the 600 dpi example: k = 0.1 doubled to 0.2"},
      {{0, s, -s, 0, 4960, 0}, {0, 0, 100, 100}, {0, 0, 10, 10}, 120, 125, 1.25f,
       "a turned page keeps a positive scale"},
      {{-s, 0, 0, s, 4960, 0}, {0, 0, 100, 100}, {0, 0, 10, 10}, 120, 125, 1.25f,
       "a mirrored page keeps a positive scale"},
      {{0, -s, -s, 0, 4960, 7015}, {0, 0, 100, 100}, {0, 0, 10, 10}, 120, 125, 1.25f,
       "turned and mirrored"},
      {{s, 0, 0, s, 0, 0}, {0, 0, 100, 100}, {0, 0, 100, 100}, 600, 625, 6.25f,
       "625 device pixels: no doubling"},
  };
  for (const Case& c : cases) {
    VisualTile t;
    ASSERT_EQ(ComputeVisualTile(c.viewbox, c.viewport, &c.device, &c.device, 3, &t), 1) << c.why;
    EXPECT_EQ(t.XResolution, c.dpi) << c.why;
    EXPECT_EQ(t.YResolution, c.dpi) << c.why;
    EXPECT_EQ(t.Width, c.size) << c.why;
    EXPECT_EQ(t.Height, c.size) << c.why;
    EXPECT_FLOAT_EQ(t.Device.m11, c.scale) << c.why;
    EXPECT_FLOAT_EQ(t.Device.m22, c.scale) << c.why;
    EXPECT_EQ(t.Device.m12, 0.0f) << c.why;
    EXPECT_EQ(t.Device.dx, 0.0f) << c.why;
  }
  // The Viewbox origin moves to the tile's corner.
  const AffineMatrix d = {s, 0, 0, s, 0, 0};
  const float vb[4] = {20, 40, 100, 100}, vp[4] = {0, 0, 10, 10};
  VisualTile t;
  ASSERT_EQ(ComputeVisualTile(vb, vp, &d, &d, 3, &t), 1);
  EXPECT_FLOAT_EQ(t.Device.dx, -25.0f);
  EXPECT_FLOAT_EQ(t.Device.dy, -50.0f);
}

TEST(VisualTile, LimitsAtTheirEdges) {
  // At 96 dpi with Viewbox = Viewport and no doubling, the tile has the
  // Viewbox's size in pixels.
  const AffineMatrix one = {1, 0, 0, 1, 0, 0};
  const float nan = std::nanf("");
  struct Case {
    float w, h;
    uint32_t planes;
    int ok;
    const char* why;
  };
  const Case cases[] = {
      {32000, 200, 3, 1, "stride 32000: the widest placeable row"},
      {32001, 200, 3, 0, "stride 32004"},
      {200, 32767, 3, 1, "32767 rows"},
      {200, 32768, 3, 0, "32768 rows"},
      {16384, 32767, 3, 1, "a block just below 2^31 bytes"},
      {16388, 32767, 3, 0, "a block above 2^31 bytes"},
      {32000, 32767, 1, 1, "gray: two planes fit"},
      {32000, 32767, 3, 0, "RGB: four planes do not"},
      {0, 200, 3, 0, "zero-width Viewbox and Viewport"},
      {nan, 200, 3, 0, "NaN"},
      {1e30f, 200, 3, 0, "1e30"},
  };
  for (const Case& c : cases) {
    const float box[4] = {0, 0, c.w, c.h};
    VisualTile t;
    EXPECT_EQ(ComputeVisualTile(box, box, &one, &one, c.planes, &t), c.ok) << c.why;
    if (c.ok) {
      EXPECT_EQ(t.Width, c.w) << c.why;
    }
  }
  const float vb[4] = {0, 0, 100, 100}, zero[4] = {0, 0, 0, 0};
  VisualTile t;
  EXPECT_EQ(ComputeVisualTile(vb, zero, &one, &one, 3, &t), 0) << "zero-size Viewport";
  EXPECT_EQ(ComputeVisualTile(zero, vb, &one, &one, 3, &t), 0) << "zero-size Viewbox";
  const AffineMatrix singular = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ComputeVisualTile(vb, vb, &singular, &one, 3, &t), 0) << "a device without scale";
}

// ---------------------------------------------------------------------------
// Markup helpers.

const Attributes kSquare = {{"Data", "M 10,10 L 50,10 50,50 10,50 Z"}};

// <VisualBrush attributes><VisualBrush.Visual>content</...></VisualBrush>
std::vector<Event> Visual(Attributes a, const std::vector<Event>& content) {
  std::vector<Event> e = {Start("VisualBrush", std::move(a)), Start("VisualBrush.Visual")};
  Append(&e, content);
  e.push_back(End("VisualBrush.Visual"));
  e.push_back(End("VisualBrush"));
  return e;
}

std::vector<Event> RedSquare(const char* data = "M 5,5 L 45,5 45,45 5,45 Z") {
  return PathElement({{"Data", data}, {"Fill", "#FF0000"}});
}

std::vector<Event> Filled(const std::vector<Event>& brush, const char* property = "Path.Fill",
                          Attributes path = kSquare) {
  std::vector<Event> e = {Start("Path", std::move(path)), Start(property)};
  Append(&e, brush);
  e.push_back(End(property));
  e.push_back(End("Path"));
  return e;
}

Attributes Placement(const char* tile = "None", const char* viewbox = "0,0,50,50",
                     const char* viewport = "10,10,40,40") {
  return {{"Viewbox", viewbox}, {"Viewport", viewport}, {"TileMode", tile}};
}

// Host peak bytes of a page whose element is filled with `content` under a
// small 100-unit `tile` placement: the store's chunks and the record, the
// base the huge-tile cases are measured against.
uint64_t SmallTilePeak(const char* tile, const std::vector<Event>& content, Attributes element) {
  testhost::ResetLedger();
  EXPECT_EQ(RunPage(Filled(Visual(Placement(tile, "0,0,10,10", "0,0,100,100"), content),
                           "Path.Fill", std::move(element)))
                .ok,
            1);
  return testhost::Ledger().peak_bytes;
}

// Runs a page whose element takes the visual as `property` (a mask over a red
// fill); `rendered` gets the off-screen pixels the page rendered.
PageResult RunCountingPixels(const char* property, Attributes path, const Attributes& brush,
                             const std::vector<Event>& content, uint64_t* rendered) {
  if (std::string(property) != "Path.Fill") path.push_back({"Fill", "#FF0000"});
  testhost::ResetLedger();
  const uint64_t before = OffscreenPixelsRendered();
  PageResult r = RunPage(Filled(Visual(brush, content), property, std::move(path)));
  *rendered = OffscreenPixelsRendered() - before;
  return r;
}

size_t CountLines(const PageResult& r, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& l : r.lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

std::vector<spdl::BrushPayload> Brushes(const PageResult& r, std::vector<uint32_t>* opcodes = nullptr) {
  std::vector<spdl::BrushPayload> out;
  for (const spdl::Record& rec : r.records) {
    if (!((rec.opcode >= 11 && rec.opcode <= 14) || rec.opcode == 111 || rec.opcode == 112))
      continue;
    spdl::BrushPayload b;
    std::string error;
    EXPECT_TRUE(spdl::DecodeBrushPayload(rec, &b, &error)) << error;
    out.push_back(b);
    if (opcodes) opcodes->push_back(rec.opcode);
  }
  return out;
}

// The largest sample of plane k over the stored cells.
uint8_t MaxSample(const spdl::BrushPayload& b, uint32_t k) {
  uint8_t m = 0;
  for (uint32_t r = 0; r < b.stored_rows; ++r)
    for (uint32_t c = 0; c < b.columns; ++c) m = std::max(m, b.Sample(k, c, r));
  return m;
}

class VisualBrushTest : public LedgerTest {};

// ---------------------------------------------------------------------------
// Records.

TEST_F(VisualBrushTest, VisualFillWritesTheAlphaColourAndTheRasterRecords) {
  struct Case {
    const char* tile;
    uint32_t color_mode;
    const char* record;
    uint32_t planes;
    uint32_t period;  // of a tiled brush's stored cells, in device pixels
    const char* why;
  };
  const Case cases[] = {
      {"None", 0, "IMAGE_BRUSH_ALPHA", 4, 0, "RGB, untiled"},
      {"Tile", 0, "TILE_BRUSH_ALPHA", 4, 40, "RGB, tiled"},
      {"None", 1, "IMAGE_BRUSH_ALPHA", 2, 0, "gray, untiled"},
      {"FlipXY", 1, "TILE_BRUSH_ALPHA", 2, 80, "gray, flipped tiles"},
  };
  for (const Case& c : cases) {
    // A bar along the left edge, so that a flipped tile shows its mirror.
    std::vector<Event> content = RedSquare();
    Append(&content, RedSquare("M 0,0 L 2,0 2,50 0,50 Z"));
    const PageResult r = RunPage(Filled(Visual(Placement(c.tile), content)), c.color_mode);
    ASSERT_EQ(r.ok, 1) << c.why;
    EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
    ASSERT_GE(r.lines.size(), 3u) << c.why;
    EXPECT_EQ(r.lines[0], "COLOR 103 0 0 0 255") << c.why << "\n" << Join(r.lines);
    EXPECT_EQ(r.lines[1], c.record) << c.why;
    EXPECT_EQ(CountLines(r, "COLOR 3 255 0 0") + CountLines(r, "COLOR 8"), 0u)
        << c.why << ": the content stays off the page\n" << Join(r.lines);
    const std::vector<spdl::BrushPayload> b = Brushes(r);
    ASSERT_EQ(b.size(), 1u) << c.why;
    EXPECT_EQ(b[0].planes, c.planes) << c.why;
    EXPECT_EQ(MaxSample(b[0], c.planes - 1), 255) << c.why << ": the square is opaque";
    uint32_t period_x = 0, period_y = 0;
    for (uint16_t n : b[0].column_counts) period_x += n;
    for (uint16_t n : b[0].row_counts) period_y += n;
    if (c.period) {
      // One stored tile of the Viewport's 40 device pixels (a flipped one
      // holds the tile and its mirror image), repeated by the reader.
      EXPECT_EQ(period_x, c.period) << c.why;
      EXPECT_EQ(period_y, c.period) << c.why;
      // The bar: at the start of each tile, or mirrored to the end of the
      // flipped copy.
      const uint32_t k = c.planes - 1;
      EXPECT_EQ(b[0].Sample(k, 0, 20), 255) << c.why;
      EXPECT_EQ(b[0].Sample(k, c.period - 1, 20), c.period == 80 ? 255 : 0) << c.why;
    }
    if (c.planes == 4) {
      // Somewhere the red square: R 255, G 0, alpha 255.
      bool red = false;
      for (uint32_t y = 0; y < b[0].stored_rows && !red; ++y)
        for (uint32_t x = 0; x < b[0].columns && !red; ++x)
          red = b[0].Sample(0, x, y) == 255 && b[0].Sample(1, x, y) == 0 &&
                b[0].Sample(3, x, y) == 255;
      EXPECT_TRUE(red) << c.why;
    }
  }
}

TEST_F(VisualBrushTest, VisualResourcesAreReplayedOffscreen) {
  auto resources = [](const std::vector<Event>& entry) {
    std::vector<Event> e = {Start("FixedPage.Resources"), Start("ResourceDictionary")};
    Append(&e, entry);
    Append(&e, {End("ResourceDictionary"), End("FixedPage.Resources")});
    return e;
  };
  // The Visual attribute names a Canvas resource.
  std::vector<Event> canvas = {Start("Canvas", {{"x:Key", "v"}})};
  Append(&canvas, RedSquare());
  canvas.push_back(End("Canvas"));
  std::vector<Event> by_attribute = resources(canvas);
  Attributes a = Placement();
  a.push_back({"Visual", "{StaticResource v}"});
  Append(&by_attribute, Filled({Start("VisualBrush", a), End("VisualBrush")}));
  // A VisualBrush resource with its own VisualBrush.Visual, named by Fill.
  Attributes keyed = Placement();
  keyed.push_back({"x:Key", "b"});
  std::vector<Event> by_brush = resources(Visual(keyed, RedSquare()));
  Append(&by_brush, PathElement({{"Data", "M 10,10 L 50,10 50,50 10,50 Z"},
                                 {"Fill", "{StaticResource b}"}}));
  for (const auto& content : {by_attribute, by_brush}) {
    const PageResult r = RunPage(content);
    ASSERT_EQ(r.ok, 1);
    EXPECT_TRUE(r.valid) << r.error;
    EXPECT_EQ(CountLines(r, "COLOR 3 255 0 0"), 0u) << Join(r.lines);
    const std::vector<spdl::BrushPayload> b = Brushes(r);
    ASSERT_EQ(b.size(), 1u) << Join(r.lines);
    EXPECT_EQ(MaxSample(b[0], 0), 255);
    EXPECT_EQ(MaxSample(b[0], 3), 255);
  }
}

TEST_F(VisualBrushTest, StrokesAreGroupedAndMasksCloseTheGroup) {
  // A visual stroke: always translucent, so its pieces share a replace group.
  const PageResult stroke = RunPage(Filled(Visual(Placement(), RedSquare()), "Path.Stroke",
                                           {{"Data", "M 10,10 L 50,10 50,50"},
                                            {"StrokeThickness", "6"}}));
  ASSERT_EQ(stroke.ok, 1);
  EXPECT_TRUE(stroke.valid) << stroke.error;
  ASSERT_FALSE(stroke.lines.empty());
  EXPECT_EQ(stroke.lines.front(), "REPLACE_GROUP") << Join(stroke.lines);

  struct Case {
    const char* tile;
    const char* opacity;
    const char* viewport;
    uint32_t color_mode;
    const char* last;
    uint8_t max_alpha;
    const char* why;
  };
  const Case cases[] = {
      {"None", "1", "10,10,40,40", 0, "END_GROUP_IMAGE_MASK", 255, "untiled mask"},
      {"Tile", "0.5", "10,10,40,40", 0, "END_GROUP_TILE_MASK", 127, "tiled, opacity 0.5"},
      {"None", "0.5", "10,10,40,40", 1, "END_GROUP_IMAGE_MASK", 127, "gray device"},
      {"None", "1", "300,300,40,40", 0, "END 0", 0, "a mask placed off the page covers nothing"},
  };
  for (const Case& c : cases) {
    Attributes a = Placement(c.tile, "0,0,50,50", c.viewport);
    a.push_back({"Opacity", c.opacity});
    std::vector<Event> content = {Start("Path", {{"Data", "M 10,10 L 50,10 50,50 10,50 Z"},
                                                 {"Fill", "#0000FF"}}),
                                  Start("Path.OpacityMask")};
    Append(&content, Visual(a, RedSquare()));
    Append(&content, {End("Path.OpacityMask"), End("Path")});
    const PageResult r = RunPage(content, c.color_mode);
    ASSERT_EQ(r.ok, 1) << c.why;
    EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
    ASSERT_FALSE(r.lines.empty()) << c.why;
    EXPECT_EQ(r.lines.front(), "GROUP") << c.why;
    EXPECT_EQ(r.lines.back(), c.last) << c.why << "\n" << Join(r.lines);
    if (c.max_alpha) {
      const std::vector<spdl::BrushPayload> b = Brushes(r);
      ASSERT_EQ(b.size(), 1u) << c.why;
      EXPECT_EQ(b[0].planes, 1u) << c.why;
      EXPECT_EQ(MaxSample(b[0], 0), c.max_alpha) << c.why << ": alpha scaled by f x opacity";
    }
  }
}

// Nested visuals: each level a Path filled with a visual of the next;
// Viewbox = Viewport of 130 units keeps every level at 96 dpi.
std::vector<Event> Nested(int depth) {
  if (depth == 0) return RedSquare();
  return Filled(Visual(Placement("None", "0,0,130,130", "0,0,130,130"), Nested(depth - 1)),
                "Path.Fill", {{"Data", "M 0,0 L 130,0 130,130 0,130 Z"}});
}

TEST_F(VisualBrushTest, NestingDepthsAndTheCap) {
  for (int depth : {1, 2, 3, 16, 17}) {
    const PageResult r = RunPage(Nested(depth));
    if (depth > 16) {
      EXPECT_EQ(r.ok, 0) << "17 off-screen levels fail";
      EXPECT_EQ(r.pages, 0);
      continue;
    }
    ASSERT_EQ(r.ok, 1) << depth;
    EXPECT_TRUE(r.valid) << depth << ": " << r.error;
    EXPECT_EQ(Brushes(r).size(), 1u) << depth << ": only the outermost reaches the page\n"
                                     << Join(r.lines);
    EXPECT_EQ(CountLines(r, "COLOR 3 255 0 0"), 0u) << depth;
  }
}

TEST_F(VisualBrushTest, BadVisualsFailTheElementAndLeakNothing) {
  auto with_visual = [](const char* visual, std::vector<Event> inside = {}) {
    Attributes a = Placement();
    a.push_back({"Visual", visual});
    std::vector<Event> e = {Start("VisualBrush", a)};
    if (!inside.empty()) {
      e.push_back(Start("VisualBrush.Visual"));
      Append(&e, inside);
      e.push_back(End("VisualBrush.Visual"));
    }
    e.push_back(End("VisualBrush"));
    return Filled(e);
  };
  // A resource that names itself: the inner replay of "v" is refused.
  std::vector<Event> self = {Start("FixedPage.Resources"), Start("ResourceDictionary"),
                             Start("Canvas", {{"x:Key", "v"}})};
  Append(&self, with_visual("{StaticResource v}"));
  Append(&self, {End("Canvas"), End("ResourceDictionary"), End("FixedPage.Resources")});
  Append(&self, with_visual("{StaticResource v}"));
  // Content failing halfway: a Path with unreadable data inside the visual.
  std::vector<Event> halfway = RedSquare();
  Append(&halfway, PathElement({{"Data", "M 1,1 L x"}, {"Fill", "#00FF00"}}));

  struct Case {
    std::vector<Event> content;
    int ok;
    const char* why;
  };
  const Case cases[] = {
      {with_visual("{StaticResource missing}"), 0, "a missing resource"},
      {self, 0, "a visual naming itself"},
      {with_visual("{StaticResource missing}", RedSquare()), 0,
       "both a Visual attribute and VisualBrush.Visual"},
      {Filled(Visual({{"Viewbox", "0,0,50,50"}}, RedSquare())), 0, "no Viewport"},
      {Filled(Visual(Placement("None", "0,0,0,0"), RedSquare())), 0, "Viewbox of 0"},
      {Filled(Visual(Placement("None", "0,0,50,50", "0,0,0,0"), RedSquare())), 0,
       "Viewport of 0"},
      {Filled(Visual(Placement("None", "0,0,NaN,50"), RedSquare())), 0, "NaN"},
      {Filled(Visual(Placement("None", "0,0,50,50", "0,0,1e30,1e30"), RedSquare())), 0,
       "Viewport of 1e30: a tile beyond the limits"},
      {Filled(Visual(Placement(), halfway)), 0, "content failing halfway"},
      {Filled(Visual(Placement("None", "0,0,1,1", "10,10,1,1"), RedSquare())), 1, "a 1 x 1 px tile"},
      {Filled(Visual(Placement("Tile", "0,0,200,200", "0,0,200,200"), RedSquare())), 1,
       "a page-sized tile"},
      {Filled({Start("VisualBrush", Placement()), End("VisualBrush")}), 0,
       "a VisualBrush without content has no raster to paint"},
  };
  for (const Case& c : cases) {
    testhost::ResetLedger();
    const PageResult r = RunPage(c.content);
    EXPECT_EQ(r.ok, c.ok) << c.why;
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << c.why;
    EXPECT_TRUE(testhost::Ledger().errors.empty()) << c.why;
    if (c.ok) {
      EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
    }
  }
}

// A VisualBrush resource whose content fails while a Fill, Stroke or
// OpacityMask attribute replays it: the attribute does not examine the
// replay, but the off-screen page it left open must go, or the rest of the
// page is drawn into it (and its store leaks).
TEST_F(VisualBrushTest, AVisualResourceWhoseContentFailsLeavesNoOffscreenPageOpen) {
  // Opacity 1.5 fails the SolidColorBrush inside the visual.
  std::vector<Event> failing = {Start("Path", {{"Data", "M 5,5 L 45,5 45,45 5,45 Z"}}),
                                Start("Path.Fill"),
                                Start("SolidColorBrush", {{"Color", "#FF0000"}, {"Opacity", "1.5"}}),
                                End("SolidColorBrush"), End("Path.Fill"), End("Path")};
  auto page = [&](const std::vector<Event>& brush_content, const char* property) {
    Attributes keyed = Placement();
    keyed.push_back({"x:Key", "b"});
    std::vector<Event> e = {Start("FixedPage.Resources"), Start("ResourceDictionary")};
    Append(&e, Visual(keyed, brush_content));
    Append(&e, {End("ResourceDictionary"), End("FixedPage.Resources")});
    Append(&e, PathElement({{"Data", "M 10,10 L 50,10 50,50 10,50 Z"},
                            {"Fill", "#0000FF"},
                            {property, "{StaticResource b}"}}));
    Append(&e, PathElement({{"Data", "M 60,60 L 90,60 90,90 60,90 Z"}, {"Fill", "#00FF00"}}));
    return e;
  };
  // The failure one level further in: a visual inside the visual.
  std::vector<Event> nested = Filled(Visual(Placement(), failing));
  // And inside a Visual resource that a Visual attribute names.
  std::vector<Event> by_visual = {Start("FixedPage.Resources"), Start("ResourceDictionary"),
                                  Start("Canvas", {{"x:Key", "v"}})};
  Append(&by_visual, nested);
  Append(&by_visual, {End("Canvas"), End("ResourceDictionary"), End("FixedPage.Resources")});
  Attributes named = Placement();
  named.push_back({"Visual", "{StaticResource v}"});
  Append(&by_visual, Filled({Start("VisualBrush", named), End("VisualBrush")}));

  struct Case {
    std::vector<Event> content;
    int ok;
    const char* want;  // the page's records, shapes collapsed
    const char* why;
  };
  const Case cases[] = {
      {page(failing, "OpacityMask"), 1,
       "GROUP\nCOLOR 3 0 0 255\nRECT 10 41 10 50\nEND 255\nCOLOR 3 0 255 0\nRECT 60 31 60 90",
       "a mask without its raster closes with the element's opacity; the next Path is drawn"},
      {page(nested, "OpacityMask"), 1,
       "GROUP\nCOLOR 3 0 0 255\nRECT 10 41 10 50\nEND 255\nCOLOR 3 0 255 0\nRECT 60 31 60 90",
       "the content of a visual inside the visual fails"},
      {page(failing, "Stroke"), 0, "", "a stroke without its raster fails the Path"},
      {by_visual, 0, "", "the Visual attribute's resource fails"},
  };
  for (const Case& c : cases) {
    testhost::ResetLedger();
    const PageResult r = RunPage(c.content);
    EXPECT_EQ(r.ok, c.ok) << c.why;
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << c.why;
    EXPECT_TRUE(testhost::Ledger().errors.empty()) << c.why;
    if (c.ok) {
      EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
      EXPECT_EQ(Join(CollapseShapeRuns(r.lines)), std::string(c.want) + "\n") << c.why;
    }
  }
}

// Random pages of visuals: inline and resource visuals as fills, strokes and
// masks of Paths and Canvases, nested, with Visual attributes naming Canvas
// resources, content that fails, tiles past their limits and allocation
// failures. Whatever fails, the ledger balances, a finished page validates
// and the Path after the visuals is drawn on the page.
class RandomVisualPage {
 public:
  explicit RandomVisualPage(uint32_t seed) : rng_(seed) {}

  std::vector<Event> Page() {
    std::vector<Event> e;
    if (Pick(4)) {
      Append(&e, {Start("FixedPage.Resources"), Start("ResourceDictionary"),
                  Start("Canvas", {{"x:Key", "c0"}})});
      Content(2, &e);
      e.push_back(End("Canvas"));
      Attributes a = Place();
      a.push_back({"x:Key", "b0"});
      Append(&e, Visual(a, Nested(2)));
      Append(&e, {End("ResourceDictionary"), End("FixedPage.Resources")});
    }
    Content(0, &e);
    Append(&e, PathElement({{"Data", "M 150,150 L 190,150 190,190 Z"}, {"Fill", "#00FF00"}}));
    return e;
  }
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

 private:
  Attributes Place() {
    const char* viewboxes[] = {"0,0,50,50", "10,10,20,20", "0,0,0,50", "0,0,1,1"};
    const char* viewports[] = {"10,10,40,40", "0,0,200,200", "5,5,3,3", "0,0,1e30,1e30"};
    const char* modes[] = {"None", "Tile", "FlipX", "FlipY", "FlipXY"};
    Attributes a = {{"Viewbox", viewboxes[Pick(4)]}, {"Viewport", viewports[Pick(4)]},
                    {"TileMode", modes[Pick(5)]}};
    if (Pick(4) == 0) a.push_back({"Opacity", "0.5"});
    if (Pick(5) == 0) a.push_back({"Transform", Pick(2) ? "0,1,-1,0,50,0" : "2,0,0,2,0,0"});
    return a;
  }
  std::vector<Event> Nested(int depth) {
    std::vector<Event> e;
    Content(depth, &e);
    return e;
  }
  void Brush(int depth, std::vector<Event>* e) {
    switch (Pick(depth > 3 ? 2 : 4)) {
      case 0: {
        Attributes a = Place();
        a.push_back({"Visual", Pick(2) ? "{StaticResource c0}" : "{StaticResource missing}"});
        Append(e, {Start("VisualBrush", a), End("VisualBrush")});
        break;
      }
      case 1:  // Opacity 1.5 fails the brush
        Append(e, {Start("SolidColorBrush", {{"Color", "#800000FF"}, {"Opacity", Pick(6) ? "1" : "1.5"}}),
                   End("SolidColorBrush")});
        break;
      default: Append(e, Visual(Place(), Nested(depth + 1))); break;
    }
  }
  void Item(int depth, std::vector<Event>* e) {
    const char* data = Pick(2) ? "M 5,5 L 45,5 45,45 5,45 Z" : "M 0,0 L 30,2 20,40 Z";
    switch (Pick(depth > 4 ? 2 : 6)) {
      case 0: Append(e, PathElement({{"Data", data}, {"Fill", "#FF0000"}})); break;
      case 1:
        Append(e, PathElement({{"Data", Pick(8) ? data : "M 1,1 L x"},
                               {"Fill", Pick(2) ? "{StaticResource b0}" : "#00FF00"}}));
        break;
      case 2:
      case 3: {
        const char* properties[] = {"Path.Fill", "Path.OpacityMask", "Path.Stroke"};
        const std::string property = properties[Pick(3)];
        Attributes path = {{"Data", data}};
        if (property != "Path.Fill") path.push_back({"Fill", "#FF0000"});
        if (property == "Path.Stroke") path.push_back({"StrokeThickness", "3"});
        std::vector<Event> brush;
        Brush(depth, &brush);
        Append(e, Filled(brush, property.c_str(), path));
        break;
      }
      case 4: {
        Attributes canvas;
        if (Pick(2)) canvas.push_back({"Opacity", "0.5"});
        if (Pick(3) == 0) canvas.push_back({"OpacityMask", "{StaticResource b0}"});
        e->push_back(Start("Canvas", canvas));
        if (Pick(3) == 0) {
          e->push_back(Start("Canvas.OpacityMask"));
          Brush(depth, e);
          e->push_back(End("Canvas.OpacityMask"));
        }
        Content(depth + 1, e);
        e->push_back(End("Canvas"));
        break;
      }
      default:
        Append(e, PathElement({{"Data", data}, {"Stroke", "{StaticResource b0}"}, {"StrokeThickness", "2"}}));
        break;
    }
  }
  void Content(int depth, std::vector<Event>* e) {
    for (int n = 1 + Pick(3); n > 0; --n) Item(depth, e);
  }
  std::mt19937 rng_;
};

TEST_F(VisualBrushTest, RandomVisualPagesBalanceAndLeakNothing) {
  int finished = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    RandomVisualPage g(seed);
    const std::vector<Event> page = g.Page();
    const uint32_t color_mode = static_cast<uint32_t>(g.Pick(2));
    const uint64_t fail_at = g.Pick(3) == 0 ? 1 + static_cast<uint64_t>(g.Pick(400)) : 0;
    testhost::ResetLedger();
    testhost::FailAttempt(fail_at);
    const PageResult r = RunPage(page, color_mode);
    testhost::FailAttempt(0);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << "seed " << seed;
    EXPECT_TRUE(testhost::Ledger().errors.empty()) << "seed " << seed;
    if (!r.ok) continue;
    ++finished;
    EXPECT_TRUE(r.valid) << "seed " << seed << ": " << r.error;
    EXPECT_EQ(r.pages, 1) << "seed " << seed;
    const std::string green = color_mode == 1 ? "COLOR 1 150" : "COLOR 3 0 255 0";
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), green), r.lines.end())
        << "seed " << seed << ": the Path after the visuals is on the page";
  }
  EXPECT_GT(finished, 5);
}

// ---------------------------------------------------------------------------
// The switch, seen from the context.

class VisualSwitchTest : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    ASSERT_EQ(SetPixelDevice(ctx), 1);
  }
  int Feed(const std::vector<Event>& e) { return testhost::Feed(ctx, e); }
};

TEST_F(VisualSwitchTest, TheContextComesBackAsItWasAtTheSwitch) {
  std::vector<Event> open = {Start("FixedPage", {{"xmlns", "http://schemas.microsoft.com/xps/2005/06"},
                                                 {"xmlns:x", "http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key"},
                                                 {"Width", "200"},
                                                 {"Height", "200"}})};
  Append(&open, RedSquare());  // the page's store exists
  Append(&open, {Start("Path", kSquare), Start("Path.Fill"), Start("VisualBrush", Placement())});
  ASSERT_EQ(Feed(open), 1);
  const uint32_t prefixes = ctx->NamespacePrefixCount;
  ConversionContext before;
  std::memcpy(&before, ctx, sizeof before);

  ASSERT_EQ(Feed({Start("VisualBrush.Visual", {{"xmlns:w", "urn:w"}})}), 1);
  EXPECT_NE(ctx->CurrentStore, before.CurrentStore);
  EXPECT_EQ(ctx->CurrentStore->PreviousStore, before.CurrentStore);
  EXPECT_EQ(ctx->ElementStackDepth, 1u) << "the off-screen page alone";
  const float vb[4] = {0, 0, 50, 50}, vp[4] = {10, 10, 40, 40};
  VisualTile tile;
  ASSERT_EQ(ComputeVisualTile(vb, vp, &before.DeviceMatrix, &before.DeviceMatrix, 3, &tile), 1);
  EXPECT_EQ(ctx->XResolution, tile.XResolution);
  EXPECT_EQ(ctx->YResolution, tile.YResolution);
  EXPECT_EQ(ctx->DeviceMatrix.m11, tile.Device.m11);
  EXPECT_EQ(ctx->PrintableWidth, tile.Width);
  EXPECT_EQ(ctx->PrintableHeight, tile.Height);
  EXPECT_EQ(ctx->PrintableX, 0.0f);
  // A prefix declared inside the visual, and content drawn.
  ASSERT_EQ(Feed({Start("Canvas", {{"xmlns:u", "urn:u"}})}), 1);
  ASSERT_EQ(Feed(RedSquare()), 1);
  ASSERT_EQ(Feed({End("Canvas"), End("VisualBrush.Visual")}), 1);

  // Every field as at the switch: the kept lists and counters are equal too
  // here, since the visual's own declarations have ended with it. The
  // dispatcher's per-level arrays hold what it wrote at the visual's level.
  EXPECT_EQ(ctx->NamespacePrefixCount, prefixes);
  std::memcpy(before.ElementIdStack, ctx->ElementIdStack, sizeof before.ElementIdStack);
  std::memcpy(before.ChildStateStack, ctx->ChildStateStack, sizeof before.ChildStateStack);
  std::memcpy(before.ElementRouteStack, ctx->ElementRouteStack, sizeof before.ElementRouteStack);
  EXPECT_EQ(std::memcmp(&before, ctx, sizeof before), 0) << "the context is restored";
  ASSERT_NE(GetBrushSource(GetCurrentBrushRecord(ctx)), nullptr) << "the raster is the source";

  // The outer prefixes still resolve after the visual.
  ASSERT_EQ(Feed({End("VisualBrush"), End("Path.Fill"), End("Path")}), 1);
  ASSERT_EQ(Feed({Start("Canvas", {{"xmlns:v", "urn:v"}}),
                  Start("Canvas.Resources"), Start("ResourceDictionary"),
                  Start("SolidColorBrush", {{"x:Key", "b"}, {"Color", "#00FF00"}}),
                  End("SolidColorBrush"), End("ResourceDictionary"), End("Canvas.Resources")}),
            1);
  ASSERT_EQ(Feed(PathElement({{"Data", "M 1,1 L 9,1 9,9 Z"}, {"Fill", "{StaticResource b}"}})), 1);
  ASSERT_EQ(Feed({End("Canvas"), End("FixedPage")}), 1);
  ASSERT_EQ(host.pages.size(), 1u);
}

TEST_F(VisualSwitchTest, AFailedResolutionRestoresThePageAndFails) {
  std::vector<Event> open = {Start("FixedPage", {{"xmlns", "http://schemas.microsoft.com/xps/2005/06"},
                                                 {"Width", "200"},
                                                 {"Height", "200"}})};
  Append(&open, RedSquare());
  Attributes a = Placement();
  a.push_back({"Visual", "{StaticResource nowhere}"});
  Append(&open, {Start("Path", kSquare), Start("Path.Fill"), Start("VisualBrush", a)});
  ASSERT_EQ(Feed(open), 1);
  ConversionContext before;
  std::memcpy(&before, ctx, sizeof before);
  // The end handler itself (the export would go on to the error operation).
  EXPECT_EQ(EndVisualBrush(ctx), 0);
  EXPECT_EQ(std::memcmp(&before, ctx, sizeof before), 0) << "the page's stack and context";
  EXPECT_EQ(GetVisual(GetCurrentBrushRecord(ctx)), nullptr) << "the text is gone";
}

// ---------------------------------------------------------------------------
// A 1:1 visual against the Path drawn on the page, both by the renderer.

TEST_F(VisualSwitchTest, OneToOneVisualExpandsToThePathsPixels) {
  // 150 units on the 96 dpi page: over 128 device pixels, no doubling; the
  // tile's pixels are the page's.
  const char* data = "M 20.5,20 L 120,30 90,110 Z";
  const std::vector<Event> shape = PathElement({{"Data", data}, {"Fill", "#FF0000"}});
  PageResult visual = RunPage(Filled(Visual(Placement("None", "0,0,150,150", "0,0,150,150"), shape),
                                     "Path.Fill", {{"Data", "M 0,0 L 150,0 150,150 0,150 Z"}}));
  PageResult page = RunPage(shape);
  ASSERT_EQ(visual.ok, 1);
  ASSERT_EQ(page.ok, 1);
  const std::vector<spdl::BrushPayload> b = Brushes(visual);
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(b[0].planes, 4u);
  ASSERT_EQ(b[0].mask, nullptr);

  offtest::Raster d = offtest::RenderBand(ctx, page.chunks, 3, 200, 0, 200);
  // Expand the brush through its repeat counts.
  std::vector<int> alpha(200 * 200, 0);
  int32_t y = b[0].y;
  for (uint32_t r = 0; r < b[0].stored_rows; ++r)
    for (uint16_t ry = 0; ry < b[0].row_counts[r]; ++ry, ++y) {
      int32_t x = b[0].x;
      for (uint32_t c = 0; c < b[0].columns; ++c)
        for (uint16_t cx = 0; cx < b[0].column_counts[c]; ++cx, ++x)
          if (x >= 0 && x < 200 && y >= 0 && y < 200) alpha[y * 200 + x] = b[0].Sample(3, c, r);
    }
  // A pixel may differ only on the Path's edge: next to both covered and
  // uncovered pixels of the page's drawing.
  auto covered = [&d](int x, int y) {
    return x >= 0 && x < 200 && y >= 0 && y < 200 && d.At(3, uint32_t(y), uint32_t(x)) != 0;
  };
  int inside = 0, off_edge = 0;
  for (int yy = 0; yy < 200; ++yy)
    for (int xx = 0; xx < 200; ++xx) {
      inside += covered(xx, yy);
      if (covered(xx, yy) == (alpha[yy * 200 + xx] != 0)) continue;
      bool in = false, out = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) (covered(xx + dx, yy + dy) ? in : out) = true;
      off_edge += !(in && out);
    }
  EXPECT_GT(inside, 3000);
  EXPECT_EQ(off_edge, 0) << "pixels away from the edge differ";
}

TEST_F(VisualSwitchTest, RenderedVisualsMatchThePageAndRepeatAtTheirPeriod) {
  // Both sides drawn by the renderer: the visual's raster comes back as a
  // record-13 brush, the page's Path as shapes.
  const std::vector<Event> shape =
      PathElement({{"Data", "M 20.5,20 L 120,30 90,110 Z"}, {"Fill", "#FF0000"}});
  PageResult visual = RunPage(Filled(Visual(Placement("None", "0,0,150,150", "0,0,150,150"), shape),
                                     "Path.Fill", {{"Data", "M 0,0 L 150,0 150,150 0,150 Z"}}));
  PageResult page = RunPage(shape);
  ASSERT_EQ(visual.ok, 1);
  ASSERT_EQ(page.ok, 1);
  offtest::Raster v = offtest::RenderBand(ctx, visual.chunks, 3, 200, 0, 200);
  offtest::Raster d = offtest::RenderBand(ctx, page.chunks, 3, 200, 0, 200);
  auto covered = [&d](int x, int y) {
    return x >= 0 && x < 200 && y >= 0 && y < 200 && d.At(3, uint32_t(y), uint32_t(x)) != 0;
  };
  int inside = 0, off_edge = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      inside += covered(x, y);
      const bool same = covered(x, y) == (v.At(3, uint32_t(y), uint32_t(x)) != 0) &&
                        (!covered(x, y) || v.At(0, uint32_t(y), uint32_t(x)) ==
                                               d.At(0, uint32_t(y), uint32_t(x)));
      if (same) continue;
      bool in = false, out = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) (covered(x + dx, y + dy) ? in : out) = true;
      off_edge += !(in && out);
    }
  EXPECT_GT(inside, 3000);
  EXPECT_EQ(off_edge, 0) << "pixels away from the edge differ";

  // A 10-unit square in a 20-unit tile: the rendered fill repeats every 20
  // pixels across and down.
  PageResult tiled = RunPage(
      Filled(Visual(Placement("Tile", "0,0,20,20", "0,0,20,20"), RedSquare("M 0,0 L 10,0 10,10 0,10 Z")),
             "Path.Fill", {{"Data", "M 0,0 L 160,0 160,160 0,160 Z"}}));
  ASSERT_EQ(tiled.ok, 1);
  offtest::Raster t = offtest::RenderBand(ctx, tiled.chunks, 3, 200, 0, 200);
  int differ = 0, red = 0;
  for (uint32_t y = 0; y < 140; ++y)
    for (uint32_t x = 0; x < 140; ++x)
      for (uint32_t p : {0u, 1u, 3u}) {
        differ += t.At(p, y, x) != t.At(p, y, x + 20) || t.At(p, y, x) != t.At(p, y + 20, x);
        red += p == 3 && t.At(3, y, x) != 0 && t.At(1, y, x) == 0;
      }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(red, 7 * 7 * 100);  // a quarter of every tile
}

// ---------------------------------------------------------------------------
// Allocation failures.

// A 2000-unit Viewport behind a 10-unit element: the 2000 x 2000 tile is
// rendered only in the rows the placement reads (those the clip box can
// show, and the page's clip box without a Clip), and no block follows the
// tile's size. A tiled visual repeats its whole tile and is not bounded here.
TEST_F(VisualBrushTest, AHugeViewportRendersTheRowsTheClipShows) {
  const Attributes element = {{"Data", "M 40,40 L 50,40 50,50 40,50 Z"},
                              {"Clip", "M 40,40 L 50,40 50,50 40,50 Z"}};
  const Attributes unclipped = {{"Data", "M 40,40 L 50,40 50,50 40,50 Z"}};
  const Attributes turned = {{"Viewbox", "0,0,10,10"}, {"Viewport", "0,0,4500,4500"},
                             {"Transform", "0,1,-1,0,200,0"}};
  struct Case {
    const char* property;
    Attributes path, brush;
    uint64_t max_rows;  // tile rows rendered
    const char* why;
  } cases[] = {
      {"Path.Fill", element, Placement("None", "0,0,10,10", "0,0,4500,4500"), 16, "fill"},
      {"Path.OpacityMask", element, Placement("None", "0,0,10,10", "0,0,4500,4500"), 16, "mask"},
      {"Path.Fill", element, Placement("None", "0,0,10,10", "-1000,-1500,4500,4500"), 16,
       "the clip far inside the tile"},
      {"Path.Fill", element, turned, 16, "a turned brush"},
      {"Path.Fill", unclipped, Placement("None", "0,0,10,10", "0,0,4500,4500"), 210,
       "the page's clip box"},
  };
  // The peak of the same page under a 100-unit Viewport: the store's chunks
  // and the record, which a 4500-unit Viewport must not grow by its tile.
  const std::vector<Event> square = RedSquare("M 1,1 L 9,1 9,9 1,9 Z");
  const uint64_t small_peak = SmallTilePeak("None", square, unclipped);
  for (const Case& c : cases) {
    uint64_t rendered = 0;
    const PageResult r = RunCountingPixels(c.property, c.path, c.brush, square, &rendered);
    ASSERT_EQ(r.ok, 1) << c.why;
    EXPECT_EQ(Brushes(r).size(), 1u) << c.why;
    EXPECT_LE(rendered, c.max_rows * 4500) << c.why;
    // The rows read, four bytes a pixel, and a margin far below the tile's 81 MB.
    EXPECT_LT(testhost::Ledger().peak_bytes, small_peak + c.max_rows * 4500 * 4 + (1u << 20))
        << c.why;
  }
}

// Tiles whose record would pass the placement's work limit draw nothing;
// their sizes say so before anything is rendered, so such a page costs
// neither the tile's time nor its memory. A tile whose record fits is still
// placed (rendered whole: a tile's rows repeat across the clip).
TEST_F(VisualBrushTest, ATileTooLargeToPlaceIsNotRendered) {
  const Attributes element = {{"Data", "M 40,40 L 50,40 50,50 40,50 Z"}};
  auto with = [](Attributes a, const char* name, const char* value) {
    a.push_back({name, value});
    return a;
  };
  struct Case {
    const char* property;
    Attributes brush;
    size_t brushes;  // records placed
    const char* why;
  } cases[] = {
      {"Path.Fill", Placement("Tile", "0,0,10,10", "0,0,8200,8200"), 0,
       "an 8200-pixel tile: 269 MB of cells"},
      {"Path.OpacityMask", Placement("FlipXY", "0,0,10,10", "0,0,8200,8200"), 0,
       "a mask: one plane of 16400 x 16400 cells"},
      {"Path.Fill", Placement("FlipXY", "0,0,10,10", "0,0,4200,4200"), 0,
       "a 4200-pixel tile flipped both ways stores 8400 x 8400 cells"},
      {"Path.Fill", with(Placement("Tile", "0,0,10,10", "0,0,8200,8200"), "Transform",
                         "0.866,0.5,-0.5,0.866,0,0"),
       0, "a turned tile resamples a copy of the whole tile"},
  };
  const std::vector<Event> square = RedSquare("M 1,1 L 9,1 9,9 1,9 Z");
  // The peak of the same page under a 100-unit tile: the store's chunks.
  const uint64_t small_peak = SmallTilePeak("Tile", square, element);
  for (const Case& c : cases) {
    uint64_t rendered = 0;
    const PageResult r = RunCountingPixels(c.property, element, c.brush, square, &rendered);
    ASSERT_EQ(r.ok, 1) << c.why;
    EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
    EXPECT_EQ(Brushes(r).size(), c.brushes) << c.why << "\n" << Join(r.lines);
    if (c.brushes == 0) {
      EXPECT_EQ(rendered, 0u) << c.why;
      EXPECT_LT(testhost::Ledger().peak_bytes, small_peak + (1u << 20)) << c.why;
      // A mask that draws nothing still closes its group.
      if (std::string(c.property) == "Path.OpacityMask") {
        EXPECT_EQ(r.lines.back(), "END 0") << c.why << "\n" << Join(r.lines);
      }
    } else {
      EXPECT_GT(rendered, 0u) << c.why;
    }
  }
  // The allocations of a refused tile's placement (the last of its page's;
  // the content's are swept with the others below) failed in turn: each
  // fails the page and leaves nothing behind.
  const std::vector<Event> page =
      Filled(Visual(Placement("Tile", "0,0,10,10", "0,0,8200,8200"), square), "Path.Fill", element);
  testhost::ResetLedger();
  ASSERT_EQ(RunPage(page).ok, 1);
  const uint64_t attempts = testhost::Ledger().attempts;
  ASSERT_GT(attempts, 24u);
  for (uint64_t n = attempts - 24; n <= attempts; ++n) {
    testhost::ResetLedger();
    testhost::FailAttempt(n);
    const PageResult r = RunPage(page);
    testhost::FailAttempt(0);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << "attempt " << n;
    EXPECT_TRUE(testhost::Ledger().errors.empty()) << "attempt " << n;
    if (testhost::Ledger().injected_failures) {
      EXPECT_EQ(r.ok, 0) << "attempt " << n;
    }
  }
  testhost::ResetLedger();
}

// A tile squeezed along its rows (here to a twentieth) is placed from the
// rows its placement reads: no block holds the whole tile, and the stored
// cells show the content as a tile rendered at once does.
TEST_F(VisualBrushTest, ASqueezedTileHoldsOnlyTheRowsItReads) {
  const Attributes element = {{"Data", "M 40,40 L 50,40 50,50 40,50 Z"}};
  std::vector<Event> content = RedSquare("M 1,1 L 9,1 9,9 1,9 Z");
  Append(&content, PathElement({{"Data", "M 0,0 L 10,0 10,0.5 0,0.5 Z"}, {"Fill", "#8000FF00"}}));
  struct Case {
    const char* property;
    const char* tile;
    const char* transform;
    const char* opacity;
    const char* why;
  } cases[] = {
      {"Path.Fill", "FlipY", "1,0,0,-0.05,0,100", nullptr, "mirrored and flipped"},
      {"Path.OpacityMask", "FlipXY", "0,1,-0.05,0,100,0", "0.5",
       "a mask at half opacity, turned a quarter"},
  };
  for (const Case& c : cases) {
    Attributes path = element;
    if (std::string(c.property) != "Path.Fill") path.push_back({"Fill", "#FF0000"});
    auto run = [&](const char* viewport) {
      Attributes brush = Placement(c.tile, "0,0,10,10", viewport);
      brush.push_back({"Transform", c.transform});
      if (c.opacity) brush.push_back({"Opacity", c.opacity});
      testhost::ResetLedger();
      return RunPage(Filled(Visual(brush, content), c.property, path));
    };
    const PageResult r = run("0,0,4100,4100");
    const uint64_t peak = testhost::Ledger().peak_bytes;
    ASSERT_EQ(r.ok, 1) << c.why;
    EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
    const std::vector<spdl::BrushPayload> b = Brushes(r);
    ASSERT_EQ(b.size(), 1u) << c.why;
    // The stored rows match the tile's rows at 450 pixels: every row of the
    // squeezed tile's cells reads the content where that tile does.
    const PageResult small = run("0,0,410,410");
    ASSERT_EQ(small.ok, 1) << c.why;
    const uint64_t small_peak = testhost::Ledger().peak_bytes;
    // The 67 MB tile never lives whole: over the small tile's page, the
    // record (4100 x 205 cells of up to four planes, twice that flipped),
    // the rows read and one band of at most 16 MiB.
    EXPECT_LT(peak, small_peak + (uint64_t(32) << 20)) << c.why;
    const std::vector<spdl::BrushPayload> s = Brushes(small);
    ASSERT_EQ(s.size(), 1u) << c.why;
    const uint32_t k = b[0].planes - 1;  // the alpha plane
    EXPECT_EQ(MaxSample(b[0], k), MaxSample(s[0], k)) << c.why;
  }
}

// A mask with opacity below 1 takes the row source like an opaque one: the
// source scales the alpha samples as the placement's readers would, so each
// stored sample is the opaque mask's scaled, and a mask that the opacity
// turns clear is flagged clear (as the whole tile would flag it).
TEST_F(VisualBrushTest, AHugeMaskBelowFullOpacityRendersTheRowsTheClipShows) {
  const Attributes element = {{"Data", "M 40,40 L 50,40 50,50 40,50 Z"},
                              {"Clip", "M 40,40 L 50,40 50,50 40,50 Z"},
                              {"Fill", "#FF0000"}};
  // Alpha 192 over the tile, 255 in a strip along its left edge.
  std::vector<Event> square = PathElement({{"Data", "M 0,0 L 10,0 10,10 0,10 Z"}, {"Fill", "#C0FF0000"}});
  Append(&square, PathElement({{"Data", "M 0,0 L 0.1,0 0.1,10 0,10 Z"}, {"Fill", "#FF00FF00"}}));
  // An opaque dot: little to render, and a sample the opacity clears.
  const std::vector<Event> dot = PathElement({{"Data", "M 4,4 L 5,4 5,5 4,5 Z"}, {"Fill", "#FF0000FF"}});
  struct Case {
    const char* transform;  // of the brush; null: none
    const char* viewport;
    bool upright;           // stored cells flag every plane they hold
    uint64_t max_rows;      // tile rows rendered; 0: not bounded
    const char* why;
  } cases[] = {
      {nullptr, "0,0,4500,4500", true, 16, "upright"},
      {"0,1,-1,0,200,0", "0,0,4500,4500", true, 16, "turned a quarter"},
      // The stored grid of an untiled rotated image spans all of it: every
      // tile row is read (a 4235-pixel tile, just past the 64 MiB list form;
      // squeezed across, so that its record stays small).
      {"0.866,0.5,-0.025,0.0433,20,-20", "0,0,3100,3100", false, 0,
       "rotated: the cells are resampled"},
  };
  for (const Case& c : cases) {
    auto run = [&](const char* opacity, uint64_t* rendered) {
      Attributes brush = Placement("None", "0,0,10,10", c.viewport);
      if (c.transform) brush.push_back({"Transform", c.transform});
      if (opacity) brush.push_back({"Opacity", opacity});
      const uint64_t before = OffscreenPixelsRendered();
      const PageResult r =
          RunPage(Filled(Visual(brush, c.upright ? square : dot), "Path.OpacityMask", element));
      *rendered = OffscreenPixelsRendered() - before;
      return r;
    };
    uint64_t rendered = 0;
    // The rotated tile is costly: only the opacity that clears every sample.
    PageResult opaque;  // holds the records `full` points into
    std::vector<spdl::BrushPayload> full;
    if (c.upright) {
      opaque = run(nullptr, &rendered);
      ASSERT_EQ(opaque.ok, 1) << c.why;
      EXPECT_LE(rendered, c.max_rows * 4500) << c.why << ": the rows the clip shows";
      full = Brushes(opaque);
      ASSERT_EQ(full.size(), 1u) << c.why;
      ASSERT_GE(MaxSample(full[0], 0), 192) << c.why;
    }
    for (const char* opacity : {"0.5", "0.003"}) {
      const float f = std::stof(opacity);
      if (!c.upright && f * 255 >= 1) continue;
      const PageResult r = run(opacity, &rendered);
      ASSERT_EQ(r.ok, 1) << c.why << " " << opacity;
      if (c.max_rows) {
        EXPECT_LE(rendered, c.max_rows * 4500) << c.why << " " << opacity << ": the rows the clip shows";
      }
      const std::vector<spdl::BrushPayload> b = Brushes(r);
      ASSERT_EQ(b.size(), 1u) << c.why;
      if (c.upright) {
        ASSERT_EQ(b[0].columns, full[0].columns) << c.why;
        ASSERT_EQ(b[0].stored_rows, full[0].stored_rows) << c.why;
      }
      bool any = false;
      for (uint32_t y = 0; y < b[0].stored_rows; ++y)
        for (uint32_t x = 0; x < b[0].columns; ++x) {
          const float v = c.upright ? static_cast<float>(full[0].Sample(0, x, y)) : 255.0f;
          const auto want = static_cast<uint8_t>(v * f);
          ASSERT_EQ(b[0].Sample(0, x, y), want) << c.why << " " << opacity << " at " << x << "," << y;
          any = any || want != 0;
        }
      EXPECT_EQ((b[0].plane_index[0] & 0x80) != 0, any || c.upright) << c.why << " " << opacity;
    }
  }
}

// Rows rendered on request start every content tile afresh at the first row
// they render: a tile with a fraction down (or a shear) inside the content
// would pay out its extra rows elsewhere than in the whole tile. Such a
// content is rendered whole, where its rows would otherwise be read alone.
TEST_F(VisualBrushTest, ContentTilesWithAFractionDownAreRenderedWhole) {
  // A 0.37-unit tile period: 151.7 rows of a 4100-pixel tile, 166.5 of 4500.
  std::vector<Event> content = RedSquare("M 1,1 L 9,1 9,9 1,9 Z");
  Append(&content, Filled(Visual(Placement("Tile", "0,0,4,4", "0,0,1,0.37"), RedSquare("M 1,1 L 3,1 3,3 1,3 Z")),
                          "Path.Fill", {{"Data", "M 2,2 L 8,2 8,8 2,8 Z"}}));
  const Attributes clipped = {{"Data", "M 40,40 L 50,40 50,50 40,50 Z"},
                              {"Clip", "M 40,40 L 50,40 50,50 40,50 Z"}};
  Attributes squeezed = Placement("FlipY", "0,0,10,10", "0,0,4100,4100");
  squeezed.push_back({"Transform", "1,0,0,-0.05,0,100"});
  struct Case {
    Attributes path, brush;
    uint64_t tile;  // pixels of the whole tile
    const char* why;
  } cases[] = {
      {clipped, Placement("None", "0,0,10,10", "0,0,4500,4500"), 4500 * 4500,
       "untiled, the clip showing little"},
      {clipped, squeezed, 4100 * 4100, "a tile squeezed along its rows"},
  };
  for (const Case& c : cases) {
    testhost::ResetLedger();
    const uint64_t before = OffscreenPixelsRendered();
    const PageResult r = RunPage(Filled(Visual(c.brush, content), "Path.Fill", c.path));
    const uint64_t rendered = OffscreenPixelsRendered() - before;
    ASSERT_EQ(r.ok, 1) << c.why;
    EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
    EXPECT_EQ(Brushes(r).size(), 1u) << c.why;
    // Rendered whole and held whole (four bytes a pixel), not row by row.
    EXPECT_GE(rendered, c.tile) << c.why;
    EXPECT_GE(testhost::Ledger().peak_bytes, c.tile * 4) << c.why;
  }
  testhost::ResetLedger();
}

TEST_F(VisualBrushTest, AllocationFailureSweep) {
  std::vector<Event> content = Filled(Visual(Placement("Tile"), RedSquare()));
  Append(&content, Nested(2));
  Append(&content, {Start("Path", {{"Data", "M 10,10 L 50,10 50,50 10,50 Z"}, {"Fill", "#0000FF"}}),
                    Start("Path.OpacityMask")});
  Append(&content, Visual(Placement(), RedSquare()));
  Append(&content, {End("Path.OpacityMask"), End("Path")});
  const PageResult whole = RunPage(content);
  ASSERT_EQ(whole.ok, 1);
  const uint64_t attempts = testhost::Ledger().attempts;
  ASSERT_GT(attempts, 20u);
  for (uint64_t n = 1; n <= attempts; ++n) {
    testhost::ResetLedger();
    testhost::FailAttempt(n);
    const PageResult r = RunPage(content);
    testhost::FailAttempt(0);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << "attempt " << n;
    EXPECT_TRUE(testhost::Ledger().errors.empty()) << "attempt " << n;
    if (testhost::Ledger().injected_failures == 0) continue;
    EXPECT_EQ(r.ok, 0) << "a failed allocation fails the page, attempt " << n;
  }
  testhost::ResetLedger();
}

// A page run event by event for a sweep: whether every event succeeded,
// each page's bytes, the first allocation attempt made from the first
// VisualBrush.Visual end on and the last one before the page's end.
struct SweptPage {
  bool ok = false;
  std::vector<std::vector<uint8_t>> pages;
  uint64_t visual_end = 0, content_end = 0;
};

SweptPage RunSwept(const std::vector<Event>& content, uint64_t fail_at) {
  testhost::ResetLedger();
  testhost::FailAttempt(fail_at);
  SweptPage out;
  {
    testhost::FakeHost host;
    ConversionContext* ctx = host.Open();
    std::vector<Event> events = {Start("FixedPage", {{"xmlns", "http://schemas.microsoft.com/xps/2005/06"},
                                                     {"Width", "200"},
                                                     {"Height", "200"}})};
    Append(&events, content);
    events.push_back(End("FixedPage"));
    out.ok = ctx && SetPixelDevice(ctx);
    for (size_t i = 0; out.ok && i < events.size(); ++i) {
      if (!out.visual_end && events[i].kind == Event::kEnd && events[i].name == "VisualBrush.Visual")
        out.visual_end = testhost::Ledger().attempts + 1;
      if (i + 1 == events.size()) out.content_end = testhost::Ledger().attempts;
      out.ok = testhost::Feed(ctx, {events[i]}) == 1;
    }
    XPS2SPDLClose(ctx);
    for (const testhost::Page& page : host.pages) out.pages.push_back(page.Bytes());
  }
  testhost::FailAttempt(0);
  return out;
}

// Groups inside a visual are rendered when the visual ends, or for a tile
// past the list form's size when its painter reads rows: their planes and
// mask rasters are allocated there. A failed one fails the element (the
// event returns 0) or leaves the page exactly as the unfailed run makes it;
// never a page that silently lost the group.
TEST_F(VisualBrushTest, GroupsInsideAVisualFailTheirElementOrChangeNothing) {
  const std::vector<Event> stops = {Start("LinearGradientBrush.GradientStops"),
                                    Start("GradientStop", {{"Color", "#FF000000"}, {"Offset", "0"}}),
                                    End("GradientStop"),
                                    Start("GradientStop", {{"Color", "#00000000"}, {"Offset", "1"}}),
                                    End("GradientStop"), End("LinearGradientBrush.GradientStops")};
  auto canvas = [](const char* opacity, const std::vector<Event>& inner) {
    std::vector<Event> e = {Start("Canvas", {{"Opacity", opacity}})};
    Append(&e, inner);
    e.push_back(End("Canvas"));
    return e;
  };
  std::vector<Event> masked = {
      Start("Path", {{"Data", "M 5,5 L 45,5 45,45 5,45 Z"}, {"Fill", "#0000FF"}}),
      Start("Path.OpacityMask"),
      Start("LinearGradientBrush", {{"MappingMode", "Absolute"}, {"StartPoint", "0,0"},
                                    {"EndPoint", "50,0"}})};
  Append(&masked, stops);
  Append(&masked, {End("LinearGradientBrush"), End("Path.OpacityMask"), End("Path")});
  std::vector<Event> two = RedSquare();
  Append(&two, RedSquare("M 20,20 L 30,20 30,30 20,30 Z"));
  // A 4500-pixel tile (past the list form's size) under a small clip.
  const Attributes clipped = {{"Data", "M 40,40 L 50,40 50,50 40,50 Z"},
                              {"Clip", "M 40,40 L 50,40 50,50 40,50 Z"}};
  const Attributes huge = Placement("None", "0,0,50,50", "0,0,4500,4500");
  const std::vector<Event> cover = canvas("0.5", RedSquare("M 0,0 L 50,0 50,50 0,50 Z"));
  struct Case {
    std::vector<Event> content;
    const char* why;
    const char* property = "Path.Fill";
    Attributes brush = Placement("Tile");
    Attributes path = kSquare;
  } cases[] = {
      {canvas("0.5", two), "a Canvas with opacity"},
      {masked, "a Path with a gradient opacity mask"},
      {canvas("0.5", canvas("0.25", RedSquare())), "a group inside a group"},
      {cover, "a huge tile's rows", "Path.Fill", huge, clipped},
      {cover, "a huge mask's rows", "Path.OpacityMask", huge,
       {clipped[0], clipped[1], {"Fill", "#00FF00"}}},
  };
  for (const Case& c : cases) {
    const std::vector<Event> page = Filled(Visual(c.brush, c.content), c.property, c.path);
    const SweptPage whole = RunSwept(page, 0);
    ASSERT_TRUE(whole.ok) << c.why;
    ASSERT_EQ(whole.pages.size(), 1u) << c.why;
    ASSERT_GT(whole.visual_end, 0u) << c.why;
    // The content's own allocations and the page's end are swept with the
    // others above: here from the visual's end (its rendering) to the end
    // of the element it fills (the placement).
    for (uint64_t n = whole.visual_end; n <= whole.content_end; ++n) {
      const SweptPage r = RunSwept(page, n);
      EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << c.why << ", attempt " << n;
      EXPECT_TRUE(testhost::Ledger().errors.empty()) << c.why << ", attempt " << n;
      if (!r.ok) continue;
      EXPECT_EQ(r.pages, whole.pages)
          << c.why << ": attempt " << n << " failed, every event succeeded, the page differs";
    }
  }
  testhost::ResetLedger();
}

}  // namespace
