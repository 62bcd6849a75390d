// SpanRegion format and operations: the writer's bands, intersections with
// regions, rectangles and span lists (checked against set arithmetic),
// sorting, RowRect clipping and bounded reading of damaged regions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>

#include "conversion_test.h"
#include "fake_host.h"
#include "scan/scan.h"
#include "spdl_decode.h"

using testhost::FakeHost;

namespace {

using PixelSet = std::set<std::pair<int32_t, int32_t>>;

// Spans include both end columns, so {5, 9} yields five pixels. Pixels are stored as (x, row), the
// order the expected sets use, so results compare with plain set equality.
PixelSet ToSet(const spdl::ShapePixels& px) {
  PixelSet s;
  for (const auto& row : px.rows)
    for (auto sp : row.second)
      for (int32_t x = sp.first; x <= sp.second; ++x) s.insert({x, row.first});
  return s;
}

// Reads a region back through the spdl decoder instead of the region functions under test, so
// writing and reading are checked against separate code. A decode failure is recorded but does not
// stop the test, and whatever was decoded so far is returned.
PixelSet Decode(const std::vector<uint8_t>& region) {
  spdl::ShapePixels px;
  std::string error;
  EXPECT_TRUE(spdl::DecodeSpanRegionPixels(region.data(), region.size(), &px, &error)) << error;
  return ToSet(px);
}

// Copies rather than casts, since a byte buffer need not be aligned for 16-bit access. Sizing the
// copy from the word count means an odd trailing byte is dropped, not read past.
std::vector<uint16_t> Words(const std::vector<uint8_t>& b) {
  std::vector<uint16_t> w(b.size() / 2);
  std::memcpy(w.data(), b.data(), w.size() * 2);
  return w;
}

class RegionTest : public testhost::ConversionTest {
 protected:
  // Region of the given rows (row -> spans), written through the writer.
  std::vector<uint8_t> Region(const std::map<int32_t, std::vector<Span16>>& rows) {
    // The writer is used in a fixed order: begin, rows in ascending order (the map iterates by
    // key), finish, copy the bytes out, drop. The copy must come before the drop, because the
    // block belongs to the writer.
    SpanRegionWriter w;
    EXPECT_EQ(BeginSpanRegionWriter(&w, ctx), 1);
    // Binds copies, so the caller's const rows stay as they were whatever the writer does to the
    // array it is handed.
    for (auto [row, spans] : rows)
      EXPECT_EQ(WriteRegionRow(&w, row, spans.data(), uint32_t(spans.size()), -32768, 32767, ctx), 1);
    EXPECT_EQ(FinishSpanRegionWriter(&w, ctx), 1);
    std::vector<uint8_t> out(w.data, w.data + w.size);
    DropSpanRegionWriter(&w, ctx);
    return out;
  }
  // Hands over one span per pixel and relies on the writer to join neighbours, so pixels 3, 4 and
  // 5 of a row become the span 3-5. Merging is therefore exercised by the set-based tests too.
  std::vector<uint8_t> FromSet(const PixelSet& s) {
    std::map<int32_t, std::vector<Span16>> rows;
    for (auto [x, y] : s) rows[y].push_back({int16_t(x), int16_t(x)});
    return Region(rows);
  }
};

TEST_F(RegionTest, WriterMakesBandsAndEmptyBands) {
  // Rows 2-3 one span, 4 two spans (merged from three), gap of three, row 8.
  auto r = Region({{2, {{5, 9}}}, {3, {{1, 4}}}, {4, {{10, 12}, {1, 3}, {2, 4}}}, {8, {{0, 0}}}});
  // Header first: row 2, then 7 rows (2 to 8). A band is a span count, a row count and the spans
  // of its rows. Rows 2 and 3 share the band 1, 2 because their span counts match, though the
  // spans differ. Row 4 is the band 2, 1, with 1-3 and 2-4 merged to 1-4. The band 0, 3 covers the
  // gap of rows 5 to 7, and 1, 1 holds row 8.
  std::vector<uint16_t> want = {2, 7, 1, 2, 5, 9, 1, 4, 2, 1, 1, 4, 10, 12, 0, 3, 1, 1, 0, 0};
  EXPECT_EQ(Words(r), want);
  auto empty = Region({});
  // A region without rows still takes four words, so emptiness shows in the content and not in a
  // size of zero.
  EXPECT_EQ(Words(empty), (std::vector<uint16_t>{0, 0, 65535, 0}));
  EXPECT_TRUE(SpanRegionIsEmpty(empty.data(), uint32_t(empty.size())));
}

TEST_F(RegionTest, MergeJoinsOverlappingAndAbuttingSpans) {
  // Sorted, these are 1-2, 1-3, 4-4, 5-9, 12-14, 13-13. Ends are inclusive, so 4 abuts 3 and 5
  // abuts 4, which chains the first four into 1-9. Columns 10 and 11 are uncovered, so 12-14 stays
  // apart and swallows 13. The result replaces the front of the same array.
  Span16 s[] = {{5, 9}, {1, 3}, {1, 2}, {4, 4}, {12, 14}, {13, 13}};
  uint32_t n = MergeRowSpans(s, 6);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(s[0].x0, 1);
  EXPECT_EQ(s[0].x1, 9);
  EXPECT_EQ(s[1].x0, 12);
  EXPECT_EQ(s[1].x1, 14);
}

TEST_F(RegionTest, SortRegionSpansOrdersByX0ThenX1) {
  // One row with a single band of three spans. Sorting only reorders them: 1-2 and 1-3 overlap but
  // both remain, unlike in MergeRowSpans.
  std::vector<uint16_t> words = {0, 1, 3, 1, 5, 9, 1, 3, 1, 2};
  std::vector<uint8_t> r(words.size() * 2);
  std::memcpy(r.data(), words.data(), r.size());
  EXPECT_EQ(SortRegionSpans(r.data(), uint32_t(r.size())), 1);
  EXPECT_EQ(Words(r), (std::vector<uint16_t>{0, 1, 3, 1, 1, 2, 1, 3, 5, 9}));
}

TEST_F(RegionTest, IntersectionsMatchSetArithmetic) {
  std::mt19937 rng(99);
  std::bernoulli_distribution bit(0.45);
  for (int trial = 0; trial < 60; ++trial) {
    PixelSet a, b;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 30; ++x) {
        // The draw stands left of the row test, so a cell uses two random bits whatever the trial.
        // The row limits make the regions start and end at different heights: in trial 19, a has
        // rows 4 to 11 and b has rows 0 to 8.
        if (bit(rng) && y >= trial % 5) a.insert({x, y});
        if (bit(rng) && y <= 11 - trial % 4) b.insert({x, y});
      }
    auto ra = FromSet(a), rb = FromSet(b);
    PixelSet want;
    for (auto p : a)
      if (b.count(p)) want.insert(p);
    // A null output with capacity 0 only measures. The second call gets exactly that capacity and
    // must report the same size, with 16 guard bytes behind it to show an overrun.
    uint64_t need = IntersectSpanRegions(ra.data(), uint32_t(ra.size()), rb.data(),
                                         uint32_t(rb.size()), nullptr, 0);
    std::vector<uint8_t> out(need + 16, 0xEE);
    uint64_t got = IntersectSpanRegions(ra.data(), uint32_t(ra.size()), rb.data(),
                                        uint32_t(rb.size()), out.data(), need);
    ASSERT_EQ(got, need);
    EXPECT_EQ(SpanRegionsMeet(ra.data(), uint32_t(ra.size()), rb.data(), uint32_t(rb.size())), need != 0);
    for (size_t i = need; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "wrote past capacity";
    out.resize(need);
    // An empty intersection is reported as size 0, not as the eight-byte empty region the writer
    // produces, so there is nothing to decode in this case.
    if (want.empty()) {
      EXPECT_EQ(got, 0u);
    } else {
      EXPECT_EQ(Decode(out), want) << trial;
    }

    // Rectangle and one-span rows.
    RowRect rect{int16_t(2 + trial % 3), uint16_t(5), int16_t(4 + trial % 7), int16_t(20)};
    // The rectangle gives a first row and a row count, but inclusive columns. In trial 0 it covers
    // rows 2 to 6 and columns 4 to 20.
    PixelSet in_rect;
    for (auto p : a)
      if (p.second >= rect.y0 && p.second < rect.y0 + rect.rows && p.first >= rect.x0 &&
          p.first <= rect.x1)
        in_rect.insert(p);
    need = IntersectSpanRegionWithRect(ra.data(), uint32_t(ra.size()), &rect, nullptr, 0);
    EXPECT_EQ(SpanRegionMeetsRect(ra.data(), uint32_t(ra.size()), &rect), need != 0);
    std::vector<uint8_t> r2(need);
    ASSERT_EQ(IntersectSpanRegionWithRect(ra.data(), uint32_t(ra.size()), &rect, r2.data(), need),
              need);
    if (in_rect.empty()) EXPECT_EQ(need, 0u);
    else EXPECT_EQ(Decode(r2), in_rect);

    // A span list is a first row, a row count, then exactly one x0, x1 pair per row. This one
    // covers rows 3 to 8; for i = 2 in trial 3, row 5 gets 6 to 15.
    std::vector<int16_t> list = {3, 6};
    PixelSet in_list;
    for (int i = 0; i < 6; ++i) {
      int16_t x0 = int16_t(i * 3), x1 = int16_t(i * 3 + 6 + trial % 5);
      list.push_back(x0);
      list.push_back(x1);
      for (auto p : a)
        if (p.second == 3 + i && p.first >= x0 && p.first <= x1) in_list.insert(p);
    }
    std::vector<uint8_t> lb(list.size() * 2);
    std::memcpy(lb.data(), list.data(), lb.size());
    need = IntersectSpanRegionWithSpans(ra.data(), uint32_t(ra.size()), lb.data(),
                                        uint32_t(lb.size()), nullptr, 0);
    EXPECT_EQ(SpanRegionMeetsSpans(ra.data(), uint32_t(ra.size()), lb.data(), uint32_t(lb.size())), need != 0);
    std::vector<uint8_t> r3(need);
    ASSERT_EQ(IntersectSpanRegionWithSpans(ra.data(), uint32_t(ra.size()), lb.data(),
                                           uint32_t(lb.size()), r3.data(), need),
              need);
    if (in_list.empty()) EXPECT_EQ(need, 0u);
    else EXPECT_EQ(Decode(r3), in_list);
  }
}

// Rows of many spans whose run under the other shape jumps from row to row
// (the searches start from the previous row's run), with empty rows, and
// outputs one byte short or half the size: measured, never overrun.
TEST_F(RegionTest, IntersectionsOfManySpanRowsMatchSetArithmetic) {
  std::mt19937 rng(7);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int trial = 0; trial < 40; ++trial) {
    PixelSet a;
    const int rows = pick(1, 40), gap = trial % 3 == 0 ? 3 : 7;
    for (int y = 0; y < rows; ++y) {
      // About one row in ten is left out, which puts empty bands, or a later first row, into the
      // region.
      if (pick(0, 9) == 0) continue;
      // Odd trials place single pixels at least two apart, so no spans join and rows hold as many
      // as possible. Even trials place runs of one to five pixels that may overlap or abut and so
      // merge.
      for (int x = pick(-20, 10); x < 700; x += pick(2, gap))
        for (int w = pick(0, trial % 2 ? 0 : 4); w >= 0; --w) a.insert({x + w, y});
    }
    auto ra = FromSet(a);
    // The list may start above row 0 or run past the last row of the region, so the rows both
    // shapes share have to be worked out from either side.
    std::vector<int16_t> list = {int16_t(pick(-3, 3)), int16_t(rows + 2)};
    RowRect rect{int16_t(pick(-2, 5)), uint16_t(pick(0, rows + 3)), int16_t(pick(-30, 600)), 0};
    // Set afterwards because it depends on x0. An offset of -2 or -1 puts x1 left of x0, and the
    // row count may be 0; both give a rectangle without pixels, for which the expected set is
    // empty too.
    rect.x1 = int16_t(rect.x0 + pick(-2, 400));
    PixelSet in_list, in_rect;
    for (int i = 0; i < list[1]; ++i) {
      // About half of the spans are at most nine pixels wide and the others up to 601, so the run
      // of region spans under them changes sharply in place and length between rows.
      const int x0 = pick(-40, 720), x1 = x0 + pick(0, pick(0, 1) ? 8 : 600);
      list.push_back(int16_t(x0));
      list.push_back(int16_t(x1));
      for (int x = x0; x <= x1; ++x)
        if (a.count({x, list[0] + i})) in_list.insert({x, list[0] + i});
    }
    for (auto p : a)
      if (p.second >= rect.y0 && p.second < rect.y0 + rect.rows && p.first >= rect.x0 && p.first <= rect.x1)
        in_rect.insert(p);
    std::vector<uint8_t> lb(list.size() * 2);
    std::memcpy(lb.data(), list.data(), lb.size());
    // Gives both operations one (output, capacity) signature so that a single loop checks them.
    // The expected set is held by reference and must outlive the table.
    struct Case {
      const char* name;
      std::function<uint64_t(uint8_t*, uint64_t)> run;
      const PixelSet& want;
      int meets;
    } cases[] = {
        {"span list",
         [&](uint8_t* o, uint64_t c) {
           return IntersectSpanRegionWithSpans(ra.data(), uint32_t(ra.size()), lb.data(), uint32_t(lb.size()), o, c);
         },
         in_list, SpanRegionMeetsSpans(ra.data(), uint32_t(ra.size()), lb.data(), uint32_t(lb.size()))},
        {"rectangle",
         [&](uint8_t* o, uint64_t c) { return IntersectSpanRegionWithRect(ra.data(), uint32_t(ra.size()), &rect, o, c); },
         in_rect, SpanRegionMeetsRect(ra.data(), uint32_t(ra.size()), &rect)},
    };
    for (const Case& c : cases) {
      const uint64_t need = c.run(nullptr, 0);
      EXPECT_EQ(c.meets, need != 0) << c.name << " " << trial;
      std::vector<uint8_t> out(need + 16, 0xEE);
      ASSERT_EQ(c.run(out.data(), need), need) << c.name << " " << trial;
      // Leaving here also protects the short-capacity loop below: with need at 0, need - 1 would
      // wrap to a huge unsigned capacity.
      if (c.want.empty()) {
        EXPECT_EQ(need, 0u) << c.name << " " << trial;
        continue;
      }
      EXPECT_EQ(Decode(std::vector<uint8_t>(out.begin(), out.begin() + need)), c.want) << c.name << " " << trial;
      // With too little room the call must still return the full size, so a caller can allocate
      // and retry, and must leave the bytes from the capacity onwards untouched. The buffer itself
      // is large enough that an overrun lands in guard bytes.
      for (uint64_t cap : {need - 1, need / 2}) {
        std::vector<uint8_t> small(need + 16, 0xEE);
        EXPECT_EQ(c.run(small.data(), cap), need) << c.name << " " << trial;
        for (uint64_t i = cap; i < small.size(); ++i) ASSERT_EQ(small[i], 0xEE) << c.name << " wrote past " << cap;
      }
    }
  }
}

