// The host's conversion driver: options, device values, page selection and
// bad input (corrupt package, malformed and missing pages, a loose page, an
// allocator that fails), always with the ledger balanced after close.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "fake_host.h"
#include "host/convert.h"
#include "host/package.h"
#include "host_fixtures.h"

namespace {

// Runs small packages and loose pages through the host's conversion and checks the outcomes,
// messages and files that come back. The HostConvert tests pass allocators that write to a shared
// ledger, which the fixture resets before a test and examines after it, so a leak fails the test
// that caused it. Page outcomes arrive through a callback and are collected in the order they are
// reported. The tests of options and of the block cache need no ledger and run without the
// fixture.
xpshost::HostAllocators LedgerAllocators() {
  return {testhost::Allocate, testhost::Free, testhost::Reallocate};
}

class HostConvert : public ::testing::Test {
 protected:
  void SetUp() override { testhost::ResetLedger(); }
  // Runs after the test body even when an ASSERT has ended it early, so the failure paths are held
  // to the same balance: no block left outstanding and no error noted by the ledger.
  void TearDown() override {
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
    EXPECT_TRUE(testhost::Ledger().errors.empty());
  }
  // Appends outcomes to pages and does not clear it, so a test that converts twice with one vector
  // has to empty it in between.
  xpshost::JobOutcome Convert(const std::vector<uint8_t>& package,
                              const xpshost::ConvertSettings& settings,
                              std::vector<xpshost::PageOutcome>* pages) {
    return xpshost::ConvertPackageBytes(
        "test.xps", package, settings, LedgerAllocators(),
        [&](const xpshost::PageOutcome& p) { pages->push_back(p); });
  }
};

const char kPage[] =
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"96\" Height=\"96\">\n"
    "  <Path Data=\"M 0,0 L 10,10 L 0,10 Z\" Fill=\"#FF000000\"/>\n"
    "</FixedPage>\n";
// Broken before its first element, so that the report does not depend on
// how much markup the library takes.
const char kMalformedPage[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- a page -->\n"
    "<<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"96\" Height=\"96\"/>\n";

// A document that lists four pages: 1 and 4 share the same good markup, 2 is malformed, and 3 is
// listed but has no part in the zip. One conversion thus meets a good page, a parse error and a
// missing part, with a good page after the failures.
std::vector<uint8_t> FourPages() {
  return hostfixtures::MakeZip(
      {{"_rels/.rels", hostfixtures::kRootRels},
       {"FixedDocumentSequence.fdseq", hostfixtures::Sequence({"Documents/1/FixedDocument.fdoc"})},
       {"Documents/1/FixedDocument.fdoc",
        hostfixtures::Document(
            {"Pages/1.fpage", "Pages/2.fpage", "Pages/3.fpage", "Pages/4.fpage"})},
       {"Documents/1/Pages/1.fpage", kPage},
       {"Documents/1/Pages/2.fpage", kMalformedPage},
       {"Documents/1/Pages/4.fpage", kPage}});
}

// The steps build on each other: what the cache holds after one is the starting point of the next,
// so a request added or moved changes the sums further down. The cache is counted by free
// functions and not through the allocator value, so it is emptied first to start from zero and
// again at the end.
TEST(HostAllocators, FreedLargeBlocksServeTheNextLargeRequests) {
  const xpshost::HostAllocators a = xpshost::MallocAllocators();
  xpshost::ReleaseCachedBlocks();
  const uint32_t mib = 1u << 20;
  // A page's first chunk comes back for the next page's.
  void* first = a.allocate(96 * mib);
  ASSERT_NE(first, nullptr);
  // Writing the last byte shows that the whole 96 MiB can be used, not only its start.
  static_cast<uint8_t*>(first)[96 * mib - 1] = 1;
  a.release(first);
  EXPECT_GE(xpshost::CachedBlockBytes(), size_t{96} * mib);
  EXPECT_EQ(a.allocate(96 * mib), first);
  EXPECT_EQ(xpshost::CachedBlockBytes(), 0u);
  a.release(first);
  // Small requests, and large ones under half the block's size, never take it.
  void* small = a.allocate(64);
  EXPECT_NE(small, first);
  a.release(small);
  void* half = a.allocate(16 * mib);
  EXPECT_NE(half, first);
  // Bounded: at most four blocks and 256 MiB are kept; a freed block past
  // either goes back.
  void* other = a.allocate(40 * mib);
  // The requests for 40, 41, 1 and 2 MiB are all under 48 MiB, half of the cached block, so they
  // get new memory and the 96 MiB block stays in the cache.
  void* third = a.allocate(41 * mib);
  void* fourth = a.allocate(1 * mib);
  void* fifth = a.allocate(2 * mib);
  a.release(half);
  a.release(other);
  a.release(third);
  // Dividing by a MiB drops the remainder, so a block may count for slightly more than was asked
  // as long as the extras stay below one MiB together. The sum is 193 MiB in four blocks, which
  // leaves 63 MiB under the size limit but no slot.
  EXPECT_EQ(xpshost::CachedBlockBytes() / mib, 96u + 16 + 40 + 41);
  a.release(fourth);  // no fifth slot
  EXPECT_EQ(xpshost::CachedBlockBytes() / mib, 96u + 16 + 40 + 41);
  // Only the 96 MiB block is large enough. Taking it leaves 97 MiB, and giving it back restores
  // the full four blocks for the next step.
  void* big = a.allocate(96 * mib);
  EXPECT_EQ(big, first);
  a.release(big);
  // The best fit serves a request: 40 MiB takes the 40 MiB block, not 41.
  void* forty = a.allocate(40 * mib);
  EXPECT_EQ(forty, other);
  EXPECT_EQ(xpshost::CachedBlockBytes() / mib, 96u + 16 + 41);
  // No cached block can hold 200 MiB, so this one is new. On release a slot is free, since the 40
  // MiB block is in use, and it is the size limit alone that turns the block away: 353 MiB against
  // 256.
  void* huge = a.allocate(200 * mib);
  a.release(huge);  // 153 + 200 MiB would pass 256 MiB
  EXPECT_EQ(xpshost::CachedBlockBytes() / mib, 96u + 16 + 41);
  a.release(forty);
  a.release(fifth);  // no fifth slot
  EXPECT_EQ(xpshost::CachedBlockBytes() / mib, 96u + 16 + 41 + 40);
  // A block taken from the cache grows and shrinks like any other.
  void* grown = a.reallocate(a.allocate(96 * mib), 100 * mib);
  ASSERT_NE(grown, nullptr);
  void* shrunk = a.reallocate(grown, 2 * mib);
  ASSERT_NE(shrunk, nullptr);
  a.release(shrunk);
  xpshost::ReleaseCachedBlocks();
  EXPECT_EQ(xpshost::CachedBlockBytes(), 0u);
}

// Pages count from 1, so 0 is refused. An open end runs on without limit and an open start begins
// at page 1. Refused texts have empty lists, so nothing is checked about the range they leave
// behind.
TEST(HostOptions, PageRanges) {
  struct Case { const char* text; bool ok; std::vector<int> in, out; };
  const Case cases[] = {
      {"1-3,5", true, {1, 2, 3, 5}, {4, 6}},
      {"8-", true, {8, 9, 1000}, {7}},
      {"-2", true, {1, 2}, {3}},
      {"4", true, {4}, {3, 5}},
      {"3-2", false, {}, {}},
      {"0", false, {}, {}},
      {"1,,2", false, {}, {}},
      {"a", false, {}, {}},
      {"", false, {}, {}},
  };
  for (const Case& c : cases) {
    xpshost::PageRange range;
    std::string error;
    EXPECT_EQ(xpshost::ParsePageRange(c.text, &range, &error), c.ok) << c.text;
    for (int p : c.in) EXPECT_TRUE(range.Contains(p)) << c.text << " " << p;
    for (int p : c.out) EXPECT_FALSE(range.Contains(p)) << c.text << " " << p;
  }
  EXPECT_TRUE(xpshost::PageRange().Contains(12345)) << "no range: every page";
}

TEST(HostOptions, PaperAndDeviceValues) {
  double w = 0, h = 0;
  std::string error;
  ASSERT_TRUE(xpshost::ParsePaper("letter", &w, &h, &error));
  EXPECT_EQ(w, 215.9);
  EXPECT_EQ(h, 279.4);
  ASSERT_TRUE(xpshost::ParsePaper("100x150.5", &w, &h, &error));
  EXPECT_EQ(h, 150.5);
  EXPECT_FALSE(xpshost::ParsePaper("100x", &w, &h, &error));
  EXPECT_FALSE(xpshost::ParsePaper("B5", &w, &h, &error));
  // Several of these would pass a C number parser such as strtod, which takes hexadecimal, nan,
  // exponents, signs and leading spaces. The paper size has to be plain decimals with nothing
  // around them.
  for (const char* bad : {"0x10x0x10", "nanx5", "1e9x5", "5x-5", " 5x5", "0.5x5"})
    EXPECT_FALSE(xpshost::ParsePaper(bad, &w, &h, &error)) << bad;
  // Margins: decimal millimetres that leave a printable area on the paper.
  struct MarginCase { const char* text; bool ok; double mm; };
  // The margin applies on both sides of the default A4 sheet, 210 mm wide: 104.9 leaves 210 -
  // 209.8 = 0.2 mm and is taken, while 105 leaves nothing and is refused.
  const MarginCase margins[] = {
      {"0", true, 0},   {"5", true, 5},     {"12.5", true, 12.5}, {"104.9", true, 104.9},
      {"105", false, 0}, {"200", false, 0}, {"", false, 0},       {"0x10", false, 0},
      {"-1", false, 0}, {"nan", false, 0},  {"inf", false, 0},    {"5mm", false, 0},
      {"1e1", false, 0}, {".", false, 0},
  };
  for (const MarginCase& c : margins) {
    xpshost::DeviceSettings a4;
    EXPECT_EQ(xpshost::ParseMargins(c.text, &a4, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a4.margin_mm, c.mm) << c.text;
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
  xpshost::DeviceSettings small;
  // The paper has to be set before the margins are parsed, because the margin is judged against
  // the size already stored. On 20 mm, a margin of 10 leaves nothing and 9.5 leaves 1 mm.
  ASSERT_TRUE(xpshost::ParsePaper("20x100", &small.paper_width_mm, &small.paper_height_mm, &error));
  EXPECT_FALSE(xpshost::ParseMargins("10", &small, &error)) << "the narrow side decides";
  EXPECT_TRUE(xpshost::ParseMargins("9.5", &small, &error)) << error;

  xpshost::DeviceSettings d;
  uint32_t v[18];
  d.DeviceValues(v);
  // Lengths are in thousandths of a millimetre, so 210 mm becomes 210000. Without a margin the
  // printable size equals the paper size. The messages number the values from 1, while the array
  // starts at 0.
  const uint32_t a4[18] = {0, 210000, 297000, 0, 0, 210000, 297000, 600, 600, 0,
                           4, 4, 100, 210000, 297000, 0, 0, 8};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(v[i], a4[i]) << "device value " << i + 1;
  d.margin_mm = 5;
  d.gray = true;
  d.dpi = 300;
  d.orientation = 3;
  d.placement = 12;
  d.alignment = 9;
  d.percent = 50;
  d.DeviceValues(v);
  // A margin of 5 mm gives the offsets 5000 and 5000 and takes 10000 from each side length: 210000
  // becomes 200000 and 297000 becomes 287000. The printable size appears twice, at indexes 5 and 6
  // and again at 13 and 14.
  const uint32_t set[18] = {0, 210000, 297000, 5000, 5000, 200000, 287000, 300, 300, 3,
                            12, 9, 50, 200000, 287000, 0, 1, 8};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(v[i], set[i]) << "device value " << i + 1;
  // Set directly, so ParseMargins cannot refuse it. 210 - 400 is negative, and in an unsigned
  // value it would wrap to a huge size, so the result has to stop at 0.
  d.margin_mm = 200;  // wider than half the paper: no printable area
  d.DeviceValues(v);
  EXPECT_EQ(v[5], 0u);
  EXPECT_EQ(v[6], 0u);
  EXPECT_EQ(xpshost::PageFileName(7), "page-0007.spdl");
}

TEST_F(HostConvert, EveryPageIsTriedAndEachFailureSaysWhere) {
  std::vector<xpshost::PageOutcome> pages;
  xpshost::JobOutcome job = Convert(FourPages(), xpshost::ConvertSettings(), &pages);
  ASSERT_TRUE(job.opened) << job.message;
  EXPECT_EQ(job.pages_found, 4);
  ASSERT_EQ(pages.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pages[i].number, i + 1);
  EXPECT_EQ(pages[1].part, "/Documents/1/Pages/2.fpage");
  EXPECT_FALSE(pages[1].converted);
  EXPECT_NE(pages[1].message.find("line 3, column"), std::string::npos) << pages[1].message;
  EXPECT_NE(pages[1].message.find("malformed XML"), std::string::npos) << pages[1].message;
  EXPECT_FALSE(pages[2].converted);
  EXPECT_NE(pages[2].message.find("missing part /Documents/1/Pages/3.fpage"), std::string::npos)
      << pages[2].message;
  // Pages 1 and 4 are the same page: the library takes both or refuses both,
  // and a refusal names the element and its line.
  EXPECT_EQ(pages[0].converted, pages[3].converted);
  for (int i : {0, 3}) {
    if (pages[i].converted) {
      // rfind with position 0 can match only at the start, which makes this a prefix test. A4 at
      // 600 dots per inch is about 4960.6 by 7015.7 dots, and the second line begins with the
      // page's own 96 by 96.
      EXPECT_EQ(pages[i].header.rfind("M 4960 7016 600 600 100 8\nR 96 96 0 0 0 0 100\n", 0), 0u)
          << pages[i].header;
    } else {
      EXPECT_NE(pages[i].message.find("refused"), std::string::npos) << pages[i].message;
      EXPECT_NE(pages[i].message.find("line "), std::string::npos) << pages[i].message;
    }
  }
  EXPECT_EQ(job.pages_converted + job.pages_failed, 4);
  EXPECT_FALSE(job.Success());
  std::string line = xpshost::DescribePage("test.xps", pages[2]);
  EXPECT_EQ(line.rfind("page 3: FAILED: test.xps: /Documents/1/Pages/3.fpage: missing part", 0), 0u)
      << line;
}

TEST_F(HostConvert, APageFileHoldsTheHeaderAndTheChunksAsHandedOver) {
  xpshost::PageOutcome page;
  page.number = 12;
  page.header = "M 1 2 3 4 5 6\nR 96 96 0 0 0 0 100\n";
  // The empty chunk in the middle has to add nothing to the file and must not end the writing
  // early.
  page.chunks = {{10, 0, 0, 0, 12, 0, 0, 0, 1, 2, 3, 4}, {}, {40, 0, 0, 0, 8, 0, 0, 0}};
  std::string dir = testing::TempDir(), path, error;
  ASSERT_TRUE(xpshost::WritePageFile(dir, page, &path, &error)) << error;
  EXPECT_EQ(path, dir + "/page-0012.spdl");
  // Binary mode keeps the bytes as they were written, with no newline translation, so the
  // comparison below is exact.
  std::ifstream in(path, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string expected = page.header;
  for (const auto& c : page.chunks) expected.append(c.begin(), c.end());
  EXPECT_EQ(file, expected);
  std::remove(path.c_str());
  EXPECT_FALSE(xpshost::WritePageFile(dir + "/no/such/dir", page, &path, &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos);
  // A page that fails leaves no file, also none from an earlier run.
  ASSERT_TRUE(xpshost::WritePageFile(dir, page, &path, &error)) << error;
  // The file was written again just above, so this call has something to remove. The second call
  // finds nothing and still has to report success, as a page may fail without any earlier run
  // having left a file.
  EXPECT_TRUE(xpshost::RemovePageFile(dir, page.number, &error)) << error;
  EXPECT_FALSE(std::ifstream(path).good());
  EXPECT_TRUE(xpshost::RemovePageFile(dir, page.number, &error)) << "nothing to remove";
}

TEST_F(HostConvert, PageSelection) {
  std::vector<xpshost::PageOutcome> pages;
  xpshost::ConvertSettings settings;
  std::string error;
  ASSERT_TRUE(xpshost::ParsePageRange("2-3", &settings.pages, &error));
  xpshost::JobOutcome job = Convert(FourPages(), settings, &pages);
  // Both selected pages fail to convert, yet they are reported under their numbers in the
  // document, and pages_found still counts all four.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].number, 2);
  EXPECT_EQ(pages[1].number, 3);
  EXPECT_EQ(job.pages_found, 4);
  // A range past the last page converts nothing, and says so.
  ASSERT_TRUE(xpshost::ParsePageRange("5-", &settings.pages, &error));
  // Convert only appends, so the two outcomes of the first run have to go. The new range must also
  // replace 2-3 rather than add to it, or those pages would be tried again.
  pages.clear();
  job = Convert(FourPages(), settings, &pages);
  EXPECT_TRUE(pages.empty());
  EXPECT_FALSE(job.Success());
  ASSERT_EQ(job.problems.size(), 1u);
  EXPECT_NE(job.problems[0].find("none of the 4 pages"), std::string::npos) << job.problems[0];
  // So does a document without pages.
  job = Convert(hostfixtures::MakeZip(
                    {{"_rels/.rels", hostfixtures::kRootRels},
                     {"FixedDocumentSequence.fdseq", hostfixtures::Sequence({"D.fdoc"})},
                     {"D.fdoc", hostfixtures::Document({})}}),
                xpshost::ConvertSettings(), &pages);
  // A document that lists no pages is still a readable package: it opens, and the lack of pages is
  // a problem of the job, not a failure to open.
  EXPECT_TRUE(job.opened);
  EXPECT_FALSE(job.Success());
  ASSERT_EQ(job.problems.size(), 1u);
  EXPECT_NE(job.problems[0].find("no pages"), std::string::npos) << job.problems[0];
}

TEST_F(HostConvert, BadPackagesFailBeforeAnyPage) {
  struct Case { std::vector<uint8_t> bytes; const char* message; };
  std::vector<uint8_t> broken = FourPages();
  // A zip keeps its central directory at the end, so cutting off the second half leaves entries
  // without the index needed to find them.
  broken.resize(broken.size() / 2);
  const Case cases[] = {
      {{'n', 'o', 't', ' ', 'z', 'i', 'p'}, "zip"},
      {broken, "zip"},
      {hostfixtures::MakeZip({{"a.txt", "x"}}), "missing part /_rels/.rels"},
  };
  for (const Case& c : cases) {
    std::vector<xpshost::PageOutcome> pages;
    xpshost::JobOutcome job = Convert(c.bytes, xpshost::ConvertSettings(), &pages);
    EXPECT_FALSE(job.opened);
    EXPECT_NE(job.message.find(c.message), std::string::npos) << job.message;
    EXPECT_TRUE(pages.empty());
  }
}

TEST_F(HostConvert, AFailingAllocatorFailsEveryPageCleanly) {
  // All allocations through the ledger fail from the first on. The package is still read and its
  // four pages found, so the failure shows up page by page, in the call named by the message.
  testhost::FailFromAttempt(1);
  std::vector<xpshost::PageOutcome> pages;
  xpshost::JobOutcome job = Convert(FourPages(), xpshost::ConvertSettings(), &pages);
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(job.pages_failed, 4);
  EXPECT_NE(pages[0].message.find("XPS2SPDLOpen"), std::string::npos) << pages[0].message;
}

// A first run without failures counts the allocations, then the conversion is repeated with one
// chosen allocation failing each time. Whatever fails, the file must still open and its single
// page must be counted as converted or failed.
TEST_F(HostConvert, EachAllocationOfTheExampleFailingInTurnLeavesNothingBehind) {
  xpshost::ConvertSettings settings;
  settings.device.dpi = 96;
  auto run = [&](int* converted) {
    *converted = 0;
    xpshost::JobOutcome job = xpshost::ConvertFile(
        XPS2SPDL_EXAMPLE_XPS, settings, LedgerAllocators(),
        [&](const xpshost::PageOutcome& p) { *converted += p.converted; });
    EXPECT_TRUE(job.opened) << job.message;
    EXPECT_EQ(job.pages_converted + job.pages_failed, 1);
  };
  int converted = 0;
  run(&converted);
  const uint64_t attempts = testhost::Ledger().attempts;
  ASSERT_GT(attempts, 0u);
  // Every allocation while there are few; an even sample of 400 once the
  // library draws the whole page, so that the test stays quick.
  const uint64_t stride = attempts > 400 ? attempts / 400 : 1;
  // The stride is a whole-number division, so 1000 attempts give a stride of 2 and 500 runs, while
  // 100000 give 250 and 400 runs. The reset comes before FailAttempt so that n counts from the
  // start of this run.
  for (uint64_t n = 1; n <= attempts; n += stride) {
    testhost::ResetLedger();
    testhost::FailAttempt(n);
    run(&converted);
    // Checked inside the loop because the next reset wipes the ledger; TearDown sees only the last
    // run.
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << "allocation " << n << " failed";
    EXPECT_TRUE(testhost::Ledger().errors.empty()) << "allocation " << n << " failed";
  }
}

TEST_F(HostConvert, ALoosePageReadsItsResourcesBesideIt) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  fs::path dir = fs::path(testing::TempDir()) / ("host_loose_" + std::to_string(::getpid()));
  fs::create_directories(dir / "Pages");
  {
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before it is converted.
    std::ofstream(dir / "Pages" / "Loose.fpage") << kPage;
  }
  std::vector<xpshost::PageOutcome> pages;
  xpshost::JobOutcome job = xpshost::ConvertFile(
      (dir / "Pages" / "Loose.fpage").string(), xpshost::ConvertSettings(), LedgerAllocators(),
      [&](const xpshost::PageOutcome& p) { pages.push_back(p); });
  ASSERT_TRUE(job.opened) << job.message;
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].part, (dir / "Pages" / "Loose.fpage").lexically_normal().string());
  if (!pages[0].converted) {
    EXPECT_EQ(pages[0].message.find("missing"), std::string::npos) << pages[0].message;
  }
  // The file-system package finds parts without regard to case.
  auto package = xpshost::Package::OpenFileSystem();
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(package->ReadPart((dir / "pages" / "LOOSE.FPAGE").string(), &bytes, &error)) << error;
  EXPECT_EQ(bytes.size(), sizeof kPage - 1);
  EXPECT_FALSE(package->ReadPart((dir / "Pages" / "none.png").string(), &bytes, &error));
  // Markup under another name is still a loose page; other bytes are a package.
  {
    // A byte order mark and two spaces come before the markup, and the extension is not fpage, so
    // the page has to be recognised by its content.
    std::ofstream(dir / "page.xml") << "\xEF\xBB\xBF  " << kPage;
    std::ofstream(dir / "junk.bin") << "hello";
  }
  pages.clear();
  job = xpshost::ConvertFile((dir / "page.xml").string(), xpshost::ConvertSettings(),
                             LedgerAllocators(),
                             [&](const xpshost::PageOutcome& p) { pages.push_back(p); });
  EXPECT_TRUE(job.opened) << job.message;
  EXPECT_EQ(pages.size(), 1u);
  job = xpshost::ConvertFile((dir / "junk.bin").string(), xpshost::ConvertSettings(),
                             LedgerAllocators(), nullptr);
  EXPECT_FALSE(job.opened);
  EXPECT_NE(job.message.find("zip"), std::string::npos) << job.message;
  fs::remove_all(dir);
  job = xpshost::ConvertFile((dir / "gone.xps").string(), xpshost::ConvertSettings(),
                             LedgerAllocators(), nullptr);
  EXPECT_FALSE(job.opened);
  EXPECT_NE(job.message.find("cannot open"), std::string::npos) << job.message;
}

// A loose page is read from its folder: no URI of it, absolute, climbing or
// escaped twice, reaches a file outside that folder.
TEST_F(HostConvert, ALoosePageReadsNothingOutsideItsFolder) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(testing::TempDir()) / ("host_confined_" + std::to_string(::getpid()));
  fs::create_directories(dir / "Pages" / "Res");
  const std::string dictionary =
      "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\"/>";
  {
    std::ofstream(dir / "secret.dict") << dictionary;
    std::ofstream(dir / "Pages" / "Res" / "inside.dict") << dictionary;
  }
  // Opening the stream truncates the file, so each call replaces the page with one whose only
  // content is a dictionary reference to the given source.
  auto page_with = [&](const std::string& source) {
    std::ofstream(dir / "Pages" / "Loose.fpage")
        << "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"96\" "
           "Height=\"96\">\n<FixedPage.Resources><ResourceDictionary Source=\""
        << source << "\"/></FixedPage.Resources>\n</FixedPage>\n";
  };
  auto convert = [&]() {
    std::vector<xpshost::PageOutcome> pages;
    xpshost::JobOutcome job = xpshost::ConvertFile(
        (dir / "Pages" / "Loose.fpage").string(), xpshost::ConvertSettings(), LedgerAllocators(),
        [&](const xpshost::PageOutcome& p) { pages.push_back(p); });
    EXPECT_TRUE(job.opened) << job.message;
    EXPECT_EQ(pages.size(), 1u);
    return pages.empty() ? xpshost::PageOutcome() : pages[0];
  };
  page_with("Res/inside.dict");
  // The control case: a dictionary inside the folder loads, so the refusals further down come from
  // where the source points and not from the markup.
  xpshost::PageOutcome inside = convert();
  EXPECT_TRUE(inside.converted) << inside.message;
  // File names are taken as they are: a '%' in a folder's name is no escape.
  fs::create_directories(dir / "Pages" / "100%41");
  {
    std::ofstream(dir / "Pages" / "100%41" / "in.dict") << dictionary;
  }
  // Unescaped once, %25 becomes a percent sign and the path names the folder 100%41. Unescaping
  // again would look for 100A, which does not exist.
  page_with("100%2541/in.dict");
  inside = convert();
  EXPECT_TRUE(inside.converted) << inside.message;
  // The escaped forms climb only if they are decoded twice: %252e becomes %2e the first time and a
  // dot the second.
  const std::string outside[] = {
      "../secret.dict",
      (dir / "secret.dict").string(),
      "%252e%252e/secret.dict",
      "Res/%252e%252e/%252e%252e/secret.dict",
  };
  for (const std::string& source : outside) {
    page_with(source);
    xpshost::PageOutcome page = convert();
    EXPECT_FALSE(page.converted) << source;
    EXPECT_NE(page.message.find(source), std::string::npos) << page.message;
  }
  // The package itself refuses parts outside its folder, however spelled.
  auto package = xpshost::Package::OpenFileSystem((dir / "Pages").string());
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(package->ReadPart((dir / "Pages" / "res" / "INSIDE.DICT").string(), &bytes, &error))
      << error;
  for (const std::string& part :
       {(dir / "secret.dict").string(), (dir / "Pages" / ".." / "secret.dict").string(),
        (dir / "Pages" / "%2e%2e" / "secret.dict").string()}) {
    EXPECT_FALSE(package->ReadPart(part, &bytes, &error)) << part;
    // bytes still held the dictionary from the successful read above, so a refused read has to
    // clear it as well as return false.
    EXPECT_TRUE(bytes.empty()) << part;
  }
  fs::remove_all(dir);
}

}  // namespace

// Page 1 is ordinary and converts. Page 2 has the usual root namespace and declares the OpenXPS
// one only under a prefix on its Canvas, which is enough to end the job. Page 3 uses that
// namespace on its root but gets no outcome; it appears only in the job's count of pages not
// tried, 3 - 2 = 1.
TEST_F(HostConvert, AnOpenXpsDocumentStopsAtItsFirstPageSayingSo) {
  // The namespace may be declared under a prefix, and on a nested element.
  const std::string page =
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"96\" Height=\"96\">"
      "<Canvas xmlns:o=\"http://schemas.openxps.org/oxps/v1.0\"/></FixedPage>";
  const std::string oxps_page =
      "<FixedPage xmlns=\"http://schemas.openxps.org/oxps/v1.0\" Width=\"96\" Height=\"96\"/>";
  std::vector<uint8_t> package = hostfixtures::MakeZip(
      {{"_rels/.rels", hostfixtures::kRootRels},
       {"FixedDocumentSequence.fdseq", hostfixtures::Sequence({"Documents/1/FixedDocument.fdoc"})},
       {"Documents/1/FixedDocument.fdoc",
        hostfixtures::Document({"Pages/1.fpage", "Pages/2.fpage", "Pages/3.fpage"})},
       {"Documents/1/Pages/1.fpage", kPage},
       {"Documents/1/Pages/2.fpage", page},
       {"Documents/1/Pages/3.fpage", oxps_page}});
  std::vector<xpshost::PageOutcome> pages;
  xpshost::JobOutcome job = Convert(package, {}, &pages);
  ASSERT_EQ(pages.size(), 2u) << "page 3 is not tried";
  EXPECT_TRUE(pages[0].converted);
  EXPECT_FALSE(pages[1].converted);
  EXPECT_EQ(pages[1].message,
            "OpenXPS (ECMA-388) documents are not supported: the page uses namespace "
            "http://schemas.openxps.org/oxps/v1.0");
  ASSERT_EQ(job.problems.size(), 1u);
  EXPECT_EQ(job.problems[0].rfind("1 more page not tried: OpenXPS", 0), 0u) << job.problems[0];
  EXPECT_FALSE(job.Success());
}
