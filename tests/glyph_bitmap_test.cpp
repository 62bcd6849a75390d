// Glyph bitmaps: synthetic bold against a test-side dilation of pixel sets
// written from the bold-level table, and clipping and recording against a
// brute-force reference (rectangle clip = unclipped record cropped; region
// clip = unclipped AND region; bits past the width clear; every record inside
// the clip box; an empty clip records nothing).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "conversion_test.h"
#include "displaylist/displaylist.h"
#include "geometry/geometry.h"
#include "scan/scan.h"
#include "spdl_decode.h"
#include "text/text.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;  // (x, y) in page coordinates

// A host block holding a random bitmap (density about one half).
GlyphBitmap* RandomBitmap(std::mt19937* rng, int width, int rows, int left, int top,
                          ConversionContext* ctx) {
  const uint32_t words = GlyphRowWords(width);
  // The size is computed in 64 bits so that words times rows cannot wrap. The block starts zeroed
  // and the loop below only ever sets bits, so the padding bits past the width stay clear, as
  // PixelsOf demands.
  auto* b = static_cast<GlyphBitmap*>(HostAllocateZeroed(8 + uint64_t(words) * rows * 4, ctx));
  b->width = int16_t(width);
  b->rows = int16_t(rows);
  b->left = int16_t(left);
  b->top = int16_t(top);
  uint32_t* r = GlyphBitmapWords(b);
  // The leftmost pixel of a row is the top bit of its first word, so x = 33 lands in word 1 under
  // mask 0x40000000.
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x)
      if ((*rng)() & 1) r[y * words + (x >> 5)] |= 0x80000000u >> (x & 31);
  return b;
}

// Pixels of a bitmap; fails the test when a bit past the width is set.
Pixels PixelsOf(const GlyphBitmap* b) {
  Pixels p;
  const uint32_t words = GlyphRowWords(b->width);
  const uint32_t* r = GlyphBitmapWords(b);
  // The inner loop runs to the end of the last word and not to the width; only so can a stray
  // padding bit be seen. Such a bit is reported and still added to the set, so a comparison made
  // later differs too.
  for (int y = 0; y < b->rows; ++y)
    for (uint32_t x = 0; x < words * 32; ++x)
      if (r[y * words + (x >> 5)] & (0x80000000u >> (x & 31))) {
        EXPECT_LT(int(x), b->width) << "a bit past the width";
        p.insert({b->left + int(x), b->top + y});
      }
  return p;
}

// Every pixel is replaced by the whole shape centred on it, and the set merges the overlaps. A
// pixel keeps its own place only if the shape holds (0, 0), which all the shapes below do.
Pixels DilateBy(const Pixels& p, const std::vector<std::pair<int, int>>& shape) {
  Pixels out;
  for (auto [x, y] : p)
    for (auto [dx, dy] : shape) out.insert({x + dx, y + dy});
  return out;
}

// The bold-level table: 0 one pixel wider, 1 two wider (centred), 2 one pixel
// every way, n >= 3 (rounded up to even) n/2 pixels every way, the last step
// through the four edge neighbours only.
Pixels ReferenceBold(const Pixels& p, int level) {
  const std::vector<std::pair<int, int>> square = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0},
                                                   {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
  const std::vector<std::pair<int, int>> plus = {{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}};
  if (level == 0) return DilateBy(p, {{0, 0}, {1, 0}});
  if (level == 1) return DilateBy(p, {{-1, 0}, {0, 0}, {1, 0}});
  if (level == 2) return DilateBy(p, square);
  // Levels 3 and 4 both give n = 4: one pass with the square and a last one with the plus, two
  // pixels every way. A lone pixel becomes 3 x 3 and then 5 x 5 without its four corners, 21
  // pixels.
  const int n = (level + 1) & ~1;
  Pixels out = p;
  for (int i = 0; i < n / 2 - 1; ++i) out = DilateBy(out, square);
  return DilateBy(out, plus);
}

class GlyphBitmapTest : public testhost::ConversionTest {};