TEST_F(RegionTest, IntersectionEdgeCases) {
  auto a = Region({{0, {{0, 10}}}, {1, {{0, 10}}}});
  auto b = Region({{5, {{0, 10}}}});
  EXPECT_EQ(IntersectSpanRegions(a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size()), nullptr, 0),
            0u) << "no common row";
  auto c = Region({{1, {{20, 30}}}});
  EXPECT_EQ(IntersectSpanRegions(a.data(), uint32_t(a.size()), c.data(), uint32_t(c.size()), nullptr, 0),
            0u) << "common rows, no common pixel";
  EXPECT_FALSE(SpanRegionsMeet(a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size())));
  EXPECT_FALSE(SpanRegionsMeet(a.data(), uint32_t(a.size()), c.data(), uint32_t(c.size())));
  // The probes meet a single pixel in the last row, and nothing one pixel aside.
  for (int16_t x : {10, 11}) {
    auto px = Region({{1, {{x, x}}}});
    EXPECT_EQ(SpanRegionsMeet(a.data(), uint32_t(a.size()), px.data(), uint32_t(px.size())), x == 10);
    const RowRect rect{1, 1, x, x};
    EXPECT_EQ(SpanRegionMeetsRect(a.data(), uint32_t(a.size()), &rect), x == 10);
    // Two rows starting at row 0. The span 20-30 misses row 0, so the probe has to go on to row 1
    // before it can answer.
    const int16_t list[] = {0, 2, 20, 30, x, int16_t(x + 5)};
    EXPECT_EQ(SpanRegionMeetsSpans(a.data(), uint32_t(a.size()), reinterpret_cast<const uint8_t*>(list), sizeof list),
              x == 10);
  }
  auto d = Region({{1, {{2, 3}, {6, 8}}}});
  std::vector<uint8_t> out(64);
  // Here the capacity is larger than needed. The return value is the size used, and the buffer is
  // cut to it before comparing.
  uint64_t n = IntersectSpanRegions(a.data(), uint32_t(a.size()), d.data(), uint32_t(d.size()),
                                    out.data(), out.size());
  out.resize(n);
  EXPECT_EQ(Words(out), (std::vector<uint16_t>{1, 1, 2, 1, 2, 3, 6, 8})) << "one span over two";
  // Gaps of the result become an empty band.
  auto e = Region({{0, {{0, 5}}}, {1, {{0, 5}}}, {2, {{0, 5}}}, {3, {{0, 5}}}, {4, {{0, 5}}}});
  auto f = Region({{0, {{1, 1}}}, {4, {{2, 2}}}});
  out.assign(64, 0);
  n = IntersectSpanRegions(e.data(), uint32_t(e.size()), f.data(), uint32_t(f.size()), out.data(),
                           out.size());
  out.resize(n);
  // The header still spans rows 0 to 4, since both end rows hold a pixel. Rows 1 to 3 exist in e
  // but not in f, so they collapse into the band 0, 3.
  EXPECT_EQ(Words(out), (std::vector<uint16_t>{0, 5, 1, 1, 1, 1, 0, 3, 1, 1, 2, 2}));
}

