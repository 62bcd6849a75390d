// Fill and clip drivers end to end: paths parsed into geometry objects are
// filled under rectangle and region clips and the records are decoded and
// compared with the reference rasterizer, plus the metamorphic relations
// (translation, reversal, clip intersection, nested clips, polygon vs span
// form) and the failure paths through the fake host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "conversion_test.h"
#include "fake_host.h"
#include "scan/scan.h"
#include "scan_reference.h"
#include "spdl_decode.h"

using testhost::FakeHost;

namespace {

scanref::PixelSet ToSet(const spdl::ShapePixels& px) {
  scanref::PixelSet s;
  for (const auto& row : px.rows)
    for (auto sp : row.second)
      for (int32_t x = sp.first; x <= sp.second; ++x) s.insert({x, row.first});
  return s;
}

scanref::PixelSet Intersection(const scanref::PixelSet& a, const scanref::PixelSet& b) {
  scanref::PixelSet out;
  for (auto p : a)
    if (b.count(p)) out.insert(p);
  return out;
}

// The first differences of two pixel sets, for failure messages.
std::string Diff(const scanref::PixelSet& got, const scanref::PixelSet& want) {
  std::string out;
  int shown = 0;
  for (auto p : got)
    if (!want.count(p) && shown++ < 12)
      out += " +(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
  for (auto p : want)
    if (!got.count(p) && shown++ < 24)
      out += " -(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
  return out.empty() ? " same" : out;
}
#define EXPECT_PIXELS(got, want) EXPECT_TRUE((got) == (want)) << Diff(got, want)
#define ASSERT_PIXELS(got, want) ASSERT_TRUE((got) == (want)) << Diff(got, want)

// A sweep's result against the touched set: nothing outside it, and only
// pixels that a steep segment meets may be missing (a steep segment leaving
// a row at an event adds no column there).
#define EXPECT_SWEPT(got, want, figs) EXPECT_EQ(scanref::CheckSweep(got, want, figs), "")
#define ASSERT_SWEPT(got, want, figs) ASSERT_EQ(scanref::CheckSweep(got, want, figs), "")

// One figure whose y changes direction only at its top and bottom: the
// fill takes the single-figure path, exact to the touched set.
bool SingleMonotoneFigure(const std::vector<scanref::Figure>& figs) {
  if (figs.size() != 1) return false;
  const scanref::Figure& f = figs[0];
  int changes = 0, last = 0;
  for (size_t k = 0; k < 2 * f.size(); ++k) {
    int64_t dy = f[(k + 1) % f.size()].y - f[k % f.size()].y;
    int dir = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    if (dir == 0) continue;
    if (last != 0 && dir != last && k >= f.size()) ++changes;
    last = dir;
  }
  return changes <= 2;
}

// 1 when every point lies in the clip rectangle: a figure reaching out of it
// is swept (it may lose the columns a steep segment leaves a row by) even
// when it is a single monotone figure.
bool InsideClip(const std::vector<scanref::Figure>& figs, const GeometryObject* clip) {
  for (const scanref::Figure& f : figs)
    for (const scanref::Pt& p : f)
      if (p.x < clip->ClipLeft || p.x > clip->ClipRight || p.y < clip->ClipTop ||
          p.y > clip->ClipBottom)
        return false;
  return true;
}

scanref::PixelSet Box(int x0, int y0, int x1, int y1) {
  scanref::PixelSet s;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) s.insert({x, y});
  return s;
}

// The quantised polygons of a path without curves.
std::vector<scanref::Figure> Figures(GeometryObject* g) {
  std::vector<scanref::Figure> figs;
  uint32_t n = g->Ops->GetPathItemCount(g);
  g->Ops->BeginPathIteration(g);
  for (uint32_t i = 0; i < n; ++i) {
    PathItem* it = g->Ops->NextPathItem(g);
    scanref::Pt p{FloatToFixed24_8(it->x), FloatToFixed24_8(it->y)};
    if (it->kind == PATH_MOVE || figs.empty()) figs.emplace_back();
    if (it->kind == PATH_CLOSE) {
      figs.emplace_back();
      continue;
    }
    figs.back().push_back(p);
  }
  std::vector<scanref::Figure> out;
  for (auto& f : figs)
    if (!f.empty()) out.push_back(f);
  return out;
}

struct FillResult {
  int ok = 0;
  std::vector<uint32_t> opcodes;
  scanref::PixelSet pixels;
};

