// The TrueType engine against FreeType (interpreter v35, monochrome target) over
// real fonts of Debian packages: the hinted outline's pixel centres, FreeType's
// own monochrome rasterizer fed with our scan-control decision, and the linear
// advance. FreeType is a test-only dependency; fonts that are not installed
// are skipped. By default about 250 glyphs of each font are compared at each
// of ten sizes; TRUETYPE_FULL_SWEEP=1 compares every glyph at 9-48, 100 and
// 200 ppem (minutes), TRUETYPE_FONT_INDEX=n only the nth font, and
// TRUETYPE_SHOW=1 prints failed glyphs and the first differing bitmaps.
#ifdef XPS2SPDL_HAVE_FREETYPE

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_OUTLINE_H
#include FT_MODULE_H

#include <cmath>
#include <cstdlib>

#include "conversion_test.h"
#include "truetype_support.h"

namespace {

using tttest::RenderedGlyph;
using tttest::ScalerRun;

// Renders each chosen glyph with the engine and with FreeType and counts where they disagree.
// Compare loads the glyph in both, Flatten turns FreeType's hinted outline into line segments, and
// the engine's pixels are checked against the winding at their centres; after that FreeType
// rasterizes the same outline for a pixel by pixel comparison. The counts of one font gather in a
// Tally over its sizes, and the test holds them to that font's Limits. Bitmap rows grow downwards
// while the outline's y grows upwards, so Compare flips the sign between them.
struct Segment {
  double x0, y0, x1, y1;
};

// The outline flattened finely, in pixels (y up).
struct Flattened {
  std::vector<Segment> segments;
  // The bounds start inverted so that the first Add replaces them; they mean nothing while
  // segments is empty.
  double xMin = 1e9, yMin = 1e9, xMax = -1e9, yMax = -1e9;
  void Add(double x0, double y0, double x1, double y1) {
    segments.push_back({x0, y0, x1, y1});
    xMin = std::min({xMin, x0, x1});
    xMax = std::max({xMax, x0, x1});
    yMin = std::min({yMin, y0, y1});
    yMax = std::max({yMax, y0, y1});
  }
  // Casts a ray from the point to the right and adds 1 for an upward edge it crosses, -1 for a
  // downward one. Nonzero means inside.
  int Winding(double x, double y) const {
    int w = 0;
    for (const Segment& s : segments) {
      // The half-open test counts a vertex shared by two edges once: at y = 10 an edge from 5 to
      // 10 is not crossed, one from 10 to 15 is. Horizontal edges fail it too, so the division
      // below never sees zero.
      if ((s.y0 <= y) != (s.y1 <= y)) {
        double t = (y - s.y0) / (s.y1 - s.y0);
        double cx = s.x0 + t * (s.x1 - s.x0);
        if (cx > x) w += s.y1 > s.y0 ? 1 : -1;
      }
    }
    return w;
  }
  double Distance(double x, double y) const {
    double best = 1e9;
    for (const Segment& s : segments) {
      // len is the squared length, which is what the projection divides by. A zero-length segment
      // takes t = 0 and is measured as a point.
      double dx = s.x1 - s.x0, dy = s.y1 - s.y0, len = dx * dx + dy * dy;
      double t = len > 0 ? ((x - s.x0) * dx + (y - s.y0) * dy) / len : 0;
      // Without the clamp the distance would be to the endless line, not to the segment.
      t = std::clamp(t, 0.0, 1.0);
      double ex = s.x0 + t * dx - x, ey = s.y0 + t * dy - y;
      best = std::min(best, std::sqrt(ex * ex + ey * ey));
    }
    return best;
  }
};

// Follows the TrueType rule for quadratic contours: between two off-curve points lies an implied
// on-curve point at their middle. Coordinates go from 26.6 to pixels, so 96 becomes 1.5.
Flattened Flatten(const FT_Outline& o) {
  Flattened f;
  int start = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    const int end = o.contours[c];
    auto pt = [&](int i) { return std::pair<double, double>(o.points[i].x / 64.0, o.points[i].y / 64.0); };
    auto on = [&](int i) { return FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON; };
    const int n = end - start + 1;
    int first = -1;
    for (int i = 0; i < n; ++i)
      if (on(start + i)) {
        first = i;
        break;
      }
    std::pair<double, double> startp, cur;
    // With no on-curve point to start from, the walk begins at the implied point between the last
    // and the first control point and then visits all n points.
    if (first < 0) {
      auto a = pt(start), b = pt(end);
      startp = {(a.first + b.first) / 2, (a.second + b.second) / 2};
      first = 0;
    } else {
      startp = pt(start + first);
      // The walk starts after the on-curve point and wraps back to it: with n = 4 and the first
      // on-curve point at 1, it visits 2, 3, 0, 1.
      first += 1;
    }
    cur = startp;
    bool pending = false;
    std::pair<double, double> ctrl;
    auto conic = [&](std::pair<double, double> p0, std::pair<double, double> p1, std::pair<double, double> p2) {
      // The last step has t = 1 and u = 0 and so lands exactly on p2, which leaves no gap between
      // curves for the winding count to fall through.
      const int steps = 32;
      auto prev = p0;
      for (int k = 1; k <= steps; ++k) {
        double t = double(k) / steps, u = 1 - t;
        std::pair<double, double> q{u * u * p0.first + 2 * u * t * p1.first + t * t * p2.first,
                                    u * u * p0.second + 2 * u * t * p1.second + t * t * p2.second};
        f.Add(prev.first, prev.second, q.first, q.second);
        prev = q;
      }
    };
    for (int k = 0; k < n; ++k) {
      const int i = start + (first + k) % n;
      auto q = pt(i);
      if (on(i)) {
        if (pending) conic(cur, ctrl, q);
        else f.Add(cur.first, cur.second, q.first, q.second);
        pending = false;
        cur = q;
      } else {
        if (pending) {
          // Controls (2,0) and (4,2) meet at (3,1): the first curve ends there and the second
          // starts there, with q as its control point.
          std::pair<double, double> mid{(ctrl.first + q.first) / 2, (ctrl.second + q.second) / 2};
          conic(cur, ctrl, mid);
          cur = mid;
        }
        ctrl = q;
        pending = true;
      }
    }
    // After an on-curve start the walk has already returned to startp, so this adds a zero-length
    // segment that Winding ignores. A contour of off-curve points only still needs its last curve
    // here.
    if (pending) conic(cur, ctrl, startp);
    else f.Add(cur.first, cur.second, startp.first, startp.second);
    start = end + 1;
  }
  return f;
}