// Random bitmaps go through EmboldenGlyphBitmap and are compared with ReferenceBold as sets of
// page coordinates, so a wrong left or top fails just as a wrong bit does.
TEST_F(GlyphBitmapTest, BoldMatchesTheLevelTable) {
  std::mt19937 rng(17);
  for (int iteration = 0; iteration < 400; ++iteration) {
    const int width = 1 + int(rng() % 100), rows = 1 + int(rng() % 12);
    // Levels 0 to 8 cover the three special cases and the odd and even partner of each rounded
    // pair: 3 and 4, 5 and 6, 7 and 8.
    const int level = int(rng() % 9);
    GlyphBitmap* b = RandomBitmap(&rng, width, rows, int(rng() % 40) - 20, int(rng() % 40) - 20, ctx);
    // The expected set has to be taken before the call, because EmboldenGlyphBitmap gets the
    // address of b and may leave another block there.
    const Pixels expected = ReferenceBold(PixelsOf(b), level);
    uint32_t size = uint32_t(GlyphBitmapBytes(b));
    // Total growth over both sides: 1 for level 0, 2 for level 1, 2 for level 2, and the rounded
    // level itself from 3 on, so level 5 grows by 6. Rows grow by the same amount, except at
    // levels 0 and 1, which widen only.
    const int grow = level <= 1 ? level + 1 : 2 * (level == 2 ? 1 : ((level + 1) & ~1) / 2);
    ASSERT_EQ(EmboldenGlyphBitmap(&b, &size, level, ctx), 1);
    EXPECT_EQ(b->width, width + grow) << width << " level " << level;
    EXPECT_EQ(b->rows, rows + (level <= 1 ? 0 : grow)) << level;
    EXPECT_GE(size, GlyphBitmapBytes(b));
    EXPECT_EQ(PixelsOf(b), expected) << "width " << width << " rows " << rows << " level " << level;
    HostFreeBlock(b, ctx);
  }
}

TEST_F(GlyphBitmapTest, BoldEdgeCases) {
  std::mt19937 rng(3);
  // Width 31 at level 0 fits the same word; width 32 needs a second one.
  for (int width : {31, 32}) {
    GlyphBitmap* b = RandomBitmap(&rng, width, 1, 5, 0, ctx);
    uint32_t size = uint32_t(GlyphBitmapBytes(b));
    ASSERT_EQ(EmboldenGlyphBitmap(&b, &size, 0, ctx), 1);
    EXPECT_EQ(b->width, width + 1);
    // Level 0 adds its pixel on the right, so the left edge must not move.
    EXPECT_EQ(b->left, 5);
    // The reported size follows the new width: 8 + 4 = 12 bytes for width 32, and 8 + 8 = 16 for
    // width 33.
    EXPECT_EQ(size, 8 + 4 * GlyphRowWords(width + 1));
    HostFreeBlock(b, ctx);
  }
  // A single row at level 2 becomes three identical rows.
  GlyphBitmap* b = RandomBitmap(&rng, 20, 1, 0, 0, ctx);
  uint32_t size = uint32_t(GlyphBitmapBytes(b));
  ASSERT_EQ(EmboldenGlyphBitmap(&b, &size, 2, ctx), 1);
  ASSERT_EQ(b->rows, 3);
  // Each output row is a union over the source rows next to it. With a single source row all three
  // unions are the same widened row.
  EXPECT_EQ(GlyphBitmapWords(b)[0], GlyphBitmapWords(b)[1]);
  EXPECT_EQ(GlyphBitmapWords(b)[1], GlyphBitmapWords(b)[2]);
  HostFreeBlock(b, ctx);
  // Empty bitmaps stay; a null one fails.
  GlyphBitmap empty = {0, 0, 3, 10};
  GlyphBitmap* e = &empty;
  // The header alone, as an empty bitmap has no row words.
  size = 8;
  EXPECT_EQ(EmboldenGlyphBitmap(&e, &size, 4, ctx), 1);
  // The bitmap lives on the stack here, so the unchanged pointer also shows that it was not
  // swapped for a host block.
  EXPECT_EQ(e, &empty);
  GlyphBitmap* none = nullptr;
  EXPECT_EQ(EmboldenGlyphBitmap(&none, &size, 1, ctx), 0);
  // Growing past the i16 header is refused and keeps the bitmap.
  b = RandomBitmap(&rng, 32760, 1, 0, 0, ctx);
  // Level 8 adds 8 columns, and 32760 + 8 = 32768 is one more than an i16 can hold.
  size = uint32_t(GlyphBitmapBytes(b));
  GlyphBitmap* before = b;
  EXPECT_EQ(EmboldenGlyphBitmap(&b, &size, 8, ctx), 0);
  EXPECT_EQ(b, before);
  HostFreeBlock(b, ctx);
}