class FillTest : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(host.SetA4(ctx, 300), 1);
  }
  void TearDown() override {
    for (GeometryObject* g : owned) DestroyGeometry(g, ctx);
    ConversionTest::TearDown();
  }
  GeometryObject* Page(int x0, int y0, int x1, int y1) {
    GeometryObject* g = CreatePageGeometry(x0 * 256, y0 * 256, x1 * 256, y1 * 256, ctx);
    EXPECT_NE(g, nullptr);
    owned.push_back(g);
    return g;
  }
  GeometryObject* Path(const std::string& text) {
    GeometryObject* g = CreatePathGeometry(ctx);
    EXPECT_NE(g, nullptr);
    EXPECT_EQ(g->Ops->ParseAbbreviatedGeometry(text.c_str(), g, ctx), 1) << text;
    owned.push_back(g);
    return g;
  }
  void SetPath(GeometryObject* g, const std::string& text) {
    g->Ops->RewindPointStore(g);
    EXPECT_EQ(g->Ops->ParseAbbreviatedGeometry(text.c_str(), g, ctx), 1) << text;
  }
  // Fills with the fail_at-th allocation attempt from now failing (0:
  // none): the result byte (2 when the flush fails), then the records.
  std::vector<uint8_t> FailingFill(GeometryObject* page, GeometryObject* path, bool nonzero, uint64_t fail_at) {
    testhost::FailAttempt(fail_at ? testhost::Ledger().attempts + fail_at : 0);
    std::vector<uint8_t> out{
        static_cast<uint8_t>(nonzero ? FillPathNonZero(page, path, ctx) : FillPathEvenOdd(page, path, ctx))};
    testhost::FailAttempt(0);
    if (FlushDisplayList(ctx) != 1) out[0] = 2;
    for (const auto& chunk : host.pending.chunks) out.insert(out.end(), chunk.begin(), chunk.end());
    host.pending.chunks.clear();
    return out;
  }
  // Runs `run(n)` with each allocation attempt of an unfailed run failing in
  // turn: each run fails or gives the unfailed bytes.
  template <typename Run>
  void ExpectEachFailureFailsOrKeepsTheBytes(Run run, const char* what) {
    const uint64_t before = testhost::Ledger().attempts;
    const std::vector<uint8_t> whole = run(0);
    ASSERT_EQ(whole[0], 1) << what;
    const uint64_t attempts = testhost::Ledger().attempts - before;
    for (uint64_t n = 1; n <= attempts; ++n) {
      const std::vector<uint8_t> got = run(n);
      if (got[0] == 1) {
        EXPECT_EQ(got, whole) << what << ", failing attempt " << n;
      }
    }
    FreeDisplayListStore(ctx);
  }
  // Fills and decodes what was written, checking every record against the
  // clip rectangle.
  FillResult Fill(GeometryObject* clip, GeometryObject* path, bool nonzero) {
    FillResult r;
    r.ok = nonzero ? FillPathNonZero(clip, path, ctx) : FillPathEvenOdd(clip, path, ctx);
    size_t before = host.pending.chunks.size();
    EXPECT_EQ(FlushDisplayList(ctx), 1);
    spdl::ShapeLimits lim;
    lim.check_columns = lim.check_rows = true;
    lim.x0 = clip->ClipLeft >> 8, lim.x1 = clip->ClipRight >> 8;
    lim.y0 = clip->ClipTop >> 8, lim.y1 = clip->ClipBottom >> 8;
    for (size_t c = before; c < host.pending.chunks.size(); ++c) {
      std::vector<spdl::Record> recs;
      std::string error;
      const auto& chunk = host.pending.chunks[c];
      EXPECT_TRUE(spdl::ParseRecords(chunk.data(), chunk.size(), &recs, &error)) << error;
      for (const auto& rec : recs) {
        r.opcodes.push_back(rec.opcode);
        spdl::ShapePixels px;
        EXPECT_TRUE(spdl::DecodeShapePixels(rec, &px, &error, &lim))
            << error << " in " << spdl::DescribeRecord(rec);
        for (auto p : ToSet(px)) r.pixels.insert(p);
      }
    }
    return r;
  }
  scanref::PixelSet ClipPixels(GeometryObject* g) {
    if (g->ClipKind == CLIP_EMPTY) return {};
    if (g->ClipKind == CLIP_RECT)
      return Box(g->ClipLeft >> 8, g->ClipTop >> 8, g->ClipRight >> 8, g->ClipBottom >> 8);
    spdl::ShapePixels px;
    std::string error;
    spdl::ShapeLimits lim;
    lim.check_columns = lim.check_rows = true;
    lim.x0 = g->ClipLeft >> 8, lim.x1 = g->ClipRight >> 8;
    lim.y0 = g->ClipTop >> 8, lim.y1 = g->ClipBottom >> 8;
    EXPECT_TRUE(spdl::DecodeSpanRegionPixels(g->ClipRegion, g->ClipRegionSize, &px, &error, &lim))
        << error;
    return ToSet(px);
  }
  scanref::PixelSet Reference(GeometryObject* path, bool nonzero, GeometryObject* clip) {
    return scanref::Rasterize(Figures(path), nonzero, clip->ClipLeft >> 8, clip->ClipTop >> 8,
                              clip->ClipRight >> 8, clip->ClipBottom >> 8);
  }
  std::vector<GeometryObject*> owned;
};

struct RecordCase {
  const char* path;
  int clip[4];
  uint32_t opcode;
  const char* why;
};