TEST_F(RegionTest, ClipRectToBoxCases) {
  struct Case {
    RowRect in;
    // Left, top, right, bottom in 1/256 pixel, with the right and bottom pixels included: a bottom
    // of 20 * 256 keeps row 20 and rejects row 21. In the "cut" case rows 10 to 20 against 12 to
    // 15 leave a first row of 12 and a count of 4.
    int32_t box[4];
    int ok;
    RowRect out;
    const char* why;
  } cases[] = {
      {{10, 11, 10, 20}, {0, 0, 100 * 256, 100 * 256}, 1, {10, 11, 10, 20}, "inside"},
      {{10, 11, 10, 20}, {12 * 256, 12 * 256, 15 * 256, 15 * 256}, 1, {12, 4, 12, 15}, "cut"},
      {{20, 1, 0, 5}, {0, 0, 10 * 256, 20 * 256}, 1, {20, 1, 0, 5}, "on the last box row"},
      {{21, 1, 0, 5}, {0, 0, 10 * 256, 20 * 256}, 0, {}, "one row below"},
      {{0, 5, 30, 40}, {0, 0, 10 * 256, 20 * 256}, 0, {}, "right of the box"},
      {{-5, 3, 0, 5}, {0, 0, 10 * 256, 20 * 256}, 0, {}, "ends above the box"},
      {{32000, 60000, -32000, 32000}, {0, 0, 10 * 256, 20 * 256}, 0, {}, "no 16-bit wrap"},
  };
  for (const Case& c : cases) {
    RowRect r = c.in;
    EXPECT_EQ(ClipRectToBox(&r, c.box), c.ok) << c.why;
    // The rectangle is compared only on success; what a refused one holds afterwards is not
    // pinned, hence the empty expectations in the table.
    if (c.ok) {
      EXPECT_EQ(r.y0, c.out.y0) << c.why;
      EXPECT_EQ(r.rows, c.out.rows) << c.why;
      EXPECT_EQ(r.x0, c.out.x0) << c.why;
      EXPECT_EQ(r.x1, c.out.x1) << c.why;
    }
  }
}

