// The corpus's image brushes through the host: every ImageBrush of the
// documents (255) reaches the display list as one image or tile record (as
// does the one gradient, on page 28 of outline.xps),
// every page validates (brush payloads included) and nothing stays
// allocated. The printer's output profile is present, so the CMYK images
// with embedded profiles are colour matched.
#include <gtest/gtest.h>

#include <string>

#include "fake_host.h"
#include "host/convert.h"
#include "output_profile.h"
#include "spdl_decode.h"

namespace {

TEST(BrushCorpus, EveryImageBrushReachesTheDisplayList) {
  testhost::ScopedOutputProfile output_profile;
  struct Document {
    const char* file;
    int image_brushes;  // ImageBrush elements in its pages, and its gradients
  };
  const Document documents[] = {{"Chinese.xps", 76}, {"Image.xps", 1},      {"cmyk.xps", 2},
                                {"crop_example.xps", 1}, {"outline.xps", 176}, {"Basic.xps", 0}};
  const xpshost::HostAllocators allocators = {testhost::Allocate, testhost::Free,
                                              testhost::Reallocate};
  int total = 0;
  for (const Document& d : documents) {
    SCOPED_TRACE(d.file);
    testhost::ResetLedger();
    xpshost::ConvertSettings settings;
    // At the printer's 600 dpi: at lower resolutions some hairline images
    // lie under clips thinner than a pixel and rightly record nothing.
    int records = 0;
    const xpshost::JobOutcome job = xpshost::ConvertFile(
        std::string(XPS2SPDL_CORPUS_DIR) + "/" + d.file, settings, allocators,
        [&](const xpshost::PageOutcome& page) {
          EXPECT_TRUE(page.converted) << page.number << ": " << page.message;
          std::string error;
          EXPECT_TRUE(spdl::ValidatePage(page.chunks, &error)) << page.number << ": " << error;
          for (const auto& chunk : page.chunks) {
            std::vector<spdl::Record> rs;
            if (!spdl::ParseRecords(chunk.data(), chunk.size(), &rs, &error)) continue;
            for (const spdl::Record& r : rs)
              records += (r.opcode >= 11 && r.opcode <= 14) || r.opcode == 111 || r.opcode == 112;
          }
        });
    EXPECT_TRUE(job.Success()) << job.message;
    EXPECT_EQ(records, d.image_brushes);
    total += records;
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
    EXPECT_TRUE(testhost::Ledger().errors.empty());
  }
  EXPECT_EQ(total, 256);  // 255 image brushes and the LinearGradientBrush of outline.xps page 28
}

}  // namespace