TEST_F(GlyphBitmapTest, BoldAllocationFailureKeepsTheBitmap) {
  std::mt19937 rng(5);
  for (int level : {1, 2, 4, 6}) {
    for (uint64_t nth = 1; nth <= 2; ++nth) {
      GlyphBitmap* b = RandomBitmap(&rng, 40, 5, 0, 0, ctx);
      // The count is read after RandomBitmap has made its own allocation, so nth = 1 is the first
      // attempt inside EmboldenGlyphBitmap. FailAttempt takes the absolute number of the attempt,
      // and 0 switches the failure off again.
      const uint64_t start = testhost::Ledger().attempts;
      testhost::FailAttempt(start + nth);
      uint32_t size = uint32_t(GlyphBitmapBytes(b));
      GlyphBitmap* before = b;
      const int ok = EmboldenGlyphBitmap(&b, &size, level, ctx);
      testhost::FailAttempt(0);
      // A level that needs fewer than nth allocations succeeds, and b may then be a new block.
      // Only a failed call has to leave the caller's pointer as it was; either way b is the block
      // to free.
      if (!ok) {
        EXPECT_EQ(b, before);
      }
      HostFreeBlock(b, ctx);
    }
  }
}

// ---------------------------------------------------------------------------
// Clipping.

struct Recorded {
  bool present = false;
  // The record's body without its 8 byte record header; for these records it starts with a
  // GlyphBitmap.
  std::vector<uint8_t> payload;
};

// Collects the bodies of all records stored so far and then frees the store, so that each call
// returns only what was recorded since the one before. No store at all counts as no records.
std::vector<Recorded> TakeRecords(ConversionContext* ctx) {
  std::vector<Recorded> out;
  DisplayListStore* s = ctx->CurrentStore;
  if (!s) return out;
  for (DisplayListChunk* c = s->FirstChunk; c; c = c->Next) {
    if (!c->Data) continue;
    // The free byte count of the last chunk is kept in the store, and that of earlier chunks in
    // the chunk itself. Reading the wrong one would parse unused bytes as records or cut real ones
    // off.
    const uint32_t used = c->Capacity - (c == s->LastChunk ? s->BytesFree : c->BytesFree);
    std::vector<spdl::Record> records;
    std::string error;
    EXPECT_TRUE(spdl::ParseRecords(c->Data, used, &records, &error)) << error;
    for (const spdl::Record& r : records) {
      EXPECT_EQ(r.opcode, 15u);
      Recorded rec;
      rec.present = true;
      // The length includes the 8 byte record header. The bytes are copied because the chunk they
      // lie in goes away with the store below.
      rec.payload.assign(r.payload, r.payload + (r.length - 8));
      out.push_back(rec);
    }
  }
  FreeDisplayListStore(ctx);
  return out;
}

// Both ends of the box are inclusive, as they are for the clip box.
Pixels InBox(const Pixels& p, int x0, int y0, int x1, int y1) {
  Pixels out;
  for (auto [x, y] : p)
    if (x >= x0 && x <= x1 && y >= y0 && y <= y1) out.insert({x, y});
  return out;
}

