// Raster placement: the repeat counts and their trimming, the viewbox
// scaling and corner geometry of the worked examples, the clip
// classification, the record opcodes, and the stored grid held against an
// independent inverse-mapping sampler for every quarter turn with and
// without mirror, rotated and skewed placements, and the flipped tiles with
// their masks; a tile far larger than its clip keeps what the clip shows
// (through the reference painter). Every record goes through the decoder's
// invariant checks.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "conversion_test.h"
#include "offscreen_brush_reference.h"
#include "raster_support.h"

using namespace rastertest;

namespace {

// The table gets its n entries before the call because BuildRepeatCounts writes through the raw
// pointer. Its return value is the total divided by n, rounded down, and goes to step when the
// caller passes one.
std::vector<uint32_t> Counts(uint32_t n, uint32_t total, uint32_t* step = nullptr) {
  std::vector<uint32_t> t(n);
  const uint32_t k = BuildRepeatCounts(n, total, t.data());
  if (step) *step = k;
  return t;
}

TEST(RepeatCounts, WorkedExamples) {
  uint32_t k = 0;
  // Nine pixels over four entries give a step of 9 / 4 = 2, and the one left over lands on the
  // last entry.
  EXPECT_EQ(Counts(4, 9, &k), (std::vector<uint32_t>{2, 2, 2, 3}));
  EXPECT_EQ(k, 2u);
  // With fewer pixels than entries the step is 0: three entries get one pixel each and the second
  // gets none, which is how a source pixel drops out of a reduced image.
  EXPECT_EQ(Counts(4, 3, &k), (std::vector<uint32_t>{1, 0, 1, 1}));
  EXPECT_EQ(k, 0u);
}

TEST(RepeatCounts, SumToTheTotalWithEntriesOfTheStepOrOneMore) {
  std::mt19937 rng(7);
  // The seed is fixed, so a failing pair of n and total comes back on the next run. Trial 0 takes
  // one pixel per entry, trial 1 the largest total, and the other four a random total from 0 to
  // 70000, which may be smaller than n.
  for (uint32_t n = 1; n <= 600; ++n) {
    for (int trial = 0; trial < 6; ++trial) {
      const uint32_t total = trial == 0 ? n : trial == 1 ? 70000 : rng() % 70001;
      uint32_t k = 0;
      const std::vector<uint32_t> t = Counts(n, total, &k);
      // The sum is 64 bits wide, so wrongly large entries cannot wrap round to the expected total.
      uint64_t sum = 0;
      for (uint32_t v : t) sum += v;
      ASSERT_EQ(sum, total) << n << " " << total;
      EXPECT_EQ(k, total / n);
      // The last entry is left out of this check. It is held by the sum alone, which together with
      // the other entries fixes its value.
      for (uint32_t i = 0; i + 1 < n; ++i)
        ASSERT_TRUE(t[i] == k || t[i] == k + 1) << n << " " << total << " entry " << i;
    }
  }
}

TEST(RepeatCounts, TrimTakesPixelsOffBothEndsAndStopsAtTheTableEnd) {
  struct Case {
    std::vector<uint32_t> table;
    uint32_t front, back;
    std::vector<uint32_t> want;
    const char* why;
  };
  // In the first case the front takes 3 pixels, 2 from entry 0 and 1 from entry 1, and the back
  // takes 1 from the last entry, so {2, 2, 2, 3} becomes {0, 1, 2, 2}. A back trim of 5 takes 3
  // and then 2, which empties two entries. Emptied entries stay in the table as zeros, and a trim
  // larger than the total leaves zeros without running past either end.
  const Case cases[] = {
      {{2, 2, 2, 3}, 3, 1, {0, 1, 2, 2}, "worked example"},
      {{2, 2, 2, 3}, 2, 0, {0, 2, 2, 3}, "a remainder equal to the entry leaves 0"},
      {{2, 2, 2, 3}, 0, 5, {2, 2, 0, 0}, "back empties whole entries"},
      {{1, 1}, 5, 0, {0, 0}, "front beyond the table stops at its end"},
      {{1, 1}, 0, 7, {0, 0}, "back beyond the table stops at its start"},
  };
  for (const Case& c : cases) {
    // The trim works in place, so each case runs on a copy of its table.
    std::vector<uint32_t> t = c.table;
    TrimRepeatCounts(static_cast<uint32_t>(t.size()), t.data(), c.front, c.back);
    EXPECT_EQ(t, c.want) << c.why;
  }
}

// Adds to the conversion fixture the step that nearly every test here ends with: take the single
// record of an outcome, run it through the decoder's checks and hand back the payload.
class RasterTest : public testhost::ConversionTest {
 protected:
  // One record, decoded and checked; fails the test otherwise.
  spdl::BrushPayload One(const Outcome& o, uint32_t* opcode = nullptr) {
    // When the count is wrong the caller gets a default payload. The expectation above has already
    // failed by then, and no missing record is read.
    spdl::BrushPayload b;
    EXPECT_EQ(o.records.size(), 1u);
    if (o.records.size() != 1) return b;
    // The decoded payload refers to these bytes, so the next call to One invalidates the payload
    // returned by the previous one. A test that needs two payloads at once has to copy stored_ and
    // decode the copy.
    stored_ = o.records[0];
    const spdl::Record r = AsRecord(stored_);
    if (opcode) *opcode = r.opcode;
    std::string error;
    EXPECT_TRUE(spdl::DecodeBrushPayload(r, &b, &error)) << error;
    return b;
  }
  std::vector<uint8_t> stored_;  // keeps the decoded record's bytes alive
};

// A 4 x 4 source whose viewbox and viewport both cover it, doubled and moved to (10, 20), so by
// the transform alone it spans device x 10 to 18 and y 20 to 28. Tests change single fields of
// this valid placement, so that a different result can be put down to that field.
Placement Square4(uint32_t tile_mode = TILE_NONE) {
  Placement p;
  p.width = p.height = 4;
  p.pixels = Distinct(4, 4, 3);
  const float box[4] = {0, 0, 4, 4};
  std::memcpy(p.viewbox, box, sizeof box);
  std::memcpy(p.viewport, box, sizeof box);
  p.transform = {2, 0, 0, 2, 10, 20};
  p.tile_mode = tile_mode;
  return p;
}

TEST_F(RasterTest, FourByFourDoubledIsNudgedOntoNineDevicePixels) {
  uint32_t opcode = 0;
  const Outcome o = Place(Square4(), ctx);
  EXPECT_EQ(o.result, RASTER_RECORDED);
  const spdl::BrushPayload b = One(o, &opcode);
  EXPECT_EQ(opcode, uint32_t{DL_IMAGE_BRUSH});
  // The transform gives eight pixels from 10 to 18. The recorded image starts one pixel earlier
  // and is nine wide, so it covers pixels 9 to 17; the rows go from 20 to 19 in the same way.
  EXPECT_EQ(b.x, 9);
  EXPECT_EQ(b.y, 19);
  EXPECT_EQ(b.width, 9);
  EXPECT_EQ(b.rows, 9);
  EXPECT_EQ(b.kind, 0u);
  EXPECT_EQ(b.downsampled, 0u);
  // Nine device pixels over four source pixels give the same table as the first worked example of
  // the repeat counts.
  EXPECT_EQ(b.column_counts, (std::vector<uint16_t>{2, 2, 2, 3}));
  EXPECT_EQ(b.row_counts, (std::vector<uint16_t>{2, 2, 2, 3}));
  ASSERT_EQ(b.planes, 3u);
  // Stored in source order, one sample per source pixel.
  const Placement p = Square4();
  // The source is interleaved, three samples to a pixel and four pixels to a row, while Sample
  // takes the plane first, then column and row.
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c)
      for (uint32_t k = 0; k < 3; ++k)
        ASSERT_EQ(b.Sample(k, c, r), p.pixels[(r * 4 + c) * 3 + k]);
}

