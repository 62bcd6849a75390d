// Real documents through the host: every page of the corpus and of the
// example document converts or fails cleanly, every produced display list is
// valid, the path-heavy documents paint their filled paths, and failing each
// allocation of one real page in turn never leaks and never yields a page
// with parts missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_host.h"
#include "host/convert.h"
#include "spdl_decode.h"

namespace {

const std::string kCorpus = std::string(XPS2SPDL_CORPUS_DIR) + "/";

xpshost::HostAllocators LedgerAllocators() {
  return {testhost::Allocate, testhost::Free, testhost::Reallocate};
}

xpshost::ConvertSettings PixelSettings() {
  xpshost::ConvertSettings s;
  s.device.dpi = 96;
  return s;
}

struct PageSummary {
  bool converted = false;
  bool valid = false;
  int shapes = 0;  // records 20, 30, 40, 90
  int colors = 0;
  std::vector<std::vector<uint8_t>> chunks;
};

PageSummary Summarize(const xpshost::PageOutcome& page) {
  PageSummary s;
  s.converted = page.converted;
  s.chunks = page.chunks;
  std::string error;
  s.valid = spdl::ValidatePage(page.chunks, &error);
  for (const auto& chunk : page.chunks) {
    std::vector<spdl::Record> records;
    if (!spdl::ParseRecords(chunk.data(), chunk.size(), &records, &error)) continue;
    for (const auto& r : records) {
      if (r.opcode == 10) ++s.colors;
      if (r.opcode == 20 || r.opcode == 30 || r.opcode == 40 || r.opcode == 90) ++s.shapes;
    }
  }
  return s;
}

std::vector<PageSummary> Convert(const std::string& path, const xpshost::ConvertSettings& s) {
  std::vector<PageSummary> pages;
  xpshost::ConvertFile(path, s, LedgerAllocators(),
                       [&](const xpshost::PageOutcome& page) { pages.push_back(Summarize(page)); });
  return pages;
}

class PaintCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override { testhost::ResetLedger(); }
  void TearDown() override {
    testhost::FailAttempt(0);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
    EXPECT_TRUE(testhost::Ledger().errors.empty());
  }
};

TEST_F(PaintCorpusTest, EveryPageConvertsOrFailsCleanlyAndFilledPathsAppear) {
  int total = 0, converted = 0, painted = 0;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus))
    if (entry.path().extension() == ".xps") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no corpus at " << kCorpus;
  files.push_back(XPS2SPDL_EXAMPLE_XPS);  // the project's own example document
  for (const std::string& file : files) {
    testhost::ResetLedger();
    auto pages = Convert(file, PixelSettings());
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << file;
    int file_painted = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
      ++total;
      if (!pages[i].converted) continue;
      ++converted;
      EXPECT_TRUE(pages[i].valid) << file << " page " << i + 1;
      if (pages[i].shapes > 0) ++painted, ++file_painted;
    }
    std::string name = std::filesystem::path(file).filename().string();
    if (name == "Colorful.xps" || name == "SharedResource.xps" || name == "Image.xps" ||
        name == "example.xps") {
      EXPECT_GT(file_painted, 0) << name << " paints its filled paths";
    }
  }
  std::printf("[ corpus ] %d of %d pages converted, %d with filled shapes\n", converted, total,
              painted);
}

TEST_F(PaintCorpusTest, AllocationFailureSweepOverOneRealPage) {
  xpshost::ConvertSettings settings = PixelSettings();
  const std::string file = kCorpus + "Basic.xps";
  testhost::ResetLedger();
  auto reference = Convert(file, settings);
  const uint64_t attempts = testhost::Ledger().attempts;
  ASSERT_EQ(reference.size(), 1u);
  ASSERT_TRUE(reference[0].converted);
  ASSERT_GT(reference[0].shapes, 0);
  // Every attempt of the page set-up and the first elements fails in turn;
  // past them (the page's text makes thousands of like allocations) every
  // stride-th, so the sweep stays a few hundred conversions long.
  const uint64_t every_one_up_to = 400;
  const uint64_t stride = attempts > every_one_up_to ? (attempts - every_one_up_to) / 400 + 1 : 1;
  int failures_reported = 0;
  for (uint64_t nth = 1;; nth += nth < every_one_up_to ? 1 : stride) {
    testhost::ResetLedger();
    testhost::FailAttempt(nth);
    auto pages = Convert(file, settings);
    ASSERT_EQ(testhost::Ledger().outstanding_blocks, 0u) << "failing attempt " << nth;
    ASSERT_TRUE(testhost::Ledger().errors.empty()) << "failing attempt " << nth;
    for (const auto& page : pages) {
      ASSERT_TRUE(page.valid) << "failing attempt " << nth;
      if (page.converted) {
        // A failure that was absorbed (a shrink that could not move) leaves the
        // page whole; anything else must fail the page.
        ASSERT_EQ(page.chunks, reference[0].chunks) << "failing attempt " << nth;
      } else {
        ++failures_reported;
      }
    }
    if (testhost::Ledger().injected_failures == 0) break;
    ASSERT_LT(nth, 200000u);
  }
  EXPECT_GT(failures_reported, 0);
}

}  // namespace
