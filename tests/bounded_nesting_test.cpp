// Work bounds of nested elements: Canvases that clip again and again by the
// same path hold the one region they share (host bytes counted), draw what a
// single clip draws, and nesting past the element depth limit fails the event
// with nothing left behind.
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
  // The 1900 further levels cost their nodes, geometries and clip paths (one
  // point chunk each), not a region each: the triangle's region at 600 dpi
  // spans 6000 rows, well over 16 KB.
  EXPECT_LT(many.peak_bytes - some.peak_bytes, 1900u * 16384u)
      << "per level: " << (many.peak_bytes - some.peak_bytes) / 1900;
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