TEST_F(RasterTest, ViewboxScalingOfTheWorkedExamples) {
  struct Case {
    uint32_t tile_mode;
    float viewbox_x;
    int first, columns, margin;
    float visible, dx;
    uint32_t needs_mask;
    const char* why;
  };
  // The source has columns 0 to 3. A viewbox from -2 and 4 wide covers columns -2 to 1: an image
  // keeps only 0 and 1, while a tile keeps all four, since its period must not shrink, and needs a
  // mask for the two without source. From 1.5, the image starts at column 1 and keeps three
  // columns, with 4 - 1.5 = 2.5 visible. In each row the margin is the source width less first and
  // columns, such as 4 - 0 - 2 = 2.
  const Case cases[] = {
      {TILE_NONE, -2, 0, 2, 2, 2, -2, 0, "image: origin moves, visible part shrinks"},
      {TILE_TILE, -2, -2, 4, 2, 4, 0, 1, "tile: columns left of the source are masked"},
      {TILE_NONE, 1.5f, 1, 3, 0, 2.5f, 0, 0, "image: fraction of the origin dropped, width cut to the source"},
  };
  for (const Case& c : cases) {
    // Value initialisation zeroes the fields that are not set below, so no result depends on what
    // was on the stack.
    RasterPlacement rp{};
    rp.SourceWidth = rp.SourceHeight = 4;
    // XPS units are 1/96 inch, so at 96 dpi one viewbox unit is one source pixel and the expected
    // numbers can be read as columns.
    rp.SourceDpiX = rp.SourceDpiY = 96;
    rp.BitsPerSample = 8;
    rp.SamplesPerPixel = 3;
    const float vb[4] = {c.viewbox_x, 0, 4, 4}, vp[4] = {0, 0, 4, 4};
    std::memcpy(rp.Viewbox, vb, sizeof vb);
    std::memcpy(rp.Viewport, vp, sizeof vp);
    rp.TileMode = c.tile_mode;
    ComputeViewboxScaling(&rp);
    EXPECT_EQ(rp.FirstColumn, c.first) << c.why;
    EXPECT_EQ(rp.Columns, c.columns) << c.why;
    EXPECT_EQ(rp.RightMargin, c.margin) << c.why;
    EXPECT_EQ(rp.VisibleWidth, c.visible) << c.why;
    EXPECT_EQ(rp.BrushToSource.dx, c.dx) << c.why;
    EXPECT_EQ(rp.NeedsMask, c.needs_mask) << c.why;
  }
}

TEST_F(RasterTest, OrientationAndWidthLimitsFromTheCorners) {
  struct Case {
    AffineMatrix t;
    uint32_t width, bits;
    int ok;
    uint32_t orientation;
    const char* why;
  };
  // The first pair of matrix entries is where a step along source x goes: (0, 1) is down the page,
  // (0, -1) up, (-1, 0) to the left. The collapsing matrix sends (x, y) to (x + y, 0), a line
  // without area. With a scale of 1e9 a corner lands at 4e9, far past the 131072 that a signed
  // 18.14 number can reach. The three width cases stand on both sides of the limit and show that
  // it depends on the bits per sample.
  const Case cases[] = {
      {{0, 1, -1, 0, 50, 50}, 4, 8, 1, 2, "quarter turn: source x runs down"},
      {{0, -1, 1, 0, 50, 50}, 4, 8, 1, 3, "quarter turn back: source x runs up"},
      {{-1, 0, 0, 1, 50, 50}, 4, 8, 1, 1, "mirror"},
      {{1, 0, 0, 1, 0, 0}, 32000, 8, 1, 0, "32000 pixels pass at 8 bits"},
      {{1, 0, 0, 1, 0, 0}, 32001, 8, 0, 0, "32001 pixels fail at 8 bits"},
      {{1, 0, 0, 1, 0, 0}, 32001, 4, 1, 0, "and pass at 4 bits"},
      {{1, 0, 1, 0, 0, 0}, 4, 8, 0, 0, "a transform onto a line collapses"},
      {{1e9f, 0, 0, 1e9f, 0, 0}, 4, 8, 0, 0, "corners outside 18.14 fail like a collapse"},
  };
  for (const Case& c : cases) {
    RasterPlacement rp{};
    rp.SourceWidth = c.width;
    rp.SourceHeight = 4;
    rp.SourceDpiX = rp.SourceDpiY = 96;
    rp.BitsPerSample = c.bits;
    rp.SamplesPerPixel = 3;
    const float vb[4] = {0, 0, 4, 4};
    std::memcpy(rp.Viewbox, vb, sizeof vb);
    std::memcpy(rp.Viewport, vb, sizeof vb);
    rp.TileMode = TILE_NONE;
    rp.BrushTransform = c.t;
    // The scaling runs before the corners on the same placement. It settles the first column, the
    // column count and the visible size, so the corners belong to the part of the source that is
    // used.
    ComputeViewboxScaling(&rp);
    EXPECT_EQ(ComputeRasterCorners(&rp), c.ok) << c.why;
    // After a refusal there is no geometry to compare, so the steps are read only for placements
    // that were accepted.
    if (!c.ok) continue;
    EXPECT_EQ(rp.AxisAligned, 1u) << c.why;
    const int32_t d11 = rp.DeviceStep[0], d12 = rp.DeviceStep[1];
    // Only the direction of source x is looked at: right is 0, left 1, down 2, up 3. A half turn
    // would therefore read as 1, just like the mirror in the table.
    const uint32_t o = d11 > 0 ? 0 : d11 < 0 ? 1 : d12 > 0 ? 2 : 3;
    EXPECT_EQ(o, c.orientation) << c.why;
  }
}

TEST_F(RasterTest, OpcodeByTileModeAlphaAndPlanes) {
  struct Case {
    uint32_t kind, output, tile_mode, opcode;
  };
  // The output decides between a brush and a group mask, the source kind and output together
  // decide whether alpha is carried, and the tile mode picks the image or the tile form. The
  // flipping modes share the opcode of the plain tile.
  const Case cases[] = {
      {COLOR_SRGB, OUT_RGB, TILE_NONE, DL_IMAGE_BRUSH},
      {COLOR_SRGB, OUT_RGB, TILE_TILE, DL_TILE_BRUSH},
      {COLOR_SRGB_ALPHA, OUT_RGBA, TILE_NONE, DL_IMAGE_BRUSH_ALPHA},
      {COLOR_SRGB_ALPHA, OUT_RGBA, TILE_FLIP_X, DL_TILE_BRUSH_ALPHA},
      {COLOR_SRGB_ALPHA, OUT_ALPHA, TILE_NONE, DL_END_GROUP_IMAGE_MASK},
      {COLOR_SRGB_ALPHA, OUT_ALPHA, TILE_FLIP_Y, DL_END_GROUP_TILE_MASK},
      {COLOR_GRAY, OUT_GRAY, TILE_NONE, DL_IMAGE_BRUSH},
  };
  for (const Case& c : cases) {
    Placement p = Square4(c.tile_mode);
    p.kind = c.kind;
    p.output = c.output;
    // The sample count follows the source kind and not the output: an alpha source has four
    // samples per pixel even when only its alpha is recorded.
    p.pixels = Distinct(4, 4, SamplesPerPixelOfKind(c.kind));
    uint32_t opcode = 0;
    const Outcome o = Place(p, ctx);
    One(o, &opcode);
    EXPECT_EQ(opcode, c.opcode) << c.kind << " -> " << c.output << " tile " << c.tile_mode;
  }
}

TEST_F(RasterTest, ClipDecidesWhatIsRecorded) {
  struct Case {
    GeometryObject clip;
    uint32_t tile_mode;
    AffineMatrix t;
    int result;
    int x, width;
    const char* why;
  };
  // Clip edges are inclusive. Uncropped, the image covers 9 to 17, so a clip ending at 12 leaves 9
  // to 12, four pixels. The tile is 8 wide instead of 9: its width is the period of the pattern,
  // and widening or cropping it would shift every repeat. The enlarged image spans 4 * 30000 =
  // 120000 pixels from -1000, and the clip from 0 to 200 leaves 201 of them.
  const Case cases[] = {
      {ClipRect(0, 0, 200, 200, CLIP_EMPTY), TILE_NONE, {2, 0, 0, 2, 10, 20}, RASTER_NOTHING, 0, 0,
       "an empty clip shows nothing"},
      {ClipRect(0, 0, 12, 200), TILE_NONE, {2, 0, 0, 2, 10, 20}, RASTER_RECORDED, 9, 4,
       "an image is cropped to the clip box"},
      {ClipRect(0, 0, 12, 200), TILE_TILE, {2, 0, 0, 2, 10, 20}, RASTER_RECORDED, 9, 8,
       "a tile is never cropped"},
      {ClipRect(0, 0, 200, 200), TILE_NONE, {30000, 0, 0, 30000, -1000, -1000}, RASTER_RECORDED, 0,
       201, "an image of 120000 pixels is cropped to the clip box"},
      {ClipRect(0, 0, 200, 200), TILE_NONE, {2, 0, 0, 2, 70000, 20}, RASTER_NOTHING, 0, 0,
       "an image beyond the clip box records nothing (its x would wrap)"},
      {ClipRect(0, 0, 200, 200), TILE_NONE, {2, 0, 0, 2, 10, std::nanf("")}, RASTER_NOT_PLACED, 0,
       0, "a non-finite transform does not place"},
  };
  for (const Case& c : cases) {
    Placement p = Square4(c.tile_mode);
    p.clip = c.clip;
    p.transform = c.t;
    const Outcome o = Place(p, ctx);
    EXPECT_EQ(o.result, c.result) << c.why;
    if (c.result != RASTER_RECORDED) {
      // Every result other than RASTER_RECORDED must also leave the display list untouched, so a
      // caller can go on as if the image were absent.
      EXPECT_TRUE(o.records.empty()) << c.why;
      continue;
    }
    const spdl::BrushPayload b = One(o);
    EXPECT_EQ(b.x, c.x) << c.why;
    EXPECT_EQ(b.width, c.width) << c.why;
  }
}