TEST_F(GlyphBitmapTest, RectangleAndRegionClipsAgainstBruteForce) {
  std::mt19937 rng(29);
  for (int iteration = 0; iteration < 600; ++iteration) {
    const int width = 1 + int(rng() % 80), rows = 1 + int(rng() % 30);
    GlyphBitmap* b =
        RandomBitmap(&rng, width, rows, int(rng() % 160) - 60, int(rng() % 120) - 50, ctx);
    const uint32_t size = uint32_t(GlyphBitmapBytes(b));
    const Pixels all = PixelsOf(b);
    const int x0 = int(rng() % 100) - 20, y0 = int(rng() % 80) - 20;
    // The box is never inverted, but it can shrink to a single column or row when the random
    // extent is 0.
    const int x1 = x0 + int(rng() % 90), y1 = y0 + int(rng() % 70);
    GeometryObject clip = {};
    // Clip coordinates carry 8 fraction bits, and the shift rounds towards minus infinity: x0 = -3
    // with fraction 200 is -568, and -568 >> 8 is -3 again.
    clip.ClipLeft = x0 * 256 + int(rng() % 256);  // fractions do not matter: >> 8
    clip.ClipTop = y0 * 256 + int(rng() % 256);
    clip.ClipRight = x1 * 256 + int(rng() % 256);
    clip.ClipBottom = y1 * 256 + int(rng() % 256);
    const Pixels boxed = InBox(all, x0, y0, x1, y1);

    // Rectangle.
    clip.ClipKind = CLIP_RECT;
    ASSERT_EQ(StoreGlyphBitmap(b, size, &clip, ctx), 1);
    std::vector<Recorded> recs = TakeRecords(ctx);
    // Overlap is judged on the bitmap's rectangle and not on its set pixels, so a record is
    // expected even when the cropped part happens to be blank.
    const bool overlaps = b->left <= x1 && b->left + width - 1 >= x0 && b->top <= y1 &&
                          b->top + rows - 1 >= y0;
    ASSERT_EQ(recs.size(), overlaps ? 1u : 0u) << iteration;
    if (overlaps) {
      const auto* out = reinterpret_cast<const GlyphBitmap*>(recs[0].payload.data());
      ASSERT_GE(recs[0].payload.size(), GlyphBitmapBytes(out));
      EXPECT_EQ(PixelsOf(out), boxed) << iteration;
      // The record is rebuilt around the copied payload, with the 8 header bytes added back to the
      // length, so that the spdl decoder can check it against the same inclusive limits.
      spdl::Record r{15, uint32_t(recs[0].payload.size() + 8), recs[0].payload.data(), 0};
      spdl::ShapeLimits lim{true, x0, x1, true, y0, y1};
      spdl::ShapePixels px;
      std::string error;
      EXPECT_TRUE(spdl::DecodeShapePixels(r, &px, &error, &lim)) << error;
      EXPECT_EQ(px.Count(), boxed.size());
      EXPECT_GE(out->left, x0);
      EXPECT_GE(out->top, y0);
      EXPECT_LE(out->left + out->width - 1, x1);
      EXPECT_LE(out->top + out->rows - 1, y1);
      const bool inside = b->left >= x0 && b->left + width - 1 <= x1 && b->top >= y0 &&
                          b->top + rows - 1 <= y1;
      if (inside) {
        // The comparison includes the header, so a bitmap wholly inside the box must keep its
        // position and size as well as its rows.
        EXPECT_EQ(std::memcmp(out, b, size), 0) << "inside: copied byte for byte";
      }
    }

    // Region: random spans on some rows of the box.
    std::vector<uint8_t> region(64 * 1024);
    SpanRegionBuilder builder;
    BeginRegionBuild(&builder, region.data(), region.size());
    Pixels covered;
    for (int y = y0; y <= y1; ++y) {
      if (rng() % 4 == 0) continue;
      // Spans may begin up to 4 columns left of the box and end right of it, so the region reaches
      // past the clip box on both sides.
      int x = x0 + int(rng() % 8) - 4;
      uint32_t n = 0;
      while (x <= x1 && n < 6) {
        const int e = x + int(rng() % 12);
        PutRegionSpan(&builder, n++, x, e);
        for (int c = x; c <= e; ++c) covered.insert({c, y});
        // The next span starts at least one empty column after the last, which keeps the spans of
        // a row ascending and apart. A span ending at 10 is followed by one at 12 or later.
        x = e + 2 + int(rng() % 10);
      }
      // n can be 0: in a box one column wide, a start 3 columns to the right skips the loop, and a
      // row without spans is committed.
      CommitRegionRow(&builder, y, n);
    }
    const uint64_t region_size = FinishRegionBuild(&builder);
    if (region_size == 0) {
      HostFreeBlock(b, ctx);
      continue;
    }
    spdl::ShapePixels decoded;
    std::string error;
    ASSERT_TRUE(spdl::DecodeSpanRegionPixels(region.data(), region_size, &decoded, &error)) << error;
    clip.ClipKind = CLIP_REGION_NONZERO;
    // The clip only points at the vector's bytes, so the vector has to live until StoreGlyphBitmap
    // has returned.
    clip.ClipRegion = region.data();
    clip.ClipRegionSize = uint32_t(region_size);
    ASSERT_EQ(StoreGlyphBitmap(b, size, &clip, ctx), 1);
    recs = TakeRecords(ctx);
    // The region does not change the number of records: a bitmap masked down to nothing is still
    // recorded when its rectangle meets the box.
    ASSERT_EQ(recs.size(), overlaps ? 1u : 0u) << iteration;
    if (overlaps) {
      Pixels expected;
      // Starting from the pixels already cropped to the box drops whatever the region covers
      // outside it.
      for (auto [x, y] : boxed)
        if (decoded.Contains(x, y)) expected.insert({x, y});
      const auto* out = reinterpret_cast<const GlyphBitmap*>(recs[0].payload.data());
      ASSERT_GE(recs[0].payload.size(), GlyphBitmapBytes(out));
      EXPECT_EQ(PixelsOf(out), expected) << iteration;
    }

    // Nothing is visible under an empty clip.
    clip.ClipKind = CLIP_EMPTY;
    ASSERT_EQ(StoreGlyphBitmap(b, size, &clip, ctx), 1);
    EXPECT_TRUE(TakeRecords(ctx).empty());
    HostFreeBlock(b, ctx);
  }
}