// Limits pinned from a first run (parts per thousand of the glyphs compared,
// and of the pixels set on either side): the default sample, then the full
// sweep.
struct Limits {
  double failures, outlineMisses, pixelDiffs;
};
struct FontCase {
  const char* path;
  int face;  // collection face, -1 for a plain sfnt
  Limits sample, full;
};

// TRUETYPE_FONT_INDEX counts entries in this order, so inserting one shifts the numbers after it.
const FontCase kFonts[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", -1, {5, 6, 10}, {1, 13, 8}},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", -1, {1, 12, 18}, {1, 16, 12}},
    {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", -1, {1, 50, 17}, {1, 70, 10}},
    // Arimo reads a control value at index -6 at 13 ppem (FreeType's pedantic
    // mode refuses those glyphs too): the glyph fails.
    {"/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf", -1, {10, 4, 13}, {25, 3, 8}},
    // The full sweep of this face (30,000 glyphs, 42 sizes) has not been run to
    // its end: its full limits are the sample's.
    {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0, {1, 5, 10}, {1, 5, 10}},
};

// Returns an empty vector for a font that could not be read, which the test takes as a reason to
// skip it.
std::vector<uint8_t> LoadCase(const FontCase& c) {
  std::vector<uint8_t> bytes = tttest::ReadFontFile(c.path);
  if (bytes.empty() || c.face < 0) return bytes;
  return tttest::ExtractCollectionFace(bytes, static_cast<uint32_t>(c.face));
}

// Sizes: every size of the sweep with TRUETYPE_FULL_SWEEP set, else a spread.
std::vector<int> Sizes() {
  std::vector<int> sizes;
  // Only the variable's presence is tested, so any value, even 0, selects the full sweep.
  if (std::getenv("TRUETYPE_FULL_SWEEP")) {
    for (int s = 9; s <= 48; ++s) sizes.push_back(s);
    sizes.push_back(100);
    sizes.push_back(200);
  } else {
    sizes = {9, 11, 12, 13, 16, 20, 24, 33, 48, 100};
  }
  return sizes;
}

// A glyph counts once per size. Failed glyphs enter glyphs and failures only; a rendered one can
// add to several of the miss counts.
struct Tally {
  uint64_t glyphs = 0, outlineMisses = 0, renderMisses = 0, advanceMisses = 0, failures = 0;
  uint64_t pixels = 0, pixelDiffs = 0;
  uint64_t diffsByDecision[3] = {0, 0, 0};  // dropout off, scan type 0, scan type 1
};