TEST_F(RasterTest, BadBoxesAndSizesDrawNothingWithoutFailing) {
  struct Case {
    float viewbox[4], viewport[4];
    float dpi;
    int result;
    const char* why;
  };
  const float inf = INFINITY, nan = std::nanf("");
  // Two outcomes are kept apart. Boxes or a dpi with no usable size, and a viewbox that misses the
  // source, count as nothing to draw. The 1e38 viewport is finite and positive, so it passes that
  // screening and is refused later, when its geometry is worked out. The last case starts at 10 in
  // a source that ends at 4.
  const Case cases[] = {
      {{0, 0, 0, 4}, {0, 0, 4, 4}, 96, RASTER_NOTHING, "viewbox of zero width"},
      {{0, 0, 4, 4}, {0, 0, -4, 4}, 96, RASTER_NOTHING, "negative viewport"},
      {{0, 0, inf, 4}, {0, 0, 4, 4}, 96, RASTER_NOTHING, "infinite viewbox"},
      {{0, 0, 4, 4}, {nan, 0, 4, 4}, 96, RASTER_NOTHING, "NaN viewport"},
      {{0, 0, 4, 4}, {0, 0, 4, 4}, 0, RASTER_NOTHING, "dpi 0"},
      {{0, 0, 4, 4}, {0, 0, 1e38f, 4}, 96, RASTER_NOT_PLACED, "1e38 viewport collapses the cell"},
      {{10, 10, 4, 4}, {0, 0, 4, 4}, 96, RASTER_NOTHING, "viewbox outside the source"},
  };
  for (const Case& c : cases) {
    Placement p = Square4();
    std::memcpy(p.viewbox, c.viewbox, sizeof p.viewbox);
    std::memcpy(p.viewport, c.viewport, sizeof p.viewport);
    p.dpi = c.dpi;
    const Outcome o = Place(p, ctx);
    EXPECT_EQ(o.result, c.result) << c.why;
    EXPECT_TRUE(o.records.empty()) << c.why;
  }
}