TEST_F(FillTest, RecordKindsAndPixelsUnderRectangleClips) {
  const RecordCase cases[] = {
      {"M 10,10 L 20,10 20,20 10,20 Z", {0, 0, 100, 100}, 40, "pixel box -> rectangle 10..20"},
      {"M 10,10 L 20,10 20,20 10,20 Z", {12, 0, 15, 18}, 40, "box cut by the clip rectangle"},
      {"M 10.5,10.25 L 20.75,10.5 20.25,20.5 10.25,20.75 Z", {0, 0, 100, 100}, 40,
       "corners in the border pixels"},
      {"M 3.3,1.7 L 17.9,6.2 8.1,9.6 Z", {0, 0, 100, 100}, 30, "small triangle -> row spans"},
      {"M 30,2 L 60,50 5,80 Z", {0, 0, 100, 100}, 90, "tall triangle -> polygon block"},
      {"M 1,1 L 5,1 5,9 Z M 9,1 L 14,9 9,9 Z", {0, 0, 100, 100}, 20, "two figures in one row"},
      {"M 10,5 L 20,5 20,60 10,60 Z M 30,5 L 40,5 40,60 30,60 Z", {0, 0, 100, 100}, 90,
       "two tall figures swept: band rows as a block of two polygons"},
      {"M 10,5 L 20,5 20,60 10,60 Z M 30,5 L 40,5 40,60 30,60 Z", {0, 0, 100, 50}, 20,
       "the same crossing the clip bottom: spans"},
      {"M 1,1 L 20,1 20,12 16,12 16,4 12,4 12,12 8,12 8,4 4,4 4,12 1,12 Z", {0, 0, 100, 100}, 20,
       "comb"},
      {"M 30,2 L 60,50 5,80 Z", {10, 10, 50, 60}, 30, "clipped triangle swept, one span per row"},
      {"M 30,2 L 60,50 5,80 Z M 500,500 L 900,500 900,2000 Z M 300,300 L 301,300 301,301 Z",
       {0, 0, 100, 100}, 90, "later figures outside the clip leave the first one intact"},
      {"M -50,-50 L 150,-40 140,160 -40,150 Z", {5, 6, 40, 41}, 30,
       "big quadrilateral over the clip: swept, one span per row"},
  };
  for (const RecordCase& c : cases) {
    for (bool nonzero : {false, true}) {
      GeometryObject* clip = Page(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
      GeometryObject* path = Path(c.path);
      FillResult r = Fill(clip, path, nonzero);
      EXPECT_EQ(r.ok, 1) << c.why;
      ASSERT_EQ(r.opcodes.size(), 1u) << c.why;
      EXPECT_EQ(r.opcodes[0], c.opcode) << c.why;
      EXPECT_PIXELS(r.pixels, Reference(path, nonzero, clip)) << c.why;
    }
  }
  GeometryObject* clip = Page(0, 0, 100, 100);
  FillResult box = Fill(clip, Path("M 10,10 L 20,10 20,20 10,20 Z"), false);
  EXPECT_PIXELS(box.pixels, Box(10, 10, 20, 20));
}

TEST_F(FillTest, RandomPathsEqualReferenceUnderBothRules) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-15.0f, 60.0f);
  // x before y: two draws in one expression would be unsequenced, and the
  // compilers would build different paths from the same seed.
  auto point = [&] {
    const float x = coord(rng);
    const float y = coord(rng);
    std::string p = std::to_string(x);
    p += ',';
    p += std::to_string(y);
    return p;
  };
  for (int trial = 0; trial < 120; ++trial) {
    std::string text;
    int figures = 1 + trial % 3;
    for (int f = 0; f < figures; ++f) {
      text += "M ";
      text += point();
      text += " L";
      int n = 2 + trial % 6;
      for (int i = 0; i < n; ++i) {
        text += ' ';
        text += point();
      }
      text += " Z ";
    }
    bool nonzero = trial % 2;
    GeometryObject* clip = Page(trial % 7, trial % 5, 40 + trial % 3, 45);
    GeometryObject* path = Path(text);
    FillResult r = Fill(clip, path, nonzero);
    ASSERT_EQ(r.ok, 1);
    if (SingleMonotoneFigure(Figures(path)) && InsideClip(Figures(path), clip))
      ASSERT_PIXELS(r.pixels, Reference(path, nonzero, clip)) << "trial " << trial << ": " << text;
    else
      ASSERT_SWEPT(r.pixels, Reference(path, nonzero, clip), Figures(path))
          << "trial " << trial << ": " << text;
  }
}

TEST_F(FillTest, IntegerTranslationShiftsRecordsExactly) {
  const char* paths[] = {"M 3.3,1.7 L 17.9,6.2 8.1,9.6 Z", "M 30.5,2.25 L 60,50 5.75,80 Z",
                         "M 1,1 L 20,1 20,12 16,12 16,4 12,4 12,12 8,12 8,4 4,4 4,12 1,12 Z",
                         "M 20,2 L 31.8,38.2 1,15.8 39,15.8 8.2,38.2 Z"};
  for (const char* p : paths) {
    GeometryObject* clip = Page(0, 0, 200, 200);
    GeometryObject* a = Path(p);
    GeometryObject* b = Path(p);
    for (uint32_t i = 0; i < b->Ops->GetPathItemCount(b); ++i) {
      PathItem* it = b->Ops->GetPathItemAt(i, b);
      it->x += 37.0f;
      it->y += 11.0f;
    }
    for (bool nonzero : {false, true}) {
      FillResult ra = Fill(clip, a, nonzero), rb = Fill(clip, b, nonzero);
      EXPECT_EQ(ra.opcodes, rb.opcodes) << p;
      scanref::PixelSet shifted;
      for (auto [x, y] : ra.pixels) shifted.insert({x + 37, y + 11});
      EXPECT_PIXELS(rb.pixels, shifted) << p;
    }
  }
}

TEST_F(FillTest, CurvesFillTheSamePixelsWhateverTheClipAroundThem) {
  // A circle of cubics and an ellipse of arcs, much larger than the clip: the
  // runs of flattened points beyond a clip side are thinned, which must not
  // change a pixel inside the clip.
  const char* paths[] = {
      "M 150,50 C 205.2,50 250,94.8 250,150 C 250,205.2 205.2,250 150,250 "
      "C 94.8,250 50,205.2 50,150 C 50,94.8 94.8,50 150,50 Z",
      "M 20,150 A 130,90 30 1 1 280,150 A 130,90 30 1 1 20,150 Z"};
  for (const char* p : paths) {
    for (bool nonzero : {false, true}) {
      GeometryObject* page = Page(0, 0, 400, 400);
      GeometryObject* small = Page(40, 60, 120, 180);
      GeometryObject* path = Path(p);
      FillResult whole = Fill(page, path, nonzero);
      FillResult part = Fill(small, path, nonzero);
      ASSERT_EQ(whole.ok, 1);
      EXPECT_GT(whole.pixels.size(), 20000u) << p;
      EXPECT_PIXELS(part.pixels, Intersection(whole.pixels, Box(40, 60, 120, 180)));
    }
  }
}