TEST_F(RegionTest, DamagedRegionsAreReadWithinTheirBytes) {
  auto r = Region({{0, {{0, 5}, {8, 9}}}, {1, {{0, 5}, {8, 9}}}, {2, {{1, 1}}}});
  // Cuts at each byte, so also in the middle of a word, the header or a span. Even the longest cut
  // lacks the last byte of row 2's span, which is why fewer than three rows may be read.
  for (size_t cut = 0; cut < r.size(); ++cut) {
    std::vector<uint8_t> part(r.begin(), r.begin() + cut);
    // Measure only; ASan catches any read past `part`.
    (void)IntersectSpanRegions(part.data(), uint32_t(part.size()), r.data(), uint32_t(r.size()),
                               nullptr, 0);
    (void)RegionMaxRowSpans(part.data(), uint32_t(part.size()));
    SpanRegionReader rd;
    // The reader may refuse a cut outright, for instance one without a full header, so rows are
    // counted only if reading starts.
    if (BeginRegionRead(&rd, part.data(), uint32_t(part.size()))) {
      int32_t row;
      const uint8_t* spans;
      uint32_t n;
      int rows = 0;
      while (NextRegionRow(&rd, &row, &spans, &n)) ++rows;
      EXPECT_LT(rows, 3) << "a cut region cannot show all rows";
    }
  }
  // A band claiming 65535 spans in the middle is refused.
  std::vector<uint16_t> bad = {0, 2, 1, 1, 0, 0, 65535, 1};
  std::vector<uint8_t> bb(bad.size() * 2);
  std::memcpy(bb.data(), bad.data(), bb.size());
  // The first band is intact and gives the maximum of 1. The second claims 65535 spans with no
  // bytes behind it, and its count must not reach the result, which a caller could use to size a
  // buffer.
  EXPECT_EQ(RegionMaxRowSpans(bb.data(), uint32_t(bb.size())), 1u);
}