// Device pixels whose centre lies well inside a source pixel must show that
// pixel; those well outside the source must show nothing.
// Device pixel (x, y) of the expanded record shows source pixel (i, j), or
// nothing when (i, j) lies outside the source.
::testing::AssertionResult ShowsSourcePixel(const Placement& p, const spdl::BrushPayload& b,
                                            const DevicePixels& d, int x, int y, int i, int j) {
  const bool inside = i >= 0 && i < int(p.width) && j >= 0 && j < int(p.height);
  auto it = d.cells.find({x, y});
  if (!inside) {
    // Outside the source the pixel must be missing from the expanded record altogether. A covered
    // pixel fails here whatever its colour, zero included.
    if (it == d.cells.end()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " outside";
  }
  if (it == d.cells.end())
    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " not covered";
  // The source index assumes three interleaved samples per pixel, so the placement passed in has
  // to be a three-sample one. The map's value is the stored column and row that cover the device
  // pixel.
  for (uint32_t k = 0; k < b.planes; ++k)
    if (b.Sample(k, it->second.first, it->second.second) != p.pixels[(size_t(j) * p.width + i) * 3 + k])
      return ::testing::AssertionFailure() << "pixel " << x << "," << y << " plane " << k;
  return ::testing::AssertionSuccess();
}

void CheckAgainstSampler(const Placement& p, const spdl::BrushPayload& b, double margin,
                         const char* why) {
  // The record is expanded to device pixels once and then compared, pixel by pixel, with the
  // source position that the inverse transform gives for the pixel's centre.
  const DevicePixels d = Expand(b);
  int checked = 0;
  for (int y = -20; y < 260; ++y) {
    for (int x = -20; x < 260; ++x) {
      const SourcePoint sp = MapToSource(p, x + 0.5, y + 0.5);
      const double fs = sp.s - std::floor(sp.s), ft = sp.t - std::floor(sp.t);
      // Near the border of a source pixel, rounding may rightly pick either neighbour, so those
      // positions are not judged. With a margin of 0.2 only the middle 0.6 of each source pixel
      // counts on either axis.
      if (fs < margin || fs > 1 - margin || ft < margin || ft > 1 - margin) continue;
      // Floor is needed because a plain cast rounds towards zero: -0.4 would become pixel 0 and
      // count as inside the source.
      const int i = static_cast<int>(std::floor(sp.s)), j = static_cast<int>(std::floor(sp.t));
      ASSERT_TRUE(ShowsSourcePixel(p, b, d, x, y, i, j)) << why;
      checked += i >= 0 && i < int(p.width) && j >= 0 && j < int(p.height);
    }
  }
  // Guards against an empty pass, where every position was skipped or fell outside the source and
  // nothing was compared.
  EXPECT_GT(checked, 20) << why;
}

// An upright transform: an optional mirror in x, q quarter turns, then a
// scale by k and a move to (d, d).
AffineMatrix Upright(bool mirror, int q, float k, float d) {
  // In these matrices a point is a row vector, so {0, 1, -1, 0} sends source x to device y, which
  // runs down the page. Entry q is q quarter turns in that direction.
  const AffineMatrix turns[4] = {{1, 0, 0, 1, 0, 0}, {0, 1, -1, 0, 0, 0}, {-1, 0, 0, -1, 0, 0},
                                 {0, -1, 1, 0, 0, 0}};
  const AffineMatrix m = {mirror ? -1.0f : 1.0f, 0, 0, 1, 0, 0};
  const AffineMatrix s = {k, 0, 0, k, d, d};
  AffineMatrix ms, full;
  // The factors apply from left to right: mirror, turn, then scale and move. Because the move
  // comes last, the source's origin lands on (d, d) for every turn and mirror, and callers can
  // work out which device area to scan.
  MultiplyMatrix(&m, &turns[q], &ms);
  MultiplyMatrix(&ms, &s, &full);
  return full;
}

// A w x h source of distinct samples, viewbox and viewport the whole of it.
Placement WholeSource(uint32_t w, uint32_t h) {
  Placement p;
  p.width = w;
  p.height = h;
  p.pixels = Distinct(w, h, 3);
  const float box[4] = {0, 0, static_cast<float>(w), static_cast<float>(h)};
  std::memcpy(p.viewbox, box, sizeof box);
  std::memcpy(p.viewport, box, sizeof box);
  return p;
}

TEST_F(RasterTest, QuarterTurnsAndMirrorsStoreTheSourceTurnedAlike) {
  for (int mirror = 0; mirror < 2; ++mirror) {
    for (int q = 0; q < 4; ++q) {
      Placement p = WholeSource(3, 2);
      // At scale 4 the 3 x 2 source is at most 12 pixels long, so whichever way it is turned it
      // lies within about 12 pixels of (100, 100), well inside the area the sampler scans.
      const AffineMatrix full = Upright(mirror, q, 4, 100);
      p.transform = full;
      const Outcome o = Place(p, ctx);
      ASSERT_EQ(o.result, RASTER_RECORDED);
      const spdl::BrushPayload b = One(o);
      EXPECT_EQ(b.kind, 0u);
      EXPECT_EQ(b.columns * b.stored_rows, 6u) << "each source pixel stored once";
      const std::string why = "turn " + std::to_string(q) + " mirror " + std::to_string(mirror);
      CheckAgainstSampler(p, b, 0.2, why.c_str());
    }
  }
}

TEST_F(RasterTest, RotatedAndSkewedImagesMatchTheSampler) {
  const float c = std::cos(0.5236f), s = std::sin(0.5236f);
  struct Case {
    AffineMatrix t;
    const char* why;
  };
  // The scales are 5 to 6 device pixels per source pixel, enough for several pixel centres to fall
  // well inside each one. The last matrix has the determinant -5 * 5 - 2 * 1 = -27, and the
  // negative sign is what makes it a mirror.
  const Case cases[] = {
      {{6 * c, 6 * s, -6 * s, 6 * c, 80, 40}, "rotated 30 degrees"},
      {{6, 0, 3, 6, 40, 40}, "skewed"},
      {{-5, 2, 1, 5, 120, 40}, "mirrored and sheared"},
  };
  for (const Case& k : cases) {
    Placement p;
    p.width = 5;
    p.height = 4;
    p.pixels = Distinct(5, 4, 3);
    const float box[4] = {0, 0, 5, 4};
    std::memcpy(p.viewbox, box, sizeof box);
    std::memcpy(p.viewport, box, sizeof box);
    p.transform = k.t;
    const Outcome o = Place(p, ctx);
    ASSERT_EQ(o.result, RASTER_RECORDED) << k.why;
    const spdl::BrushPayload b = One(o);
    // Upright images are stored as kind 0; an image off the axes has to take this other form.
    EXPECT_EQ(b.kind, 4u) << k.why;
    CheckAgainstSampler(p, b, 0.15, k.why);
  }
}

// A tile's source column for tile column c of a FlipX tile of 2n columns.
int TileSource(int c, int n, int first, bool flip) {
  // The second half of a flipped tile runs backwards. With n = 3, columns 3, 4 and 5 read 2, 1 and
  // 0. The viewbox's first column is added afterwards, so the result may be negative or past the
  // source, which the caller takes as a masked cell.
  if (flip && c >= n) c = 2 * n - 1 - c;
  return first + c;
}

TEST_F(RasterTest, FlippedTilesHoldMirroredCopiesAndMasksOutsideTheSource) {
  struct Case {
    uint32_t tile_mode;
    float viewbox[4];
    AffineMatrix t;
    const char* why;
  };
  // The masked cases use viewboxes larger than the 3 x 2 source. {-2, -1, 6, 4} covers columns -2
  // to 3 and rows -1 to 2, so only 6 of its 24 cells have a source pixel behind them.
  const Case cases[] = {
      {TILE_TILE, {0, 0, 3, 2}, {4, 0, 0, 4, 10, 10}, "plain tile"},
      {TILE_FLIP_X, {0, 0, 3, 2}, {4, 0, 0, 4, 10, 10}, "FlipX"},
      {TILE_FLIP_Y, {0, 0, 3, 2}, {4, 0, 0, 4, 10, 10}, "FlipY"},
      {TILE_FLIP_XY, {0, 0, 3, 2}, {4, 0, 0, 4, 10, 10}, "FlipXY"},
      {TILE_TILE, {-2, -1, 6, 4}, {4, 0, 0, 4, 10, 10}, "masked tile"},
      {TILE_FLIP_XY, {-1, -1, 5, 3}, {4, 0, 0, 4, 10, 10}, "masked FlipXY"},
      {TILE_FLIP_XY, {-1, -1, 5, 3}, {0, 4, -4, 0, 90, 10}, "masked FlipXY turned"},
      {TILE_FLIP_X, {0, 0, 3, 2}, {4, 1, 1, 4, 10, 10}, "skewed FlipX"},
      {TILE_TILE, {-2, -1, 6, 4}, {4, 2, 0, 4, 10, 10}, "skewed masked tile"},
  };
  for (const Case& k : cases) {
    Placement p;
    p.width = 3;
    p.height = 2;
    p.pixels = Distinct(3, 2, 3);
    std::memcpy(p.viewbox, k.viewbox, sizeof p.viewbox);
    // The viewport has the viewbox's size but starts at the origin, so one brush unit is one
    // source pixel and tile column 0 stands for source column first_x.
    const float vp[4] = {0, 0, k.viewbox[2], k.viewbox[3]};
    std::memcpy(p.viewport, vp, sizeof vp);
    p.transform = k.t;
    p.tile_mode = k.tile_mode;
    const Outcome o = Place(p, ctx);
    ASSERT_EQ(o.result, RASTER_RECORDED) << k.why;
    const spdl::BrushPayload b = One(o);
    const bool flip_x = k.tile_mode == TILE_FLIP_X || k.tile_mode == TILE_FLIP_XY;
    const bool flip_y = k.tile_mode == TILE_FLIP_Y || k.tile_mode == TILE_FLIP_XY;
    const int n = static_cast<int>(k.viewbox[2]), m = static_cast<int>(k.viewbox[3]);
    const int first_x = static_cast<int>(k.viewbox[0]), first_y = static_cast<int>(k.viewbox[1]);
    // A flipped axis holds the source and its mirrored copy, so the tile is twice as long there
    // and repeats only after both.
    const int tc = flip_x ? 2 * n : n, tr = flip_y ? 2 * m : m;
    // A mask is wanted exactly when the viewbox leaves the source on some side. A mask on a plain
    // tile is as much a failure as a missing one.
    const bool masked = first_x < 0 || first_y < 0 || first_x + n > 3 || first_y + m > 2;
    EXPECT_EQ(b.mask != nullptr, masked) << k.why;
    // Each stored cell: sample its centre through the inverse mapping, wrapped
    // into the tile, and compare with the tile's source pixel (or the mask).
    const double cw = (b.width + b.x_fraction / 65536.0) / b.columns;
    // The period is a whole number of rows plus a fraction in 1/65536, shared evenly among the
    // stored rows. Only skewed tiles use this height; upright ones take theirs from the counts.
    const double ch = (b.rows + b.y_fraction / 65536.0) / b.stored_rows;
    const bool skewed = b.kind == 2 || b.kind == 3;
    int checked = 0;
    for (uint32_t r = 0; r < b.stored_rows; ++r) {
      for (uint32_t c = 0; c < b.columns; ++c) {
        double xc, yc;
        if (skewed) {
          // SkewX is the far corner's offset per device row of the tile, in 16.16.
          const double skew = b.skew_x / 65536.0 * (b.rows + b.y_fraction / 65536.0) /
                              b.stored_rows;
          // Each stored row starts a further skew to the right of the one above. The shift is
          // taken at r and not at r + 0.5, since it is the same for the whole stored row.
          xc = b.x + r * skew + cw / 2 + c * cw;
        } else {
          // Upright: the cell's device columns from the counts.
          xc = b.x;
          // The counts before column c add up to its left edge, and half its own count leads to
          // its centre.
          for (uint32_t i = 0; i < c; ++i) xc += b.column_counts[i];
          xc += b.column_counts[c] / 2.0;
        }
        if (skewed) {
          yc = b.y + ch / 2 + r * ch;
        } else {
          yc = b.y;
          for (uint32_t i = 0; i < r; ++i) yc += b.row_counts[i];
          yc += b.row_counts[r] / 2.0;
        }
        const SourcePoint sp = MapToSource(p, xc, yc);
        // fmod keeps the sign of its first argument, so one call is not enough. With a tile of 6
        // columns, -1 stays -1, becomes 5 after adding 6, and the second fmod brings back values
        // that the addition pushed to 6 or more.
        const double ws = std::fmod(std::fmod(sp.s, tc) + tc, tc);
        const double wt = std::fmod(std::fmod(sp.t, tr) + tr, tr);
        const double fs = ws - std::floor(ws), ft = wt - std::floor(wt);
        if (fs < 0.2 || fs > 0.8 || ft < 0.2 || ft > 0.8) continue;
        const int i = TileSource(static_cast<int>(ws), n, first_x, flip_x);
        const int j = TileSource(static_cast<int>(wt), m, first_y, flip_y);
        const bool inside = i >= 0 && i < 3 && j >= 0 && j < 2;
        if (b.mask) {
          // The mask holds one byte per stored cell, row after row: 1 where the source has a
          // pixel, 0 where it has none.
          ASSERT_EQ(b.mask[r * b.columns + c], inside ? 1 : 0) << k.why;
        }
        // Cells outside the source must hold zero samples as well as a clear mask byte, so no
        // leftover data reaches the record.
        for (uint32_t q = 0; q < 3; ++q)
          ASSERT_EQ(b.Sample(q, c, r), inside ? p.pixels[(j * 3 + i) * 3 + q] : 0)
              << k.why << " cell " << c << "," << r;
        ++checked;
      }
    }
    // Without this a wrong cell size could push every centre into the skipped margins and the case
    // would pass with nothing compared.
    EXPECT_GT(checked, 3) << k.why;
  }
}

TEST_F(RasterTest, FlipYPairsSourceRowsWithTheOppositeEnd) {
  // Two source rows, four table entries: row 0 uses entries 0 and 3.
  Placement p = Square4(TILE_FLIP_Y);
  p.width = 1;
  p.height = 2;
  p.pixels = {10, 11, 12, 20, 21, 22};
  const float box[4] = {0, 0, 1, 2};
  std::memcpy(p.viewbox, box, sizeof box);
  std::memcpy(p.viewport, box, sizeof box);
  // At unit scale each tile row is one device row, so the two source rows and their mirrored
  // copies give four stored rows of one pixel each.
  p.transform = {1, 0, 0, 1, 0, 0};
  // The outcome is a temporary, which is fine here: One copies the record into the fixture before
  // decoding, so the payload outlives it.
  const spdl::BrushPayload b = One(Place(p, ctx));
  ASSERT_EQ(b.stored_rows, 4u);
  // First samples of the rows: row 0 holds 10 and row 1 holds 20, followed by the same two in
  // reverse.
  const uint8_t want[4] = {10, 20, 20, 10};
  for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(b.Sample(0, 0, r), want[r]) << r;
}

TEST_F(RasterTest, SampleScaleHalvesConvertedBytes) {
  Placement p = Square4();
  p.kind = COLOR_SRGB_ALPHA;
  p.output = OUT_ALPHA;
  p.pixels = Distinct(4, 4, 4);
  // The scale applies to the converted sample, here the alpha, and the result is cut down and not
  // rounded: 51 becomes 25.5 and is stored as 25.
  p.scale = 0.5f;
  const spdl::BrushPayload b = One(Place(p, ctx));
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c)
      EXPECT_EQ(b.Sample(0, c, r), static_cast<uint8_t>(p.pixels[(r * 4 + c) * 4 + 3] * 0.5f));
}