TEST_F(FillTest, ReversingAFigureChangesNothingUnderEvenOdd) {
  GeometryObject* clip = Page(0, 0, 200, 200);
  FillResult a = Fill(clip, Path("M 20,2 L 31.8,38.2 1,15.8 39,15.8 8.2,38.2 Z"), false);
  FillResult b = Fill(clip, Path("M 20,2 L 8.2,38.2 39,15.8 1,15.8 31.8,38.2 Z"), false);
  EXPECT_PIXELS(a.pixels, b.pixels);
  FillResult c = Fill(clip, Path("M 2,2 L 12,2 12,12 2,12 Z M 7,7 L 17,7 17,17 7,17 Z"), false);
  FillResult d = Fill(clip, Path("M 2,2 L 12,2 12,12 2,12 Z M 7,7 L 7,17 17,17 17,7 Z"), false);
  EXPECT_PIXELS(c.pixels, d.pixels);
}

TEST_F(FillTest, FillUnderClipRegionEqualsFillIntersectedWithRegion) {
  const char* clips[] = {"M 20,2 L 31.8,38.2 1,15.8 39,15.8 8.2,38.2 Z",
                         "M 0,0 L 40,0 40,40 0,40 Z M 10.5,10.5 L 10.5,29.5 29.5,29.5 29.5,10.5 Z",
                         "M 5,0 L 9,0 9,45 5,45 Z M 15,0 L 19,0 19,45 15,45 Z M 25,0 L 29,0 29,45 25,45 Z"};
  const char* fills[] = {"M 10,10 L 20,10 20,20 10,20 Z", "M 3.3,1.7 L 37.9,6.2 8.1,39.6 Z",
                         "M 2,3 L 38,5 30,44 Z M 0,20 L 45,21 45,30 0,28 Z",
                         "M 12,0.5 L 30,44 3,44 Z"};
  for (const char* cp : clips) {
    GeometryObject* region = Page(0, 0, 60, 60);
    SetPath(region, cp);
    ASSERT_EQ(ClipToPathEvenOdd(region, ctx), 1);
    ASSERT_NE(region->ClipKind, CLIP_RECT) << cp;
    scanref::PixelSet area = ClipPixels(region);
    for (const char* fp : fills) {
      for (bool nonzero : {false, true}) {
        GeometryObject* page = Page(0, 0, 60, 60);
        GeometryObject* path = Path(fp);
        FillResult whole = Fill(page, path, nonzero);
        FillResult under = Fill(region, path, nonzero);
        EXPECT_EQ(under.ok, 1);
        // A single y-monotone figure is written exactly by the single-figure
        // path on the page, but it crosses the region's rectangle and is
        // then swept, where a steep segment leaving an event row adds no
        // column: only those pixels may differ. Swept fills equal exactly.
        if (SingleMonotoneFigure(Figures(path)))
          EXPECT_SWEPT(under.pixels, Intersection(whole.pixels, area), Figures(path))
              << cp << " / " << fp;
        else
          EXPECT_PIXELS(under.pixels, Intersection(whole.pixels, area)) << cp << " / " << fp;
        for (uint32_t op : under.opcodes) EXPECT_NE(op, 90u) << "no polygons under a region";
      }
    }
  }
}

TEST_F(FillTest, NestedClipsEqualTheIntersectionOfTheirAreas) {
  struct Clip {
    const char* path;
    bool nonzero;
  };
  const Clip sequence[] = {
      {"M 20,0 L 40,20 20,40 0,20 Z", false},            // diamond (region)
      {"M 0,0 L 30,0 30,30 0,30 Z", true},               // box
      {"M 20,2 L 31.8,38.2 1,15.8 39,15.8 8.2,38.2 Z", true},  // star, NonZero
      {"M 5,5 L 35,8 12,36 Z", false},                   // triangle
  };
  for (int depth = 1; depth <= 4; ++depth) {
    for (int start = 0; start + depth <= 4; ++start) {
      GeometryObject* g = Page(0, 0, 50, 50);
      scanref::PixelSet want = Box(0, 0, 50, 50);
      std::vector<scanref::Figure> all_figs;
      for (int i = start; i < start + depth; ++i) {
        SetPath(g, sequence[i].path);
        for (auto& f : Figures(g)) all_figs.push_back(f);
        scanref::PixelSet area = scanref::Rasterize(Figures(g), sequence[i].nonzero, 0, 0, 50, 50);
        ASSERT_EQ(sequence[i].nonzero ? ClipToPathNonZero(g, ctx) : ClipToPathEvenOdd(g, ctx), 1);
        g->Ops->RewindPointStore(g);
        want = Intersection(want, area);
      }
      // Clip areas are swept: the intersection of the touched sets, less at
      // most pixels met by steep segments (see EXPECT_SWEPT).
      EXPECT_SWEPT(ClipPixels(g), want, all_figs) << "depth " << depth << " from " << start;
      if (depth > 1 && g->ClipKind != CLIP_RECT && g->ClipKind != CLIP_EMPTY && start == 0) {
        EXPECT_EQ(g->ClipKind, CLIP_REGION_INTERSECTED);
      }
      // A fill under the nested clip draws exactly inside it.
      GeometryObject* page = Page(0, 0, 50, 50);
      GeometryObject* all = Path("M 0,0 L 50,0 50,50 0,50 Z");
      (void)page;
      EXPECT_PIXELS(Fill(g, all, false).pixels, ClipPixels(g));
    }
  }
}