TEST(GlyphRecordDecodeTest, ChecksTheBitmapRecord) {
  struct Case {
    std::vector<uint32_t> payload;  // header as two words, then rows
    bool ok;
    const char* why;
  };
  // The halves go top, rows, then left, width, the low half first. The cast to uint16_t keeps a
  // negative value in its own half; without it the sign bits of a top of -1 would overwrite the
  // rows.
  auto header = [](int top, int rows, int left, int width) {
    return std::vector<uint32_t>{uint32_t(uint16_t(top)) | uint32_t(uint16_t(rows)) << 16,
                                 uint32_t(uint16_t(left)) | uint32_t(uint16_t(width)) << 16};
  };
  auto with = [](std::vector<uint32_t> v, std::vector<uint32_t> rows) {
    v.insert(v.end(), rows.begin(), rows.end());
    return v;
  };
  // At width 4 the only legal bits are the top four, so 0xF8000000 has one too many. At width 40
  // each row takes two words, so two rows need four and three are too few.
  const Case cases[] = {
      {with(header(5, 2, 3, 4), {0xF0000000u, 0x90000000u}), true, "two rows"},
      {with(header(5, 2, 3, 4), {0xF8000000u, 0}), false, "a bit past the width"},
      {with(header(5, 2, 3, 40), {1, 2, 3}), false, "rows truncated"},
      {header(5, 0, 3, 0), true, "an empty bitmap (a space)"},
      {{0}, false, "header truncated"},
      {with(header(5, -1, 3, 4), {0}), false, "negative rows"},
  };
  for (const Case& c : cases) {
    spdl::Record r{15, uint32_t(8 + 4 * c.payload.size()),
                   reinterpret_cast<const uint8_t*>(c.payload.data()), 0};
    spdl::ShapePixels px;
    std::string error;
    EXPECT_EQ(spdl::DecodeShapePixels(r, &px, &error), c.ok) << c.why << ": " << error;
  }
  spdl::Record r{15, 16 + 8, nullptr, 0};
  std::vector<uint32_t> two = with(header(5, 2, 3, 4), {0xF0000000u, 0x90000000u});
  r.payload = reinterpret_cast<const uint8_t*>(two.data());
  spdl::ShapePixels px;
  std::string error;
  ASSERT_TRUE(spdl::DecodeShapePixels(r, &px, &error));
  // Row 5 holds 1111 and row 6 holds 1001, which makes 4 + 2 pixels; with left = 3 the second row
  // sets columns 3 and 6.
  EXPECT_EQ(px.Count(), 6u);
  EXPECT_TRUE(px.Contains(3, 6) && px.Contains(6, 6) && !px.Contains(4, 6));
  // spdl-dump's line: the header, then the rows.
  EXPECT_EQ(spdl::DescribeRecord(r),
            "FILL_BITMAP len=24 top=5 rows=2 left=3 width=4 pixels=6 5:[3,6] 6:[3,3][6,6]");
}