TEST_F(RasterTest, HugeTilesOnAFineLatticeStayBounded) {
  struct Case {
    float viewbox[4], viewport[4];
    AffineMatrix t;
    const char* why;
  };
  // Each case strains a different size: 6.25 is 600 / 96, a tile of a few device pixels; a billion
  // source pixels squeezed into 10 units would need an enormous grid if stored one for one; and 4
  // * 20000 = 80000 does not fit in 16 bits.
  const Case cases[] = {
      {{0, 0, 1, 1}, {0, 0, 1, 1}, {6.25f, 0, 0, 6.25f, 0, 0}, "1-pixel tile at 600 dpi"},
      {{0, 0, 1e9f, 1e9f}, {0, 0, 10, 10}, {1, 0, 0, 1, 0, 0}, "viewbox of a billion pixels"},
      {{0, 0, 4, 4}, {0, 0, 4, 4}, {20000, 0, 0, 20000, 0, 0}, "tile period beyond 16 bits"},
      {{0, 0, 4, 4}, {0, 0, 4, 4}, {1000, 300, 100, 1000, 0, 0}, "skewed period beyond 16 bits"},
  };
  for (const Case& k : cases) {
    Placement p = Square4(TILE_TILE);
    std::memcpy(p.viewbox, k.viewbox, sizeof p.viewbox);
    std::memcpy(p.viewport, k.viewport, sizeof p.viewport);
    p.transform = k.t;
    const Outcome o = Place(p, ctx);
    // Whether such a tile is recorded or dropped is left open. What counts is that it does not run
    // out of memory, and that any record it does leave passes the decoder's checks.
    EXPECT_NE(o.result, RASTER_NO_MEMORY) << k.why;
    for (const auto& bytes : o.records) {
      spdl::BrushPayload b;
      std::string error;
      EXPECT_TRUE(spdl::DecodeBrushPayload(AsRecord(bytes), &b, &error)) << k.why << ": " << error;
    }
    // The limit is 2 GiB, checked against the ledger's peak after every case.
    EXPECT_LT(testhost::Ledger().peak_bytes, uint64_t(1) << 31) << k.why;
  }
}

TEST_F(RasterTest, EveryAllocationFailureFailsCleanly) {
  // The placements take different paths and so allocate differently: an upright image, an upright
  // flipped tile, a skewed tile, and a skewed tile whose clip is only 2 x 2 pixels.
  const Placement cases[] = {Square4(), Square4(TILE_FLIP_XY),
                             [] {
                               Placement p = Square4(TILE_TILE);
                               p.transform = {2, 1, 0, 2, 10, 20};
                               return p;
                             }(),
                             [] {  // a clip far smaller than the tile: its cells are marked
                               Placement p = Square4(TILE_TILE);
                               p.transform = {20, 10, 0, 20, 10, 20};
                               p.clip = ClipRect(30, 40, 31, 41);
                               return p;
                             }()};
  for (const Placement& p : cases) {
    // Fails the first allocation of the call, then the second, and so on. The loop ends when no
    // failure was injected, which means n has passed the last allocation the call makes.
    for (uint64_t n = 1; n < 64; ++n) {
      const uint64_t before = testhost::Ledger().attempts;
      const uint64_t failures = testhost::Ledger().injected_failures;
      // Blocks are compared with the count before the call and not with zero, since the open
      // conversion holds blocks of its own.
      const uint64_t blocks = testhost::Ledger().outstanding_blocks;
      // The failure is set by absolute attempt number, so the attempts made so far have to be
      // added to n.
      testhost::FailAttempt(before + n);
      const Outcome o = Place(p, ctx);
      // Disarmed straight after the call. If the call made fewer than n allocations, the pending
      // failure would otherwise hit some later, unrelated one.
      testhost::FailAttempt(0);
      EXPECT_EQ(testhost::Ledger().outstanding_blocks, blocks) << "nothing left behind " << n;
      if (testhost::Ledger().injected_failures == failures) {
        EXPECT_EQ(o.result, RASTER_RECORDED);
        break;
      }
      EXPECT_TRUE(o.result == RASTER_NO_MEMORY || o.result == 0) << n;
      // A record must be added whole or not at all; after a failure nothing may be left in the
      // display list.
      EXPECT_TRUE(o.records.empty()) << "no half record after failure " << n;
    }
  }
}

}  // namespace

// Within the clip box a cropped image covers each device pixel with the
// source pixel the uncropped one gives it, in every orientation.
TEST_F(RasterTest, CroppedQuarterTurnsAndMirrorsKeepTheirPixels) {
  for (int mirror = 0; mirror < 2; ++mirror) {
    for (int q = 0; q < 4; ++q) {
      Placement p = WholeSource(7, 5);
      const AffineMatrix full = Upright(mirror, q, 3, 100);
      p.transform = full;
      const std::string why = "turn " + std::to_string(q) + " mirror " + std::to_string(mirror);
      const Outcome whole = Place(p, ctx);
      ASSERT_EQ(whole.result, RASTER_RECORDED) << why;
      // Called for its checks and for filling stored_. The returned payload is dropped because the
      // second call to One below would invalidate it, so the bytes are copied and decoded again.
      One(whole);
      const std::vector<uint8_t> whole_bytes = stored_;  // outlives the next record
      spdl::BrushPayload a;
      std::string error;
      ASSERT_TRUE(spdl::DecodeBrushPayload(AsRecord(whole_bytes), &a, &error)) << error;
      const DevicePixels da = Expand(a);
      // A clip box that cuts every side by a different amount.
      const int cx0 = a.x + 4, cx1 = a.x + a.width - 1 - 5;
      // The cuts are 4 left, 5 right, 2 at the top and 6 at the bottom. Since they all differ, a
      // crop taken from the wrong end in a mirrored or turned image shows up as wrong pixels. They
      // are also not multiples of the scale 3, so some source pixels are cut in part.
      const int cy0 = a.y + 2, cy1 = a.y + a.rows - 1 - 6;
      p.clip = ClipRect(cx0, cy0, cx1, cy1);
      const Outcome cut = Place(p, ctx);
      ASSERT_EQ(cut.result, RASTER_RECORDED) << why;
      const spdl::BrushPayload b = One(cut);
      // The cropped record has to match the clip box exactly; both edges are inclusive, hence the
      // + 1 in the sizes.
      EXPECT_EQ(b.x, cx0) << why;
      EXPECT_EQ(b.y, cy0) << why;
      EXPECT_EQ(b.width, cx1 - cx0 + 1) << why;
      EXPECT_EQ(b.rows, cy1 - cy0 + 1) << why;
      const DevicePixels db = Expand(b);
      // Cropping has to drop the source columns and rows that are no longer seen, and not merely
      // set their counts to zero.
      EXPECT_LT(b.columns * b.stored_rows, a.columns * a.stored_rows) << why;
      for (int y = cy0; y <= cy1; ++y)
        for (int x = cx0; x <= cx1; ++x) {
          // The same device pixel has different column and row numbers in the two grids once the
          // crop has dropped cells, so the samples behind the numbers are compared and never the
          // numbers.
          auto ia = da.cells.find({x, y});
          auto ib = db.cells.find({x, y});
          ASSERT_TRUE(ia != da.cells.end() && ib != db.cells.end()) << why << ": " << x << "," << y;
          for (uint32_t k = 0; k < b.planes; ++k)
            ASSERT_EQ(b.Sample(k, ib->second.first, ib->second.second),
                      a.Sample(k, ia->second.first, ia->second.second))
                << why << ": pixel " << x << "," << y << " plane " << k;
        }
    }
  }
}

// A rotated image far larger than the page is cut to the clip box; inside
// it the cut record still samples the source where the transform puts it.
TEST_F(RasterTest, RotatedImagePastTheHeadRangeIsCutAndStillSampled) {
  const float c = std::cos(0.5236f), s = std::sin(0.5236f);
  Placement p = WholeSource(5, 4);
  const float k = 20000.0f;
  // One source pixel is 20000 device pixels wide, so the 201 pixels of the clip box span only
  // about 0.01 of it. Device (0, 0) maps back to about (2.30, 0.98), and the whole box lies inside
  // source pixel (2, 0).
  p.transform = {k * c, k * s, -k * s, k * c, -30000, -40000};
  p.clip = ClipRect(0, 0, 200, 200);
  const Outcome o = Place(p, ctx);
  ASSERT_EQ(o.result, RASTER_RECORDED);
  const spdl::BrushPayload b = One(o);
  EXPECT_EQ(b.kind, 4u);
  const DevicePixels d = Expand(b);
  int checked = 0;
  for (int y = 0; y <= 200; y += 3)
    for (int x = 0; x <= 200; x += 3) {
      const SourcePoint sp = MapToSource(p, x + 0.5, y + 0.5);
      // The margin has to be this narrow. At these positions the fraction of t is about 0.98, so
      // the 0.2 or 0.15 of the other tests would skip every pixel. Rounding matters less here, a
      // device pixel being 1/20000 of a source pixel.
      const double fs = sp.s - std::floor(sp.s), ft = sp.t - std::floor(sp.t);
      if (fs < 0.01 || fs > 0.99 || ft < 0.01 || ft > 0.99) continue;
      const int i = static_cast<int>(std::floor(sp.s)), j = static_cast<int>(std::floor(sp.t));
      ASSERT_TRUE(ShowsSourcePixel(p, b, d, x, y, i, j));
      checked += i >= 0 && i < int(p.width) && j >= 0 && j < int(p.height);
    }
  EXPECT_GT(checked, 100);
}