TEST_F(FillTest, ClipKindsOfSimpleClips) {
  GeometryObject* g = Page(0, 0, 100, 100);
  SetPath(g, "M 10,10 L 20,10 20,20 10,20 Z");
  ASSERT_EQ(ClipToPathNonZero(g, ctx), 1);
  EXPECT_EQ(g->ClipKind, CLIP_RECT) << "a pixel box stays a rectangle";
  EXPECT_EQ(g->ClipLeft, 10 * 256);
  EXPECT_EQ(g->ClipRight, 20 * 256);
  SetPath(g, "M 200,200 L 220,200 220,220 Z");
  ASSERT_EQ(ClipToPathNonZero(g, ctx), 1);
  EXPECT_EQ(g->ClipKind, CLIP_EMPTY) << "a path outside the clip leaves nothing";
  FillResult none = Fill(g, Path("M 0,0 L 50,0 50,50 Z"), false);
  EXPECT_EQ(none.ok, 1);
  EXPECT_TRUE(none.opcodes.empty());

  GeometryObject* h = Page(0, 0, 100, 100);
  SetPath(h, "M 10,10 L 30,12 12,30 Z");
  ASSERT_EQ(ClipToPathEvenOdd(h, ctx), 1);
  EXPECT_EQ(h->ClipKind, CLIP_REGION_EVENODD);
  EXPECT_PIXELS(ClipPixels(h), scanref::Rasterize(Figures(Path("M 10,10 L 30,12 12,30 Z")), false));
  GeometryObject* e = Page(0, 0, 100, 100);
  EXPECT_EQ(ClipToPathEvenOdd(e, ctx), 1) << "no clip path: unchanged";
  EXPECT_EQ(e->ClipKind, CLIP_RECT);
}

TEST_F(FillTest, PolygonRecordAndSpanFormDecodeToTheSamePixels) {
  const char* tall[] = {"M 30,2 L 60,50 5,80 Z", "M 20.5,0.5 L 24,40 21,90 2,60 Z",
                        "M 50,1 L 90,40 70,95 40,99 10,50 Z"};
  for (const char* p : tall) {
    GeometryObject* page = Page(0, 0, 120, 120);
    GeometryObject* path = Path(p);
    FillResult poly = Fill(page, path, false);
    ASSERT_EQ(poly.opcodes, std::vector<uint32_t>{90}) << p;
    GeometryObject* whole = Page(0, 0, 120, 120);
    SetPath(whole, "M 0,0 L 60,0 60,120 0,120 Z M 60,0 L 120,0 120,120 60,120 Z");
    ASSERT_EQ(ClipToPathNonZero(whole, ctx), 1);
    ASSERT_NE(whole->ClipKind, CLIP_RECT);
    FillResult spans = Fill(whole, path, false);
    ASSERT_EQ(spans.opcodes, std::vector<uint32_t>{30}) << p;
    EXPECT_PIXELS(poly.pixels, spans.pixels) << p;
    EXPECT_PIXELS(poly.pixels, Reference(path, false, page)) << p;
  }
}

TEST_F(FillTest, SweptRecordMovedToANewChunkMidwayKeepsItsBytes) {
  // A fill without a clip region builds its record in place as it sweeps;
  // when the record outgrows the chunk it moves to a new one midway, and
  // it must come out as on an empty page, for each record kind it takes.
  std::string thin;  // 40 tall slivers: long bands of 40 pairs
  for (int i = 0; i < 40; ++i)
    thin += "M " + std::to_string(10 + 20 * i) + ",10 L " + std::to_string(18 + 20 * i) + ",10 " +
            std::to_string(15 + 20 * i) + ",900 Z ";
  auto circle = [](double cx, double cy, double r) {  // a vertex a row or so: spans beat polygons
    std::string p;
    for (int i = 0; i < 512; ++i)
      p += (i ? " " : "M ") + std::to_string(cx + r * std::cos(i * M_PI / 256)) + "," +
           std::to_string(cy + r * std::sin(i * M_PI / 256)) + (i ? "" : " L");
    return p + " Z ";
  };
  struct Case {
    std::string path;
    uint32_t opcode;
  };
  const Case cases[] = {
      {circle(150, 300, 140) + circle(500, 400, 200), DL_FILL_SPAN_LIST},
      {circle(400, 350.5, 300) + circle(410, 350.5, 300), DL_FILL_SPANS},
      {thin, DL_FILL_POLYGONS},
  };
  // The opcode and payload of the last record of the current store.
  auto last_record = [this](uint32_t* opcode) {
    const DisplayListStore* s = ctx->CurrentStore;
    std::vector<uint8_t> payload;
    const uint8_t* last = nullptr;
    for (const uint8_t* at = s ? s->LastChunk->Data : nullptr; at && at + 8 <= s->Cursor;) {
      uint32_t length;
      std::memcpy(&length, at + 4, 4);
      if (length < 8) break;
      last = at;
      at += length;
    }
    if (!last) return payload;
    uint32_t head[2];
    std::memcpy(head, last, 8);
    *opcode = head[0];
    payload.assign(last + 8, last + head[1]);
    return payload;
  };
  for (const Case& c : cases) {
    GeometryObject* page = Page(0, 0, 1000, 1000);
    GeometryObject* path = Path(c.path);
    ASSERT_EQ(FillPathNonZero(page, path, ctx), 1) << c.opcode;
    uint32_t want_opcode = 0, got_opcode = 0;
    const std::vector<uint8_t> want = last_record(&want_opcode);
    EXPECT_EQ(want_opcode, c.opcode) << c.opcode;
    ASSERT_GT(want.size(), 2048u) << c.opcode;
    FreeDisplayListStore(ctx);
    // A page whose first chunk has 1024 bytes left: the record begins there.
    ASSERT_NE(BeginWholeDisplayListRecord(DL_COLOR, kFirstChunkBytes - 1032, ctx), nullptr);
    const DisplayListChunk* first = ctx->CurrentStore->FirstChunk;
    ASSERT_EQ(FillPathNonZero(page, path, ctx), 1) << c.opcode;
    EXPECT_NE(ctx->CurrentStore->LastChunk, first) << c.opcode;
    EXPECT_EQ(first->CursorAtClose, first->Data + kFirstChunkBytes - 1024) << c.opcode;
    EXPECT_EQ(last_record(&got_opcode), want) << c.opcode;
    EXPECT_EQ(got_opcode, want_opcode) << c.opcode;
    FreeDisplayListStore(ctx);
  }
}