class TrueTypeFreeTypeTest : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    ASSERT_EQ(FT_Init_FreeType(&library_), 0);
    // The version is set on the library before Compare opens a face with it.
    FT_UInt version = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(library_, "truetype", "interpreter-version", &version);
  }
  void TearDown() override {
    FT_Done_FreeType(library_);
    ConversionTest::TearDown();
  }

  // Compares one font at one size, every glyph with TRUETYPE_FULL_SWEEP set,
  // else about `sample` glyphs spread over the font.
  void Compare(const std::vector<uint8_t>& font, int ppem, FT_Long sample, Tally* t) {
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(library_, font.data(), static_cast<FT_Long>(font.size()), 0, &face), 0);
    // 5,000 glyphs with a sample of 250 give a stride of 20. A font with fewer glyphs than the
    // sample would give 0 and loop forever, hence the minimum of 1.
    const FT_Long stride =
        std::getenv("TRUETYPE_FULL_SWEEP") ? 1 : std::max<FT_Long>(1, face->num_glyphs / sample);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)), 0);
    ScalerRun run(ctx);
    ASSERT_EQ(run.SetupPpem(font, ppem), 0);
    for (FT_Long g = 0; g < face->num_glyphs; g += stride) {
      RenderedGlyph ours = run.Render(static_cast<uint16_t>(g));
      // A glyph that FreeType refuses has no reference and stays out of the total, whatever the
      // engine made of it.
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(g),
                        FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT))
        continue;
      ++t->glyphs;
      if (ours.load || ours.size || ours.render) {
        ++t->failures;
        if (std::getenv("TRUETYPE_SHOW"))
          std::printf("glyph %ld ppem %d failed: %d %d %d\n", g, ppem, ours.load, ours.size, ours.render);
        continue;
      }
      // Both advances are 16.16, so the tolerance is 1/65536 of a pixel.
      if (std::llabs(ours.advanceX - face->glyph->linearHoriAdvance) > 1) ++t->advanceMisses;
      const FT_Outline& o = face->glyph->outline;
      Flattened f = Flatten(o);
      const bool dropout = ours.scanDecision >= 0;
      // (1) pixel centres against the hinted outline.
      bool miss = false;
      if (!f.segments.empty()) {
        // The window joins the bitmap's box with the outline's box plus a pixel on each side, so
        // it finds missing pixels as well as stray ones. In y the outline is negated: yMax = 9.3
        // gives floor(-9.3) - 1 = -11.
        int x0 = std::min<int>(ours.left, static_cast<int>(std::floor(f.xMin)) - 1);
        int x1 = std::max<int>(ours.left + ours.width, static_cast<int>(std::ceil(f.xMax)) + 1);
        int y0 = std::min<int>(ours.top, static_cast<int>(std::floor(-f.yMax)) - 1);
        int y1 = std::max<int>(ours.top + ours.rows, static_cast<int>(std::ceil(-f.yMin)) + 1);
        for (int y = y0; y < y1 && !miss; ++y) {
          for (int x = x0; x < x1 && !miss; ++x) {
            // Row -10 has its centre at y = 9.5 in the outline's upward coordinates.
            const double cx = x + 0.5, cy = -(y + 0.5);
            const bool in_bitmap = x >= ours.left && x < ours.left + ours.width && y >= ours.top &&
                                   y < ours.top + ours.rows;
            const bool set = in_bitmap && ours.Pixel(x - ours.left, y - ours.top);
            const bool inside = f.Winding(cx, cy) != 0;
            if (set == inside) continue;
            const double d = f.Distance(cx, cy);
            // Near an edge the flattening and the engine's own arithmetic may differ, so an unset
            // centre counts as a miss only when it lies more than 1/16 pixel inside.
            if (inside && d > 1.0 / 16) miss = true;
            // Dropout control sets pixels whose centres lie outside a thin part, so with it on a
            // set pixel may be up to a whole pixel away.
            if (!inside && d > (dropout ? 1.0 : 1.0 / 16)) miss = true;
          }
        }
      } else {
        // A glyph without segments, such as a space, must leave every bit clear.
        for (uint32_t w : ours.words) miss = miss || w != 0;
      }
      if (miss) ++t->outlineMisses;
      // (2) FreeType's rasterizer with our dropout decision.
      FT_Outline* outline = &face->glyph->outline;
      // Clears the dropout mode FreeType chose when loading, so that both rasterizers run under
      // the engine's decision. Decision 0 fills stubs too, 1 leaves every flag clear, which keeps
      // dropout control but skips stubs, and other values turn it off.
      outline->flags &= ~(FT_OUTLINE_IGNORE_DROPOUTS | FT_OUTLINE_SMART_DROPOUTS | FT_OUTLINE_INCLUDE_STUBS);
      if (ours.scanDecision == 0) outline->flags |= FT_OUTLINE_INCLUDE_STUBS;
      else if (ours.scanDecision != 1) outline->flags |= FT_OUTLINE_IGNORE_DROPOUTS;
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO)) continue;
      const FT_Bitmap& b = face->glyph->bitmap;
      const int bl = face->glyph->bitmap_left, bt = -face->glyph->bitmap_top;
      int x0 = std::min<int>(ours.left, bl), x1 = std::max<int>(ours.left + ours.width, bl + static_cast<int>(b.width));
      int y0 = std::min<int>(ours.top, bt), y1 = std::max<int>(ours.top + ours.rows, bt + static_cast<int>(b.rows));
      uint64_t diffs = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const bool a = x >= ours.left && x < ours.left + ours.width && y >= ours.top &&
                         y < ours.top + ours.rows && ours.Pixel(x - ours.left, y - ours.top);
          const int fx = x - bl, fy = y - bt;
          // FreeType packs mono pixels from the high bit down: fx = 10 is byte 1, shifted right by
          // 5.
          const bool c = fx >= 0 && fx < static_cast<int>(b.width) && fy >= 0 && fy < static_cast<int>(b.rows) &&
                         ((b.buffer[fy * b.pitch + (fx >> 3)] >> (7 - (fx & 7))) & 1);
          if (a != c) ++diffs;
          // Counts the union of both bitmaps, so blank background cannot dilute the difference
          // rate.
          if (a || c) ++t->pixels;
        }
      }
      t->pixelDiffs += diffs;
      t->diffsByDecision[ours.scanDecision < 0 ? 0 : ours.scanDecision == 0 ? 1 : 2] += diffs;
      if (diffs) ++t->renderMisses;
      // Prints the first three differing glyphs of a font: # is set in both, O only in ours, F
      // only in FreeType's.
      if (diffs && std::getenv("TRUETYPE_SHOW") && t->renderMisses < 4) {
        std::printf("glyph %ld ppem %d decision %d ours left %d top %d; ft left %d top %d\n", g, ppem, ours.scanDecision, ours.left, ours.top, bl, bt);
        for (int y = y0; y < y1; ++y) {
          for (int x = x0; x < x1; ++x) {
            const bool a = x >= ours.left && x < ours.left + ours.width && y >= ours.top && y < ours.top + ours.rows && ours.Pixel(x - ours.left, y - ours.top);
            const int fx = x - bl, fy = y - bt;
            const bool c = fx >= 0 && fx < static_cast<int>(b.width) && fy >= 0 && fy < static_cast<int>(b.rows) && ((b.buffer[fy * b.pitch + (fx >> 3)] >> (7 - (fx & 7))) & 1);
            std::putchar(a && c ? '#' : a ? 'O' : c ? 'F' : '.');
          }
          std::putchar('\n');
        }
      }
    }
    FT_Done_Face(face);
  }

  FT_Library library_ = nullptr;
};