TEST_F(GlyphBitmapTest, ClipTestCases) {
  GlyphBitmap b = {0, 10, 0, 10};
  uint32_t size = 0;
  const int32_t box9[4] = {0, 0, 9 * 256, 9 * 256};
  // The return value 0 has two meanings that only the size tells apart: wholly inside gives 10 x
  // 10 = 100 here, wholly outside gives 0.
  EXPECT_EQ(TestBitmapAgainstClip(&b, 0, 0, box9, &size), 0);
  EXPECT_EQ(size, 100u);
  const int32_t box8[4] = {0, 0, 8 * 256, 8 * 256};
  EXPECT_EQ(TestBitmapAgainstClip(&b, 0, 0, box8, &size), 1);
  // Columns and rows 0 to 8 remain: 9 rows of one 4 byte word each. The one column case below
  // keeps all 10 rows and so gives 40.
  EXPECT_EQ(size, 36u);
  // The bitmap's right column on the box's left column overlaps by one column.
  const int32_t right[4] = {9 * 256, 0, 20 * 256, 9 * 256};
  EXPECT_EQ(TestBitmapAgainstClip(&b, 0, 0, right, &size), 1);
  EXPECT_EQ(size, 40u);
  const int32_t away[4] = {10 * 256, 0, 20 * 256, 9 * 256};
  EXPECT_EQ(TestBitmapAgainstClip(&b, 0, 0, away, &size), 0);
  EXPECT_EQ(size, 0u);
}

TEST_F(GlyphBitmapTest, RegionMaskAllocationFailsBeforeTheRecord) {
  std::mt19937 rng(1);
  GlyphBitmap* b = RandomBitmap(&rng, 20, 4, 0, 0, ctx);
  std::vector<uint8_t> region(256);
  SpanRegionBuilder builder;
  BeginRegionBuild(&builder, region.data(), region.size());
  // The region is one span, columns 0 to 5 of row 1, while the box reaches to 100. The bitmap lies
  // inside the box, so it is the region alone that calls for masking.
  PutRegionSpan(&builder, 0, 0, 5);
  CommitRegionRow(&builder, 1, 1);
  const uint64_t region_size = FinishRegionBuild(&builder);
  GeometryObject clip = {};
  clip.ClipKind = CLIP_REGION_EVENODD;
  clip.ClipRight = clip.ClipBottom = 100 * 256;
  clip.ClipRegion = region.data();
  clip.ClipRegionSize = uint32_t(region_size);
  // The first allocation inside StoreGlyphBitmap fails. The call must return 0 and leave no half
  // written record in the list.
  testhost::FailAttempt(testhost::Ledger().attempts + 1);
  EXPECT_EQ(StoreGlyphBitmap(b, uint32_t(GlyphBitmapBytes(b)), &clip, ctx), 0);
  testhost::FailAttempt(0);
  EXPECT_TRUE(TakeRecords(ctx).empty());
  HostFreeBlock(b, ctx);
}

}  // namespace