// Random upright placements (quarter turns, mirrors, whole-pixel scales and
// offsets, viewboxes reaching outside the source, every tile mode): the
// first tile or the image, expanded by its counts, shows at each device
// pixel the source pixel the inverse mapping finds there (or nothing where
// the viewbox leaves the source).
TEST_F(RasterTest, RandomUprightPlacementsMatchTheSampler) {
  std::mt19937 rng(5);
  int checked = 0, records = 0;
  for (int trial = 0; trial < 400; ++trial) {
    Placement p;
    p.width = 1 + rng() % 6;
    p.height = 1 + rng() % 6;
    p.pixels = Distinct(p.width, p.height, 3);
    // Relies on the five tile modes having consecutive values from TILE_NONE on.
    p.tile_mode = TILE_NONE + rng() % 5;
    // Viewbox origins run from -3 to 3 and sizes from 1 to 6 against sources of 1 to 6, so
    // viewboxes fall inside, across and wholly outside the source.
    const float vx = static_cast<float>(static_cast<int>(rng() % 7) - 3);
    const float vy = static_cast<float>(static_cast<int>(rng() % 7) - 3);
    const float vw = static_cast<float>(1 + rng() % 6), vh = static_cast<float>(1 + rng() % 6);
    const float vb[4] = {vx, vy, vw, vh};
    const float vp[4] = {0, 0, vw, vh};
    std::memcpy(p.viewbox, vb, sizeof vb);
    std::memcpy(p.viewport, vp, sizeof vp);
    // At 3 or more device pixels per source pixel, the unskipped middle is at least 0.6 * 3 = 1.8
    // pixels long, so every source pixel has a centre that is tested.
    const float k = static_cast<float>(3 + rng() % 3);
    const bool mirror = rng() % 2;
    const int q = static_cast<int>(rng() % 4);
    // The longest tile is a flipped one of 2 * 6 columns at scale 5, which is 60 pixels. From 120
    // it reaches 60 or 180 depending on the turn, the very area scanned below.
    p.transform = Upright(mirror, q, k, 120);
    const Outcome o = Place(p, ctx);
    const std::string why = "trial " + std::to_string(trial);
    if (o.records.empty()) continue;  // the viewbox misses the source
    ASSERT_EQ(o.result, RASTER_RECORDED) << why;
    const spdl::BrushPayload b = One(o);
    ASSERT_LE(b.kind, 1u) << why;
    ++records;
    const DevicePixels d = Expand(b);
    const bool flip_x = p.tile_mode == TILE_FLIP_X || p.tile_mode == TILE_FLIP_XY;
    const bool flip_y = p.tile_mode == TILE_FLIP_Y || p.tile_mode == TILE_FLIP_XY;
    const int tw = static_cast<int>(vw) * (flip_x ? 2 : 1), th = static_cast<int>(vh) * (flip_y ? 2 : 1);
    for (int y = 60; y < 180; ++y)
      for (int x = 60; x < 180; ++x) {
        const SourcePoint sp = MapToSource(p, x + 0.5, y + 0.5);
        const double fs = sp.s - std::floor(sp.s), ft = sp.t - std::floor(sp.t);
        if (fs < 0.2 || fs > 0.8 || ft < 0.2 || ft > 0.8) continue;
        int c = static_cast<int>(std::floor(sp.s)), r = static_cast<int>(std::floor(sp.t));
        // The expansion holds one tile, while the inverse mapping knows no bounds, so positions in
        // its neighbours are left out.
        if (c < 0 || r < 0 || c >= tw || r >= th) continue;  // outside the first tile or image
        // Folds the mirrored half back: in a tile of 12 columns, column 7 reads 12 - 1 - 7 = 4.
        if (flip_x && c >= tw / 2) c = tw - 1 - c;
        if (flip_y && r >= th / 2) r = th - 1 - r;
        // The mapped position counts from the viewbox's corner, so its origin is added last. With
        // vx = -2, tile column 1 is source column -1, where nothing may be shown.
        const int i = c + static_cast<int>(vx), j = r + static_cast<int>(vy);
        ASSERT_TRUE(ShowsSourcePixel(p, b, d, x, y, i, j)) << why;
        checked += i >= 0 && i < int(p.width) && j >= 0 && j < int(p.height);
      }
  }
  // Trials without a record are skipped above, so this keeps a placement that wrongly records
  // nothing from passing unnoticed.
  EXPECT_GT(records, 300);
  EXPECT_GT(checked, 5000);
}

// Random reduced upright placements: whichever source pixel nearest-neighbour
// reduction keeps for a device pixel lies within a device pixel's reach of
// where the inverse mapping puts it, in every orientation and tile mode.
TEST_F(RasterTest, RandomReducedPlacementsKeepNearbySourcePixels) {
  std::mt19937 rng(9);
  int checked = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Placement p;
    p.width = 10 + rng() % 30;
    p.height = 10 + rng() % 30;
    // R and G name the source column and row.
    p.pixels.assign(size_t(p.width) * p.height * 3, 0);
    for (uint32_t j = 0; j < p.height; ++j)
      for (uint32_t i = 0; i < p.width; ++i) {
        // Each pixel carries its own position, so a stored sample tells directly which column and
        // row the reduction kept. Sizes stay below 40, so both fit in a byte.
        p.pixels[(size_t(j) * p.width + i) * 3] = static_cast<uint8_t>(i);
        p.pixels[(size_t(j) * p.width + i) * 3 + 1] = static_cast<uint8_t>(j);
      }
    p.tile_mode = TILE_NONE + rng() % 5;
    const float vb[4] = {0, 0, static_cast<float>(p.width), static_cast<float>(p.height)};
    std::memcpy(p.viewbox, vb, sizeof vb);
    std::memcpy(p.viewport, vb, sizeof vb);
    // Scales run from 0.2 to 0.89, always below 1, so there are more source pixels than device
    // pixels and some have to be dropped.
    const float k = 0.2f + static_cast<float>(rng() % 70) / 100.0f;
    const bool mirror = rng() % 2;
    const int q = static_cast<int>(rng() % 4);
    p.transform = Upright(mirror, q, k, 100);
    const Outcome o = Place(p, ctx);
    const std::string why = "trial " + std::to_string(trial);
    ASSERT_EQ(o.result, RASTER_RECORDED) << why;
    const spdl::BrushPayload b = One(o);
    const DevicePixels d = Expand(b);
    const bool flip_x = p.tile_mode == TILE_FLIP_X || p.tile_mode == TILE_FLIP_XY;
    const bool flip_y = p.tile_mode == TILE_FLIP_Y || p.tile_mode == TILE_FLIP_XY;
    const int tw = int(p.width) * (flip_x ? 2 : 1), th = int(p.height) * (flip_y ? 2 : 1);
    // A tile's counts spread it over the whole pixels of its period, so its
    // far end may lag by up to a pixel more.
    const double reach = (p.tile_mode == TILE_NONE ? 1.0 : 2.0) / k + 1.5;
    // At k = 0.5 the reach is 1 / 0.5 + 1.5 = 3.5 source pixels for an image and 5.5 for a tile.
    // Only pixels the record covers are visited, so this test is about which pixel was kept and
    // not about coverage.
    for (const auto& [xy, cell] : d.cells) {
      const SourcePoint sp = MapToSource(p, xy.first + 0.5, xy.second + 0.5);
      if (sp.s < 0 || sp.t < 0 || sp.s >= tw || sp.t >= th) continue;  // not the first tile
      double i = sp.s, j = sp.t;
      // This is a position and not an index, so it mirrors about the tile's end without the - 1:
      // with a width of 10, 12.25 becomes 7.75.
      if (flip_x && i >= p.width) i = tw - i;
      if (flip_y && j >= p.height) j = th - j;
      // The sample is a column number; adding 0.5 gives that pixel's centre, which is comparable
      // with the mapped position.
      const double si = b.Sample(0, cell.first, cell.second) + 0.5;
      const double sj = b.Sample(1, cell.first, cell.second) + 0.5;
      ASSERT_LE(std::fabs(si - i), reach) << why << ": " << xy.first << "," << xy.second;
      ASSERT_LE(std::fabs(sj - j), reach) << why << ": " << xy.first << "," << xy.second;
      ++checked;
    }
  }
  EXPECT_GT(checked, 10000);
}

