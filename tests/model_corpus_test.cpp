// Real documents through the host's converter and the library: every page of
// the corpus converts (FixedPage, Canvas, resource dictionaries and their
// references as written by other software), its records validate with
// balanced groups, and nothing stays allocated. The printer's output profile
// is present, as on a configured system.
#include <gtest/gtest.h>

#include <string>

#include "fake_host.h"
#include "host/convert.h"
#include "output_profile.h"
#include "spdl_decode.h"

namespace {

TEST(ModelCorpus, EveryPageConvertsAndBalances) {
  // CMYK images with embedded profiles are colour matched to the printer's.
  testhost::ScopedOutputProfile output_profile;
  const char* files[] = {"Basic.xps",      "Chinese.xps",   "Colorful.xps",
                         "Culture.xps",    "FontSpace.xps", "FontStyle.xps",
                         "Image.xps",      "SharedResource.xps", "cmyk.xps",
                         "crop_example.xps", "outline.xps"};
  const xpshost::HostAllocators allocators = {testhost::Allocate, testhost::Free,
                                              testhost::Reallocate};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    testhost::ResetLedger();
    const std::string path = std::string(XPS2SPDL_CORPUS_DIR) + "/" + file;
    xpshost::ConvertSettings settings;
    int pages = 0;
    const xpshost::JobOutcome job =
        xpshost::ConvertFile(path, settings, allocators, [&](const xpshost::PageOutcome& page) {
          ++pages;
          EXPECT_TRUE(page.converted) << page.number << ": " << page.message;
          std::string error;
          EXPECT_TRUE(spdl::ValidatePage(page.chunks, &error)) << page.number << ": " << error;
        });
    EXPECT_TRUE(job.Success()) << job.message;
    EXPECT_GT(pages, 0);
    EXPECT_EQ(job.pages_converted, pages);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
    EXPECT_TRUE(testhost::Ledger().errors.empty());
  }
}

}  // namespace