TEST_F(FillTest, RecordUnderClipRegionIsTheSameWhereverTheLastChunkEnds) {
  // A fill under a region clip writes (region) ∩ fill, built in the last
  // chunk's free bytes when a bound of it fits there, or in a page's first
  // chunk, made for it when the result has a pixel: the record and the store
  // must come out as when it is measured first (free bytes fewer than the
  // record), whether there was no store, or the free bytes hold the bound or
  // only the record. A failed allocation anywhere fails the fill or keeps
  // its bytes.
  GeometryObject* comb = Page(0, 0, 400, 300);
  std::string teeth;
  for (int i = 0; i < 60; ++i)
    teeth += "M " + std::to_string(10 + 6 * i) + ",5 L " + std::to_string(13 + 6 * i) + ",5 " +
             std::to_string(13 + 6 * i) + ",290 " + std::to_string(10 + 6 * i) + ",290 Z ";
  SetPath(comb, teeth);
  ASSERT_EQ(ClipToPathNonZero(comb, ctx), 1);
  ASSERT_EQ(comb->ClipKind, CLIP_REGION_NONZERO);
  const uint32_t region = comb->ClipRegionSize;
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"box (region and rectangle)", "M 20,20 L 380,20 380,280 20,280 Z"},
      {"single figure (region and row spans)", "M 200,8 L 390,150 200,288 15,150 Z"},
      {"swept (two regions)", "M 20,20 L 300,40 40,260 Z M 380,20 L 100,40 360,260 Z"},
      {"between two teeth (empty)", "M 14.2,50 L 14.8,50 14.8,80 14.2,80 Z"},
  };
  // The bytes from the record after the prefix to the cursor.
  auto tail = [this](uint64_t from) {
    const DisplayListStore* s = ctx->CurrentStore;
    const uint8_t* at = s->LastChunk == s->FirstChunk ? s->LastChunk->Data + from : s->LastChunk->Data;
    return std::vector<uint8_t>(at, static_cast<const uint8_t*>(s->Cursor));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GeometryObject* path = Path(c.path);
    const uint64_t fresh_attempts = testhost::Ledger().attempts;
    ASSERT_EQ(FillPathNonZero(comb, path, ctx), 1);
    const bool empty = ctx->CurrentStore == nullptr;  // no store for an empty result
    // The fill's own blocks: without the new store's descriptor, store and chunk.
    const uint64_t fill_attempts = testhost::Ledger().attempts - fresh_attempts - (empty ? 0 : 3);
    EXPECT_EQ(empty, std::string(c.what).find("empty") != std::string::npos);
    const std::vector<uint8_t> want = empty ? std::vector<uint8_t>{} : tail(0);
    const uint64_t size = want.size();
    FreeDisplayListStore(ctx);
    // Free bytes left in the first chunk: too few, exactly the record (not
    // the bound), plenty (the bound).
    for (uint64_t room : {size - 4, size, size + 4 * region}) {
      if (room > size + 4 * region) continue;  // no record: size - 4 wraps
      SCOPED_TRACE(room);
      const uint64_t prefix = kFirstChunkBytes - room;
      ASSERT_NE(BeginWholeDisplayListRecord(DL_COLOR, static_cast<uint32_t>(prefix - 8), ctx), nullptr);
      DisplayListStore* s = ctx->CurrentStore;
      const DisplayListChunk* first = s->FirstChunk;
      uint8_t* const record_start = s->RecordStart;
      const uint64_t attempts = testhost::Ledger().attempts;
      ASSERT_EQ(FillPathNonZero(comb, path, ctx), 1);
      if (empty) {
        EXPECT_EQ(testhost::Ledger().attempts - attempts, fill_attempts);
        EXPECT_EQ(s->Cursor, first->Data + prefix);
        EXPECT_EQ(s->BytesFree, room);
        EXPECT_EQ(s->RecordStart, record_start);
      } else if (room >= size) {
        EXPECT_EQ(testhost::Ledger().attempts - attempts, fill_attempts) << "the record fits: no chunk";
        EXPECT_EQ(s->LastChunk, first);
        EXPECT_EQ(s->BytesFree, room - size);
        EXPECT_EQ(s->RecordStart, first->Data + prefix);
        EXPECT_EQ(tail(prefix), want);
      } else {
        EXPECT_NE(s->LastChunk, first);
        EXPECT_EQ(first->CursorAtClose, first->Data + prefix);
        EXPECT_EQ(tail(prefix), want);
      }
      // The next record follows at once.
      ASSERT_NE(BeginWholeDisplayListRecord(DL_COLOR, 4, ctx), nullptr);
      EXPECT_EQ(s->RecordStart + 12, s->Cursor);
      FreeDisplayListStore(ctx);
    }
    if (!empty)
      ExpectEachFailureFailsOrKeepsTheBytes(
          [&](uint64_t fail_at) { return FailingFill(comb, path, true, fail_at); }, c.what);
  }
}

