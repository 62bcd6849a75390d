// Work bounds of nested elements: Canvases that clip again and again by the
// same path hold the one region they share and none of the points their Clip
// text was parsed into (host bytes counted), draw what a single clip draws,
// and nesting past the element depth limit fails the event with nothing left
// behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bounded_support.h"
#include "model/model.h"

using boundedtest::E;
using boundedtest::Event;
using boundedtest::S;

namespace {

const char kTriangle[] = "M 10,10 L 700,30 L 300,1000 Z";

// `depth` Canvases, each clipped by the triangle, around one filled Path.
std::vector<Event> NestedPage(int depth, const char* clip = kTriangle) {
  std::vector<Event> ev = {S("FixedPage", {{"Width", "816"}, {"Height", "1056"}})};
  for (int i = 0; i < depth; ++i) ev.push_back(S("Canvas", {{"Clip", clip}}));
  ev.push_back(S("Path", {{"Data", "M 0,0 L 816,0 L 816,1056 L 0,1056 Z"}, {"Fill", "#FF000000"}}));
  ev.push_back(E("Path"));
  for (int i = 0; i < depth; ++i) ev.push_back(E("Canvas"));
  ev.push_back(E("FixedPage"));
  return ev;
}

struct Outcome {
  int result = 0;
  std::vector<std::string> records;  // decoded, one line each
  uint64_t peak_bytes = 0;
};

Outcome Convert(const std::vector<Event>& events) {
  boundedtest::PageRun run = boundedtest::RunPage(events);
  Outcome out{run.result, {}, run.peak_bytes};
  for (const spdl::Record& r : run.records) out.records.push_back(spdl::DescribeRecord(r));
  return out;
}

TEST(BoundedNesting, RepeatedPathClipsShareOneRegionAndDrawAsOne) {
  Outcome one = Convert(NestedPage(1));
  Outcome some = Convert(NestedPage(100));
  Outcome many = Convert(NestedPage(2000));
  ASSERT_EQ(one.result, 1);
  ASSERT_EQ(many.result, 1);
  EXPECT_EQ(some.records, one.records);
  EXPECT_EQ(many.records, one.records);
  // The 1900 further levels cost their nodes, objects and geometries, not a
  // region each (the triangle's region at 600 dpi spans 6000 rows, well over
  // 16 KB) nor the point chunk (8 KB) the Clip text was parsed into.
  EXPECT_LT(many.peak_bytes - some.peak_bytes, 1900u * 2048u)
      << "per level: " << (many.peak_bytes - some.peak_bytes) / 1900;
}

// A clip path's points are spent once its region is made: an open Canvas
// holds none of them, however many chunks the path took.
TEST(BoundedNesting, AnOpenCanvasKeepsNoPointsOfItsClipPath) {
  std::string polygon = "M 10,10";  // 1500 points: three point chunks
  for (int i = 0; i < 1500; ++i)
    polygon += " L " + std::to_string(400 + (i % 2 ? 300 : 200)) + "," + std::to_string(10 + i / 2);
  polygon += " Z";
  struct Case { const char* what; std::string clip; };
  const Case cases[] = {
      {"rectangle", "M 10,10 L 700,10 L 700,900 L 10,900 Z"},
      {"curve", "M 10,10 C 700,30 800,900 300,1000 Z"},
      {"long polygon", polygon},
  };
  for (const Case& c : cases) {
    Outcome one = Convert(NestedPage(1, c.clip.c_str()));
    Outcome few = Convert(NestedPage(2, c.clip.c_str()));
    Outcome more = Convert(NestedPage(42, c.clip.c_str()));
    ASSERT_EQ(more.result, 1) << c.what;
    EXPECT_EQ(more.records, one.records) << c.what;
    EXPECT_LT(more.peak_bytes - few.peak_bytes, 40u * 2048u)
        << c.what << ", per level: " << (more.peak_bytes - few.peak_bytes) / 40;
  }
}

TEST(BoundedNesting, NestingPastTheLimitFailsTheEventCleanly) {
  const char* box = "M 10,10 L 700,10 L 700,900 L 10,900 Z";
  Outcome at = Convert(NestedPage(int(kMaxElementDepth) - 2, box));  // page + canvases + path
  EXPECT_EQ(at.result, 1);
  EXPECT_FALSE(at.records.empty());
  Outcome past = Convert(NestedPage(int(kMaxElementDepth), box));
  EXPECT_EQ(past.result, 0);
}

}  // namespace