// A rotated tile whose period is far larger than the clip box samples only
// the cells the clip box can show: through the reference painter every
// pixel of the clip box gets what the fully sampled tile gives it, and most
// of the grid is left clear.
TEST_F(RasterTest, TilesFarLargerThanTheClipSampleOnlyWhatTheClipShows) {
  std::mt19937 rng(11);
  int compared = 0, mostly_clear = 0;
  const int trials = 24;
  for (int trial = 0; trial < trials; ++trial) {
    Placement p;
    p.width = 3 + rng() % 5;
    p.height = 3 + rng() % 5;
    p.pixels = Distinct(p.width, p.height, 3);
    // Relies on the four repeating modes following one another from TILE_TILE; TILE_NONE is left
    // out because images are cropped and not thinned.
    p.tile_mode = TILE_TILE + rng() % 4;
    // Sometimes a viewbox reaching past the source: a masked tile.
    const float vx = rng() % 3 == 0 ? -1.0f : 0.0f;
    const float vb[4] = {vx, 0, static_cast<float>(p.width), static_cast<float>(p.height)};
    std::memcpy(p.viewbox, vb, sizeof vb);
    std::memcpy(p.viewport, vb, sizeof vb);
    // Angles run from 0.1 to 1.49 radians, short of a quarter turn, so no placement is upright and
    // each takes the path for turned tiles.
    const float angle = 0.1f + static_cast<float>(rng() % 140) / 100.0f;
    const float k = 20.0f + static_cast<float>(rng() % 60);
    const float shear = rng() % 2 ? 0.0f : 0.3f;
    p.transform = {k * std::cos(angle), k * std::sin(angle), -k * std::sin(angle) + k * shear,
                   k * std::cos(angle), static_cast<float>(rng() % 300),
                   static_cast<float>(rng() % 300)};
    const std::string why = "trial " + std::to_string(trial);
    // This wide clip box gives the reference: the same tile with its grid sampled in full.
    p.clip = ClipRect(-1000, -1000, 3000, 3000);
    const Outcome full = Place(p, ctx);
    // The small box is 1 to 12 pixels a side, against a scale of at least 20 pixels per source
    // pixel, so it sees only a few cells of the tile.
    const int x0 = 50 + static_cast<int>(rng() % 900), y0 = 50 + static_cast<int>(rng() % 900);
    const int x1 = x0 + static_cast<int>(rng() % 12), y1 = y0 + static_cast<int>(rng() % 12);
    p.clip = ClipRect(x0, y0, x1, y1);
    const Outcome cut = Place(p, ctx);
    ASSERT_EQ(full.result, RASTER_RECORDED) << why;
    ASSERT_EQ(cut.result, RASTER_RECORDED) << why;
    ASSERT_EQ(full.records.size(), 1u);
    ASSERT_EQ(cut.records.size(), 1u);
    uint32_t opcode = 0;
    // The opcode is the first four bytes of a record. The paint step below uses it for both
    // records and skips the 8-byte header to reach the payload.
    std::memcpy(&opcode, full.records[0].data(), 4);
    // Shape rows over the clip box, their stream starting at or left of it.
    std::vector<offtest::RefShapeRow> rows;
    // The row's stream starts 0, 17 or 34 pixels left of the box while the painted span stays the
    // same, so the tile's phase has to follow the device position and not the start of the stream.
    const int start = x0 - static_cast<int>(rng() % 3) * 17;
    for (int y = y0; y <= y1; ++y) rows.push_back({y, start, {{x0, x1}}});
    auto paint = [&](const std::vector<uint8_t>& record) {
      std::map<std::pair<int, int64_t>, std::vector<uint8_t>> pixels;
      const std::vector<uint8_t> payload(record.begin() + 8, record.end());
      offtest::RefPaintBrush(opcode, payload, 3, 40, rows, 0, y0, uint32_t(y1 - y0 + 1),
                             uint32_t(x1 + 1), [&](int32_t y, int64_t x, const uint8_t* s) {
                               pixels[{y, x}].assign(s, s + 3);
                             });
      return pixels;
    };
    const auto want = paint(full.records[0]);
    const auto got = paint(cut.records[0]);
    // Comparing whole maps checks coverage as well as colour: a pixel painted by only one of the
    // two records is a difference.
    EXPECT_EQ(got, want) << why;
    compared += static_cast<int>(want.size());
    // The payloads differ only in cells the clip box cannot show.
    One(full);
    // The next call to One replaces stored_, so the full record's bytes are copied first and its
    // payload is decoded from the copy.
    const std::vector<uint8_t> full_bytes = stored_;
    spdl::BrushPayload fa;
    std::string error;
    ASSERT_TRUE(spdl::DecodeBrushPayload(AsRecord(full_bytes), &fa, &error)) << error;
    const spdl::BrushPayload b = One(cut);
    // The clip must not change the grid's size, because the repeats are placed by it. Cells out of
    // sight stay in the grid and are only left at zero.
    ASSERT_EQ(b.columns, fa.columns) << why;
    ASSERT_EQ(b.stored_rows, fa.stored_rows) << why;
    uint64_t clear = 0, cells = uint64_t(b.columns) * b.stored_rows;
    // A cell counts as clear only if the full tile has a non-zero sample there, so cells that are
    // zero anyway, such as masked ones, do not inflate the count.
    for (uint32_t r = 0; r < b.stored_rows; ++r)
      for (uint32_t c = 0; c < b.columns; ++c)
        clear += b.Sample(0, c, r) == 0 && fa.Sample(0, c, r) != 0;
    mostly_clear += clear * 2 > cells;
  }
  EXPECT_GT(compared, trials * 20);
  // A box may happen to lie where many cells are needed, so more than half the trials, and not all
  // of them, must leave over half of their grid clear.
  EXPECT_GT(mostly_clear, trials / 2);

  // A clip box with no pixel (right of it left of its left) shows no cell.
  Placement p = Square4(TILE_TILE);
  p.transform = {20, 10, 0, 20, 10, 20};
  p.clip = ClipRect(40, 40, 30, 50);
  const Outcome o = Place(p, ctx);
  // The tile is still recorded although no cell can be seen, and all its samples stay zero.
  ASSERT_EQ(o.result, RASTER_RECORDED);
  const spdl::BrushPayload b = One(o);
  for (uint32_t r = 0; r < b.stored_rows; ++r)
    for (uint32_t c = 0; c < b.columns; ++c) ASSERT_EQ(b.Sample(0, c, r), 0) << c << "," << r;
}

// A planar source handed over as a row source records what its pixels
// record: byte for byte, upright, mirrored, turned, rotated and skewed,
// with viewboxes reaching past the source, clip boxes large and small, and
// planes that are zero everywhere, somewhere and nowhere (the plane flags
// come from the source's account rather than from the rows decoded). A tall
// source squeezed into a few device rows paints only the rows read.
namespace {

// An in-memory planar source behind the row-source callbacks. A row is row_bytes long and holds
// plane after plane, width bytes each. The counters add up over all calls, so a test can tell how
// much of the source was asked for.
struct HeldRows {
  const std::vector<uint8_t>* pixels;
  uint64_t row_bytes;
  uint32_t width, planes;
  uint64_t painted = 0, window_pixels = 0;

  static int Paint(void* self, const uint32_t* rows, uint32_t n, uint8_t* out, ConversionContext*) {
    auto* h = static_cast<HeldRows*>(self);
    // The output is packed in the order of the request: row rows[m] goes to place m, whatever its
    // number in the source.
    for (uint32_t m = 0; m < n; ++m)
      std::memcpy(out + m * h->row_bytes, h->pixels->data() + rows[m] * h->row_bytes, h->row_bytes);
    h->painted += n;
    return 1;
  }
  // Columns [windows[2m], windows[2m + 1]) of each row, plane after plane,
  // packed.
  static int Windows(void* self, const uint32_t* rows, const uint32_t* windows, uint32_t n,
                     uint8_t* out, ConversionContext*) {
    auto* h = static_cast<HeldRows*>(self);
    for (uint32_t m = 0; m < n; ++m) {
      const uint32_t c0 = windows[2 * m], c1 = windows[2 * m + 1];
      // These are expectations and not assertions because a fatal gtest assertion can only stand
      // in a function that returns void.
      EXPECT_LT(c0, c1);
      EXPECT_LE(c1, h->width);
      // Requested rows must rise strictly, so no row is asked for twice in one call.
      if (m) {
        EXPECT_LT(rows[m - 1], rows[m]);
      }
      // Output moves on by the window's own width for each plane. Windows may differ from row to
      // row, so the rows have no fixed stride in the output.
      for (uint32_t p = 0; p < h->planes; ++p, out += c1 - c0)
        std::memcpy(out, h->pixels->data() + rows[m] * h->row_bytes + p * h->width + c0, c1 - c0);
      h->window_pixels += c1 - c0;
    }
    h->painted += n;
    return 1;
  }
  static int NonZero(void* self, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1,
                     uint32_t wanted, uint32_t* planes, ConversionContext*) {
    auto* h = static_cast<HeldRows*>(self);
    *planes = 0;
    for (uint32_t r = r0; r < r1; ++r)
      for (uint32_t p = 0; p < h->planes; ++p) {
        // Only the planes whose bit is set in wanted are examined, and the others report 0. A
        // wanted value of 5, for example, looks at planes 0 and 2.
        if (!(wanted >> p & 1)) continue;
        for (uint32_t x = c0; x < c1; ++x)
          if ((*h->pixels)[r * h->row_bytes + p * h->width + x]) *planes |= 1u << p;
      }
    return 1;
  }
};

}  // namespace