TEST_F(FillTest, RectangleFillUnderRegionGivesSpansOrSpanList) {
  GeometryObject* g = Page(0, 0, 100, 100);
  SetPath(g, "M 10,10 L 30,12 12,30 Z");
  ASSERT_EQ(ClipToPathEvenOdd(g, ctx), 1);
  FillResult r = Fill(g, Path("M 5,5 L 40,5 40,40 5,40 Z"), false);
  EXPECT_EQ(r.opcodes, std::vector<uint32_t>{30});
  EXPECT_PIXELS(r.pixels, ClipPixels(g));
  GeometryObject* h = Page(0, 0, 100, 100);
  SetPath(h, "M 0,0 L 10,0 10,20 0,20 Z M 15,0 L 25,0 25,20 15,20 Z");
  ASSERT_EQ(ClipToPathEvenOdd(h, ctx), 1);
  FillResult s = Fill(h, Path("M 5,5 L 40,5 40,40 5,40 Z"), false);
  EXPECT_EQ(s.opcodes, std::vector<uint32_t>{20});
  EXPECT_PIXELS(s.pixels, Intersection(ClipPixels(h), Box(5, 5, 40, 40)));
}

TEST_F(FillTest, EveryAllocationFailureIsCleanAndLeavesNoBlock) {
  // Region clip, then a swept fill under it, a polygon fill, a box fill and
  // a swept fill whose band rows become polygon blocks.
  for (uint64_t n = 1; n < 80; ++n) {
    GeometryObject* g = Page(0, 0, 100, 100);
    SetPath(g, "M 20,2 L 31.8,38.2 1,15.8 39,15.8 8.2,38.2 Z");
    GeometryObject* p1 = Path("M 2,3 L 38,5 30,44 Z M 0,20 L 45,21 45,30 0,28 Z");
    GeometryObject* p2 = Path("M 30,2 L 60,50 5,80 Z");
    GeometryObject* p3 = Path("M 10,5 L 20,5 20,60 10,60 Z M 30,5 L 40,5 40,60 30,60 Z");
    GeometryObject* page = Page(0, 0, 100, 100);
    testhost::FailAttempt(testhost::Ledger().attempts + n);
    int a = ClipToPathEvenOdd(g, ctx);
    int b = FillPathNonZero(g, p1, ctx);
    int c = FillPathEvenOdd(page, p2, ctx);
    int d = FillPathEvenOdd(page, p1, ctx);
    int e = FillPathNonZero(page, p3, ctx);
    testhost::FailAttempt(0);
    (void)a, (void)b, (void)c, (void)d, (void)e;
    FreeDisplayListStore(ctx);
  }
}

// Stacked copies (some reversed, some a unit aside) crossing each other:
// the sweep's extra tables for copies may fail at any point; the fill and
// the clip then fail with 0 or give the bytes they give without a failure.
TEST_F(FillTest, StackedCopiesUnderEveryAllocationFailureFailOrGiveTheSameBytes) {
  std::string d;
  auto quad = [&d](const char* a, const char* b, const char* c, const char* e, bool reversed) {
    const char* v[4] = {a, b, c, e};
    d += " M ";
    for (int i = 0; i < 4; ++i) d += std::string(v[reversed ? 3 - i : i]) + (i < 3 ? " L " : " Z");
  };
  // Two runs crossing (the sort moves more places than its budget), a run
  // a unit aside, and a run of bent strips (event searches that step past
  // vertices).
  for (int k = 0; k < 14; ++k) {
    quad("10,2", "12,2", "62,90", "60,90", k % 3 == 0);
    quad("60,2", "62,2", "12,90", "10,90", k % 4 == 1);
    if (k % 5 == 0) quad("10.00390625,2", "12.00390625,2", "62.00390625,90", "60.00390625,90", false);
    d += k % 2 ? " M 80,2 L 82,2 84,30 82,60 84,90 82,90 80,60 82,30 Z"
               : " M 82,30 L 80,60 82,90 84,90 82,60 84,30 82,2 80,2 Z";
  }
  GeometryObject* path = Path(d);
  GeometryObject* page = Page(0, 0, 100, 100);
  // fail_at 0: none. The result byte, then the records or the region.
  auto clip = [&](bool nonzero, uint64_t fail_at) {
    GeometryObject* g = Page(0, 0, 100, 100);
    SetPath(g, d);
    testhost::FailAttempt(fail_at ? testhost::Ledger().attempts + fail_at : 0);
    std::vector<uint8_t> out{static_cast<uint8_t>(nonzero ? ClipToPathNonZero(g, ctx) : ClipToPathEvenOdd(g, ctx))};
    testhost::FailAttempt(0);
    if (out[0] == 1 && g->ClipRegion) out.insert(out.end(), g->ClipRegion, g->ClipRegion + g->ClipRegionSize);
    return out;
  };
  for (bool nonzero : {false, true}) {
    SCOPED_TRACE(nonzero ? "nonzero" : "even-odd");
    for (bool as_clip : {false, true}) {
      ExpectEachFailureFailsOrKeepsTheBytes(
          [&](uint64_t fail_at) { return as_clip ? clip(nonzero, fail_at) : FailingFill(page, path, nonzero, fail_at); },
          as_clip ? "clip" : "fill");
    }
  }
}

// Copies at two tops, the second run larger than the table the first one
// took: the table grows between runs, and a failure there (or of any other
// block) fails the fill or leaves its bytes as they are.
TEST_F(FillTest, CopiesAtTwoTopsUnderEveryAllocationFailureFailOrGiveTheSameBytes) {
  std::string d;
  for (int k = 0; k < 3; ++k) d += " M 10,2 L 30,40 5,30 Z";
  for (int k = 0; k < 12; ++k) d += k % 2 ? " M 40,50 L 70,52 60,90 45,80 Z" : " M 45,80 L 60,90 70,52 40,50 Z";
  GeometryObject* path = Path(d);
  GeometryObject* page = Page(0, 0, 100, 100);
  for (bool nonzero : {false, true})
    ExpectEachFailureFailsOrKeepsTheBytes(
        [&](uint64_t fail_at) { return FailingFill(page, path, nonzero, fail_at); }, nonzero ? "nonzero" : "even-odd");
}