TEST_F(RegionTest, RegionRecordsChooseSpansOrSpanList) {
  auto one = Region({{4, {{1, 3}}}, {5, {{2, 6}}}});
  auto two = Region({{4, {{1, 3}, {7, 8}}}});
  ASSERT_EQ(WriteRegionRecord(one.data(), uint32_t(one.size()), ctx), 1);
  ASSERT_EQ(WriteRegionRecord(two.data(), uint32_t(two.size()), ctx), 1);
  auto empty = Region({});
  ASSERT_EQ(WriteRegionRecord(empty.data(), uint32_t(empty.size()), ctx), 1);
  ASSERT_EQ(FlushDisplayList(ctx), 1);
  ASSERT_EQ(host.pending.chunks.size(), 1u);
  std::vector<spdl::Record> recs;
  std::string error;
  ASSERT_TRUE(spdl::ParseRecords(host.pending.chunks[0].data(), host.pending.chunks[0].size(), &recs, &error));
  // Three regions went in but two records come out: the empty one succeeds without writing
  // anything.
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].opcode, 30u);
  // With at most one span in a row the compact form is chosen. Its last 8 bytes are two rows of
  // one four-byte span, giving 24 in total.
  EXPECT_EQ(recs[0].length, 8u + 4 + 4 + 8);
  EXPECT_EQ(recs[1].opcode, 20u);
  // A row with two spans needs the general form, which carries the whole region: 16 bytes here, so
  // the record is 40 long.
  EXPECT_EQ(recs[1].length, 8u + two.size() + 16);
  spdl::ShapePixels p0, p1;
  ASSERT_TRUE(spdl::DecodeShapePixels(recs[0], &p0, &error)) << error;
  ASSERT_TRUE(spdl::DecodeShapePixels(recs[1], &p1, &error)) << error;
  EXPECT_EQ(ToSet(p0), Decode(one));
  EXPECT_EQ(ToSet(p1), Decode(two));
  EXPECT_EQ(spdl::DescribeRecord(recs[0]), "ROW_SPANS len=24 prefixed first=4 rows=2 pixels=8 4:[1,3] 5:[2,6]");
}

TEST_F(RegionTest, WriterFailureFreesItsBlock) {
  std::map<int32_t, std::vector<Span16>> rows;
  for (int y = 0; y < 200; ++y) rows[y] = {{0, 1}, {4, 5}, {9, 10}};
  // Moves the failure one attempt later per round, counted from the attempts made so far, so that
  // beginning, growing and finishing can each be the step that fails. The 200 rows of three spans
  // amount to over 2400 bytes of output.
  for (uint64_t n = 1; n < 12; ++n) {
    testhost::FailAttempt(testhost::Ledger().attempts + n);
    SpanRegionWriter w;
    int ok = BeginSpanRegionWriter(&w, ctx);
    for (auto& [row, spans] : rows) {
      if (!ok) break;
      ok = WriteRegionRow(&w, row, spans.data(), uint32_t(spans.size()), -32768, 32767, ctx);
    }
    if (ok) ok = FinishSpanRegionWriter(&w, ctx);
    // Dropped on every path, even when beginning failed, so a writer must be left in a droppable
    // state by a failure at any step.
    DropSpanRegionWriter(&w, ctx);
    testhost::FailAttempt(0);
  }
}

}  // namespace
