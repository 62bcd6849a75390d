// The benchmarks' light ledger counts as the checking ledger does: the same
// page gives the same allocations, reallocations, frees, peak and balance
// under both, with and without an injected failure, and a host that keeps no
// output counts the bytes the other keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"

namespace {

using testhost::Event;

// Converts one page under two allocation ledgers and requires equal counts from both. The page is
// a fixed event list, run first without a failure to learn how many allocation attempts it makes.
// That count then picks the points at which a failure is injected, and at each point the page runs
// once per ledger. The ledger choice and the failure point are global state, so a run sets both
// before it opens a host.
std::vector<Event> Page() {
  // A long path (its point store grows by reallocation), resources and a
  // dashed stroke.
  std::string d = "M 10,10";
  // Steps of 1 and 37 modulo 40 keep the coordinates between 10 and 49 while consecutive points
  // always differ, as in 10,10 then 11,47.
  for (int i = 0; i < 2000; ++i)
    d += " L " + std::to_string(10 + i % 40) + "," + std::to_string(10 + (i * 37) % 40);
  return {{Event::kStart, "FixedPage", {{"Width", "816"}, {"Height", "1056"}}},
          {Event::kStart, "FixedPage.Resources", {}},
          {Event::kStart, "ResourceDictionary", {}},
          {Event::kStart, "SolidColorBrush", {{"x:Key", "b"}, {"Color", "#FF336699"}}},
          {Event::kEnd, "SolidColorBrush", {}},
          {Event::kEnd, "ResourceDictionary", {}},
          {Event::kEnd, "FixedPage.Resources", {}},
          {Event::kStart, "Path", {{"Data", d}, {"Fill", "{StaticResource b}"}}},
          {Event::kEnd, "Path", {}},
          {Event::kStart,
           "Path",
           {{"Data", "M 10,10 L 800,1000"}, {"Stroke", "#FF000000"}, {"StrokeThickness", "3"},
            {"StrokeDashArray", "2 1"}}},
          {Event::kEnd, "Path", {}},
          {Event::kEnd, "FixedPage", {}}};
}

struct LedgerRun {
  int fed = 0;
  testhost::LedgerStats stats;
  uint64_t data_bytes = 0;
};

LedgerRun Convert(const std::vector<Event>& events, bool light, uint64_t fail_at) {
  testhost::UseLightLedger(light);
  testhost::FailAttempt(fail_at);
  LedgerRun run;
  {
    // The inner scope destroys the host before the statistics are copied, so whatever it releases
    // is already counted.
    testhost::FakeHost host;
    host.keep_output = !light;
    ConversionContext* ctx = host.Open();
    if (ctx) {
      // Stays 0 if the context cannot be opened, the page size is refused or an event fails, which
      // is a valid outcome when a failure is injected.
      run.fed = host.SetA4(ctx) && testhost::Feed(ctx, events);
      XPS2SPDLClose(ctx);
    }
    if (light) {
      run.data_bytes = host.data_bytes;
      // Confirms that the light run kept no chunk, so its byte count comes from the host's own
      // counter.
      EXPECT_TRUE(host.pages.empty() || host.pages.back().chunks.empty());
    } else {
      for (const auto& page : host.pages)
        for (const auto& chunk : page.chunks) run.data_bytes += chunk.size();
    }
  }
  run.stats = testhost::Ledger();
  // Put back only after the copy, so later tests start with the checking ledger.
  testhost::UseLightLedger(false);
  return run;
}

TEST(FakeHostLedger, TheLightLedgerCountsAsTheCheckingLedger) {
  const std::vector<Event> events = Page();
  const LedgerRun whole = Convert(events, false, 0);
  ASSERT_EQ(whole.fed, 1);
  // Without a reallocation in the page, comparing the reallocation counts would prove nothing.
  ASSERT_GT(whole.stats.reallocations, 0u);
  const uint64_t attempts = whole.stats.attempts;
  // Covers no failure, the first attempt, one midway and one close to the end, so the cleanup is
  // compared at different depths of the conversion.
  for (uint64_t fail_at : {uint64_t{0}, uint64_t{1}, attempts / 2, attempts - 1}) {
    SCOPED_TRACE("failing attempt " + std::to_string(fail_at));
    const LedgerRun checking = Convert(events, false, fail_at);
    const LedgerRun light = Convert(events, true, fail_at);
    EXPECT_EQ(light.fed, checking.fed);
    EXPECT_EQ(light.stats.allocations, checking.stats.allocations);
    EXPECT_EQ(light.stats.reallocations, checking.stats.reallocations);
    EXPECT_EQ(light.stats.frees, checking.stats.frees);
    EXPECT_EQ(light.stats.attempts, checking.stats.attempts);
    EXPECT_EQ(light.stats.injected_failures, checking.stats.injected_failures);
    EXPECT_EQ(light.stats.peak_bytes, checking.stats.peak_bytes);
    // The balance must be zero even when the conversion was cut short.
    EXPECT_EQ(light.stats.outstanding_blocks, 0u);
    EXPECT_EQ(light.stats.outstanding_bytes, 0u);
    EXPECT_TRUE(light.stats.errors.empty());
    EXPECT_EQ(light.data_bytes, checking.data_bytes);
    EXPECT_TRUE(checking.stats.errors.empty());
  }
}

}  // namespace