TEST_F(RasterTest, RowSourcesRecordWhatTheirPixelsRecord) {
  std::mt19937 rng(23);
  struct Kind {
    uint32_t kind, output;
  };
  const Kind kinds[] = {{COLOR_SRGB, OUT_RGB}, {COLOR_SRGB_ALPHA, OUT_RGBA},
                        {COLOR_SRGB_ALPHA, OUT_ALPHA}, {COLOR_GRAY, OUT_GRAY}};
  int recorded = 0, flagged_differently = 0;
  for (int trial = 0; trial < 160; ++trial) {
    const Kind k = kinds[trial % 4];
    const uint32_t spp = SamplesPerPixelOfKind(k.kind);
    const uint32_t w = 2 + rng() % 40, h = 2 + rng() % 60;
    std::vector<uint8_t> pixels(size_t(w) * h * spp);
    // Per plane: zero everywhere, non-zero in one pixel, or random.
    for (uint32_t p = 0; p < spp; ++p) {
      // The modes make a plane zero everywhere, non-zero in a single pixel, or random with extra
      // zeros. The single pixel often lies in a row that no cell reads, which is where flags taken
      // from the decoded rows would go wrong.
      const uint32_t mode = rng() % 3;
      const uint32_t lone = rng() % (w * h);
      for (uint32_t i = 0; i < w * h; ++i) {
        uint8_t v = mode == 2 ? static_cast<uint8_t>(rng() % 4 ? rng() : 0) : 0;
        if (mode == 1 && i == lone) v = 77;
        // The position is the row's start, then the plane's, then the column. With w = 10, spp =
        // 3, i = 25 and p = 1 that is 2 * 30 + 10 + 5 = 75.
        pixels[(i / w) * w * spp + p * w + i % w] = v;
      }
    }
    Placement p;
    p.pixels = pixels;
    p.width = w;
    p.height = h;
    p.format = 128 + 8;
    p.kind = k.kind;
    p.output = k.output;
    const float over = rng() % 4 == 0 ? 2.0f : 0.0f;  // past the source: a masked image
    const float vb[4] = {-over, 0, static_cast<float>(w) + over, static_cast<float>(h)};
    std::memcpy(p.viewbox, vb, sizeof vb);
    std::memcpy(p.viewport, vb, sizeof vb);
    // Scales from 0.05 to 4.04 cover strong reduction, where many rows are never read, as well as
    // enlargement.
    const float sx = 0.05f + static_cast<float>(rng() % 400) / 100.0f;
    const float sy = 0.05f + static_cast<float>(rng() % 400) / 100.0f;
    const float a = static_cast<float>(rng() % 628) / 100.0f;
    const float dx = static_cast<float>(rng() % 200), dy = static_cast<float>(rng() % 200);
    const uint32_t kind = rng() % 4;
    // The mirrored and the turned placement extend to the left of their origin, so they are moved
    // 100 further right to stay near the clip boxes.
    switch (kind) {
      case 0: p.transform = {sx, 0, 0, sy, dx, dy}; break;
      case 1: p.transform = {-sx, 0, 0, sy, dx + 100, dy}; break;
      case 2: p.transform = {0, sx, -sy, 0, dx + 100, dy}; break;
      default:
        p.transform = {sx * std::cos(a), sx * std::sin(a), -sy * std::sin(a) + (rng() % 2 ? 0.4f : 0.0f),
                       sy * std::cos(a), dx, dy};
    }
    // Clip boxes about the placement's origin, of one to 300 pixels a side.
    const int cx = static_cast<int>(dx) - 60 + static_cast<int>(rng() % 100);
    const int cy = static_cast<int>(dy) - 60 + static_cast<int>(rng() % 100);
    // About two thirds of the boxes are up to 300 pixels wide and the rest 1 to 4, since an extent
    // of 0 still covers one pixel with inclusive edges.
    const int cw = rng() % 3 ? static_cast<int>(rng() % 300) : static_cast<int>(rng() % 4);
    const int ch = rng() % 3 ? static_cast<int>(rng() % 300) : static_cast<int>(rng() % 4);
    p.clip = ClipRect(cx, cy, cx + cw, cy + ch);
    const std::string why = "trial " + std::to_string(trial);

    // The reference result comes from the same placement with its pixels handed over directly.
    const Outcome want = Place(p, ctx);
    // Whole rows, then (every other turned or skewed placement: upright
    // ones paint whole rows) only the columns read.
    HeldRows held = {&pixels, uint64_t(w) * spp, w, spp};
    // Copied before any painting, so each pass counts from zero.
    HeldRows windowed = held;
    for (HeldRows* source_rows : {&held, &windowed}) {
      if (source_rows == &windowed && (kind != 3 || trial % 2)) break;
      // A null window callback means that whole rows are asked for through Paint; with it set, a
      // source can be asked for part of a row.
      const RasterRowSource source = {source_rows, HeldRows::Paint, HeldRows::NonZero,
                                      source_rows == &windowed ? HeldRows::Windows : nullptr};
      ColorConverter* cv = CreateColorConverter(SAMPLE_BYTE, ctx);
      ASSERT_NE(cv, nullptr);
      // A converter is made for each pass and must be selected and opened before painting. It is
      // destroyed before the comparisons, so a failed assertion there does not leave it behind.
      ASSERT_EQ(cv->Select(nullptr, p.kind, p.output, cv), 1);
      ASSERT_EQ(cv->Open(cv, ctx), 1);
      const int got_result = PaintTransformedRowSource(&source, w, h, p.dpi, p.dpi, p.format,
                                                       p.viewbox, p.viewport, &p.transform, cv,
                                                       1.0f, ctx, &p.clip);
      cv->Destroy(cv, ctx);
      // The records are taken after every pass, so the next one is compared with its own output
      // only.
      const std::vector<std::vector<uint8_t>> got = TakeRecords(ctx);
      ASSERT_EQ(got_result, want.result) << why << (source.PaintWindows ? ", windows" : "");
      ASSERT_EQ(got, want.records) << why << (source.PaintWindows ? ", windows" : "");
      // At most h rows in total, so working in several batches must not decode the source over and
      // over.
      EXPECT_LE(source_rows->painted, h) << why;
    }
    EXPECT_LE(windowed.window_pixels, uint64_t(w) * h) << why;
    recorded += want.result == RASTER_RECORDED;
    // Cases where the decoded rows alone would flag a plane differently.
    if (want.result == RASTER_RECORDED && held.painted < h) ++flagged_differently;
  }
  EXPECT_GT(recorded, 40) << recorded;
  // These are recorded cases in which some source rows were never painted. Without enough of them
  // the test would say little about plane flags that have to cover unread rows.
  EXPECT_GT(flagged_differently, 10) << flagged_differently;

  // 20,000 source rows shown in 20 device rows, upright and rotated: the
  // rows the cells read are painted (about one a cell), no more.
  for (float angle : {0.0f, 0.3f}) {
    // 20,000 rows at a scale of 0.001 give 20 device rows, and 8 columns at scale 4 give 32
    // pixels, so the image has about 640 device pixels for 160,000 source pixels.
    const uint32_t w = 8, h = 20000;
    std::vector<uint8_t> pixels = Distinct(w, h, 1);
    Placement p;
    p.pixels = pixels;
    p.width = w;
    p.height = h;
    p.format = 128 + 8;
    p.kind = COLOR_GRAY;
    p.output = OUT_GRAY;
    const float vb[4] = {0, 0, static_cast<float>(w), static_cast<float>(h)};
    std::memcpy(p.viewbox, vb, sizeof vb);
    std::memcpy(p.viewport, vb, sizeof vb);
    p.transform = {4 * std::cos(angle), 4 * std::sin(angle), -0.001f * std::sin(angle),
                   0.001f * std::cos(angle), 50, 50};
    const Outcome want = Place(p, ctx);
    HeldRows held = {&pixels, w, w, 1};
    const RasterRowSource source = {&held, HeldRows::Paint, HeldRows::NonZero, HeldRows::Windows};
    ColorConverter* cv = CreateColorConverter(SAMPLE_BYTE, ctx);
    ASSERT_EQ(cv->Select(nullptr, p.kind, p.output, cv), 1);
    ASSERT_EQ(cv->Open(cv, ctx), 1);
    // The count of pixels read is a running total, so it is noted after the reference placement
    // and only the row source's share is measured.
    const uint64_t before = RasterPixelsRead();
    EXPECT_EQ(PaintTransformedRowSource(&source, w, h, p.dpi, p.dpi, p.format, p.viewbox,
                                        p.viewport, &p.transform, cv, 1.0f, ctx, &p.clip),
              want.result);
    const uint64_t read = RasterPixelsRead() - before;
    cv->Destroy(cv, ctx);
    EXPECT_EQ(TakeRecords(ctx), want.records) << angle;
    EXPECT_GT(held.painted, 0u) << angle;
    // The turned image also needs cells around its slanted edges, hence a limit above 640, yet far
    // below the 20,000 rows of the source.
    EXPECT_LE(held.painted, 1500u) << angle;
    EXPECT_LE(read, 1500u) << angle;
    // Turned, each painted row is read at a column or two, not all eight.
    if (angle != 0.0f) {
      // An average of two columns per painted row. The upright pass is left out because it paints
      // whole rows and does not go through the windows.
      EXPECT_LE(held.window_pixels, 2 * held.painted) << angle;
    }
  }
}
