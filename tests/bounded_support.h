// One page of events through the exports with a fresh ledger, for the tests
// that count the work a page costs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_host.h"
#include "spdl_decode.h"

namespace boundedtest {

using testhost::Event;
using Attrs = std::vector<std::pair<std::string, std::string>>;
inline Event S(const std::string& name, Attrs attrs = {}) {
  return {Event::kStart, name, std::move(attrs)};
}
inline Event E(const std::string& name) { return {Event::kEnd, name, {}}; }

struct PageRun {
  int result = 0;
  std::vector<spdl::Record> records;  // of the finished page; point into chunks
  std::vector<std::vector<uint8_t>> chunks;
  uint64_t allocations = 0, peak_bytes = 0;
};

// Feeds the events on a fresh context (A4, 600 dpi), closes it and checks the
// ledger balances.
inline PageRun RunPage(const std::vector<Event>& events) {
  testhost::ResetLedger();
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  EXPECT_NE(ctx, nullptr);
  EXPECT_EQ(host.SetA4(ctx), 1);
  PageRun run;
  run.result = testhost::Feed(ctx, events);
  if (run.result && !host.pages.empty()) run.chunks = host.pages.back().chunks;
  EXPECT_EQ(XPS2SPDLClose(ctx), 1);
  run.allocations = testhost::Ledger().allocations;
  run.peak_bytes = testhost::Ledger().peak_bytes;
  EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
  EXPECT_TRUE(testhost::Ledger().errors.empty());
  for (const auto& chunk : run.chunks) {
    std::string error;
    EXPECT_TRUE(spdl::ParseRecords(chunk.data(), chunk.size(), &run.records, &error)) << error;
  }
  return run;
}

}  // namespace boundedtest