TEST_F(TrueTypeFreeTypeTest, HintedGlyphsMatchFreeTypeVersion35) {
  for (const FontCase& c : kFonts) {
    std::vector<uint8_t> font = LoadCase(c);
    if (font.empty()) continue;
    const char* only = std::getenv("TRUETYPE_FONT_INDEX");
    // Comparing the pointers is enough, as both come from kFonts. The index wraps: 7 with five
    // fonts picks entry 2.
    if (only && c.path != kFonts[std::atoi(only) % std::size(kFonts)].path) continue;
    Tally t;
    for (int ppem : Sizes()) Compare(font, ppem, ppem >= 100 ? 60 : 250, &t);
    std::printf("%s: glyphs %llu failures %llu outline %llu render %llu (pixels %llu of %llu; "
                "dropout off %llu, type 0 %llu, type 1 %llu) advance %llu\n",
                c.path, (unsigned long long)t.glyphs, (unsigned long long)t.failures,
                (unsigned long long)t.outlineMisses, (unsigned long long)t.renderMisses,
                (unsigned long long)t.pixelDiffs, (unsigned long long)t.pixels,
                (unsigned long long)t.diffsByDecision[0], (unsigned long long)t.diffsByDecision[1],
                (unsigned long long)t.diffsByDecision[2], (unsigned long long)t.advanceMisses);
    // With no glyphs compared every limit below would be 0 and pass without testing anything.
    ASSERT_GT(t.glyphs, 0u);
    const Limits& limits = std::getenv("TRUETYPE_FULL_SWEEP") ? c.full : c.sample;
    // The limits are per thousand: 2,500 glyphs with a failure limit of 5 allow 12.5, so 12 pass
    // and 13 do not.
    const double glyphs = static_cast<double>(t.glyphs) / 1000;
    EXPECT_LE(t.failures, limits.failures * glyphs) << c.path;
    EXPECT_LE(t.outlineMisses, limits.outlineMisses * glyphs) << c.path;
    EXPECT_LE(t.pixelDiffs, limits.pixelDiffs * static_cast<double>(t.pixels) / 1000) << c.path;
    EXPECT_EQ(t.advanceMisses, 0u) << c.path;
  }
}

}  // namespace

#endif  // XPS2SPDL_HAVE_FREETYPE