TEST_F(FillTest, EmptyClipAndEmptyPathWriteNothing) {
  GeometryObject* empty = Page(0, 0, 10, 10);
  empty->Ops->SetClipRectangle(0, 0, 0, 0, empty, ctx);
  EXPECT_EQ(empty->ClipKind, CLIP_EMPTY);
  FillResult r = Fill(empty, Path("M 0,0 L 5,0 5,5 Z"), false);
  EXPECT_EQ(r.ok, 1);
  EXPECT_TRUE(r.opcodes.empty());
  GeometryObject* page = Page(0, 0, 100, 100);
  FillResult s = Fill(page, Path(""), true);
  EXPECT_EQ(s.ok, 1);
  EXPECT_TRUE(s.opcodes.empty());
  FillResult t = Fill(page, Path("M 5,5 M 9,9"), true);
  EXPECT_TRUE(t.opcodes.empty()) << "moves only";
  FillResult u = Fill(page, Path("M 500,500 L 600,500 600,600 Z"), true);
  EXPECT_TRUE(u.opcodes.empty()) << "outside the clip";
}

TEST_F(FillTest, UnexpectedItemKindFailsTheFill) {
  GeometryObject* page = Page(0, 0, 100, 100);
  GeometryObject* p = Path("M 5,5 L 9,9 9,20 Z");
  float pt[2] = {3, 3};
  ASSERT_EQ(p->Ops->AppendStrokeStart(pt[0], pt[1], p, ctx), 1);
  EXPECT_EQ(FillPathEvenOdd(page, p, ctx), 0);
}

TEST_F(FillTest, HostileGeometryEndsCleanly) {
  GeometryObject* page = Page(0, 0, 200, 300);
  struct Hostile {
    std::vector<std::pair<float, float>> pts;
    const char* why;
  } cases[] = {
      {{{1e30f, 1e30f}, {-1e30f, 5}, {5, -1e30f}}, "beyond the 24.8 range"},
      {{{2097152.0f, 10}, {10, 2097153.0f}, {-2097153.0f, -5}}, "at the integer clipper's edge"},
      {{{NAN, 5}, {10, 10}, {5, 20}}, "an undefined coordinate"},
      {{{INFINITY, 5}, {10, -INFINITY}, {5, 20}}, "infinities"},
      {{{1e20f, 50}, {60, 60}, {55, 70}}, "a point the box refuses"},
      {{{8388607.5f, 1}, {-8388607.5f, 2}, {0, 8388607.5f}}, "near the float limit of 24.8"},
  };
  for (const Hostile& h : cases) {
    for (bool nonzero : {false, true}) {
      GeometryObject* p = CreatePathGeometry(ctx);
      owned.push_back(p);
      for (size_t i = 0; i < h.pts.size(); ++i) {
        float pt[2] = {h.pts[i].first, h.pts[i].second};
        ASSERT_EQ(p->Ops->AppendItem(i ? PATH_LINE : PATH_MOVE, pt, p, ctx), 1);
      }
      FillResult r = Fill(page, p, nonzero);
      EXPECT_EQ(r.ok, 1) << h.why;
    }
  }
}

TEST_F(FillTest, ManyFiguresAndRowCrossingSliversStayLinear) {
  GeometryObject* page = Page(0, 0, 2400, 3400);
  GeometryObject* many = CreatePathGeometry(ctx);
  owned.push_back(many);
  int count = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 330; ++x) {
      float x0 = x * 7.0f + 0.5f, y0 = y * 11.0f + 0.25f;
      float pts[4][2] = {{x0, y0}, {x0 + 4.5f, y0}, {x0 + 4.5f, y0 + 6.5f}, {x0, y0 + 6.5f}};
      ASSERT_EQ(many->Ops->AppendItem(PATH_MOVE, pts[0], many, ctx), 1);
      for (int i = 1; i < 4; ++i) ASSERT_EQ(many->Ops->AppendItem(PATH_LINE, pts[i], many, ctx), 1);
      ASSERT_EQ(many->Ops->AppendItem(PATH_CLOSE, pts[0], many, ctx), 1);
      ++count;
    }
  // 49,500 figures: a quadratic step would not finish (speed itself is the
  // benchmark's business).
  FillResult r = Fill(page, many, true);
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.pixels.size(), size_t(count) * 6 * 7);

  // One figure zigzagging 100,000 times inside a single row.
  GeometryObject* zig = CreatePathGeometry(ctx);
  owned.push_back(zig);
  float start[2] = {0.5f, 100.1f};
  ASSERT_EQ(zig->Ops->AppendItem(PATH_MOVE, start, zig, ctx), 1);
  for (int i = 0; i < 100000; ++i) {
    float pt[2] = {0.5f + (i % 2) * 2000.0f, 100.1f + 0.8f * float(i) / 100000.0f};
    ASSERT_EQ(zig->Ops->AppendItem(PATH_LINE, pt, zig, ctx), 1);
  }
  for (bool nonzero : {false, true}) {
    FillResult z = Fill(page, zig, nonzero);
    EXPECT_EQ(z.ok, 1);
    EXPECT_PIXELS(z.pixels, Box(0, 100, 2000, 100));
  }
}

}  // namespace
