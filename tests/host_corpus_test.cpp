// The host over real documents (../shared/corpus/, never copied) and the
// example package: no crash, no leak, every page converted with a valid
// display list or failed with its message; every font and image the pages
// name loads through the host's loaders. Pages the library does not accept
// yet are counted, not failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_host.h"
#include "host/convert.h"
#include "host/document.h"
#include "host/loaders.h"
#include "host/markup_events.h"
#include "host/package.h"
#include "host/remote_dictionary.h"
#include "spdl_decode.h"

namespace {

// The error_code form of directory_iterator does not throw: a missing corpus directory gives an
// empty range, and the list then holds just the example. Directory order is unspecified, so the
// paths are sorted to keep runs comparable. The example is appended after the sort and so comes
// last.
std::vector<std::string> Documents() {
  std::vector<std::string> paths;
  std::error_code ec;
  std::filesystem::path corpus = std::filesystem::path(XPS2SPDL_CORPUS_DIR);
  for (const auto& e : std::filesystem::directory_iterator(corpus, ec))
    if (e.path().extension() == ".xps") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  paths.push_back(XPS2SPDL_EXAMPLE_XPS);
  return paths;
}

// Gives the converter the counting callbacks in the order allocate, free, reallocate. The counts
// themselves are read through testhost::Ledger(), a different function from this one.
xpshost::HostAllocators Ledger() {
  return {testhost::Allocate, testhost::Free, testhost::Reallocate};
}

TEST(HostCorpus, EveryPageConvertsOrFailsWithItsMessage) {
  std::vector<std::string> documents = Documents();
  // Documents() includes the example in any case, so a size of 1 means no corpus file was found.
  ASSERT_GT(documents.size(), 1u) << "the corpus is missing";
  int converted = 0, total = 0;
  xpshost::ConvertSettings settings;
  settings.device.dpi = 150;  // the corpus test is about the host, not about resolution
  for (const std::string& path : documents) {
    // Resetting for each document ties a leaked block or a ledger error to the path being
    // converted.
    testhost::ResetLedger();
    int doc_converted = 0, doc_total = 0;
    xpshost::JobOutcome job =
        xpshost::ConvertFile(path, settings, Ledger(), [&](const xpshost::PageOutcome& page) {
          ++doc_total;
          if (page.converted) {
            ++doc_converted;
            std::string error;
            size_t records = 0;
            // The validator decodes the chunks on its own and counts their records, which gives an
            // independent figure to hold against the count the converter reported.
            EXPECT_TRUE(spdl::ValidatePage(page.chunks, &error, &records))
                << path << " page " << page.number << ": " << error;
            EXPECT_EQ(records, page.records);
            // rfind with position 0 tests for a prefix: it yields 0 when the header starts with "M
            // " and npos otherwise, without searching the rest.
            EXPECT_EQ(page.header.rfind("M ", 0), 0u) << "each page begins with its header";
          } else {
            // An unconverted page does not fail the test. It has to say why and must hand over no
            // chunks, so no half-built display list gets out.
            EXPECT_FALSE(page.message.empty()) << path << " page " << page.number;
            EXPECT_TRUE(page.chunks.empty());
          }
        });
    EXPECT_TRUE(job.opened) << path << ": " << job.message;
    EXPECT_TRUE(job.problems.empty()) << path;
    // The callback has to run once for each page found. A page dropped without a report would
    // leave doc_total short.
    EXPECT_EQ(doc_total, job.pages_found);
    // Read after ConvertFile has returned, so blocks held while a page is in work are not mistaken
    // for leaks.
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << path;
    EXPECT_TRUE(testhost::Ledger().errors.empty()) << path;
    std::printf("  %s: %d of %d pages converted\n",
                std::filesystem::path(path).filename().c_str(), doc_converted, doc_total);
    converted += doc_converted;
    total += doc_total;
  }
  std::printf("corpus and example: %d of %d pages converted\n", converted, total);
  RecordProperty("pages_converted", converted);
  RecordProperty("pages", total);
}

// Feeds each page to a sink that loads every FontUri and ImageSource the way
// the library would ask for them.
struct ResourceProbe {
  // Borrowed from the test, which sets it before any page is fed. The loaders add their failure
  // messages to it.
  xpshost::ResourceScope* scope = nullptr;
  // The most recently started element, not a stack: End does not restore the parent. Attribute
  // therefore relies on an element's attributes arriving before any child element starts.
  std::string element;
  int fonts = 0, images = 0;
  std::vector<std::string> failures;

  static int Start(void* u, const char* name) {
    static_cast<ResourceProbe*>(u)->element = name;
    return 1;
  }
  static int End(void*, const char*) { return 1; }
  static int Attribute(void* u, const char* name, const char* value) {
    auto* p = static_cast<ResourceProbe*>(u);
    // FontUri counts just on Glyphs, while ImageSource is taken on whichever element carries it.
    // Values that open with a brace are markup extensions rather than plain part names and are
    // passed over.
    if (p->element == "Glyphs" && std::strcmp(name, "FontUri") == 0) {
      uint8_t* bytes = nullptr;
      uint32_t length = 0;
      if (!xpshost::LoadFontResource(testhost::Allocate, testhost::Free, p->scope, value, 0, 0,
                                     &bytes, &length)) {
        // back() needs a non-empty list, so this relies on a failed load having added a message.
        // The handler still returns 1, which lets one run collect the failures of the whole
        // document.
        p->failures.push_back(p->scope->messages.back());
        return 1;
      }
      ++p->fonts;
      // The first four bytes are read as a big-endian number: 00 01 00 00 gives 0x00010000. A font
      // shorter than four bytes gets tag 0, which matches none of the accepted values and is
      // recorded as a failure.
      uint32_t tag = length < 4 ? 0
                                : uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 |
                                      bytes[3];
      if (tag != 0x00010000 && tag != 0x74727565 && tag != 0x4F54544F && tag != 0x74746366)
        p->failures.push_back(std::string("font ") + value + ": no sfnt version after loading");
      // Reached with a bad tag too, so a rejected font does not also show up as an outstanding
      // block.
      testhost::Free(bytes);
    } else if (std::strcmp(name, "ImageSource") == 0 && value[0] != '{') {
      void* image = nullptr;
      xpshost::LoadImageResource(testhost::Allocate, testhost::Free, p->scope, value, 0, 0, &image);
      if (!image) {
        p->failures.push_back(p->scope->messages.back());
        return 1;
      }
      ++p->images;
      xpshost::ImageBlockInfo info = xpshost::ReadImageBlockHeader(image);
      if (info.drawable != 1 || xpshost::SamplesPerPixel(info.pixel_format) == 0 || !info.width)
        p->failures.push_back(std::string("image ") + value + ": bad header");
      testhost::Free(image);
    }
    return 1;
  }
};

TEST(HostCorpus, EveryFontAndImageOfThePagesLoads) {
  int fonts = 0, images = 0;
  for (const std::string& path : Documents()) {
    testhost::ResetLedger();
    std::vector<uint8_t> bytes;
    {
      std::FILE* f = std::fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr) << path;
      // An int rather than a byte, so that EOF stays distinct from the byte 0xFF.
      int c;
      while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
      std::fclose(f);
    }
    std::string error;
    auto package = xpshost::Package::OpenZip(std::move(bytes), &error);
    ASSERT_TRUE(package) << path << ": " << error;
    xpshost::DocumentStructure structure;
    ASSERT_TRUE(xpshost::FindFixedPages(*package, &structure, &error)) << path << ": " << error;
    xpshost::ResourceScope scope;
    // The scope borrows the package. The package is declared earlier in the loop body, so it is
    // destroyed after the scope and the probe.
    scope.package = package.get();
    ResourceProbe probe;
    probe.scope = &scope;
    for (const xpshost::PageReference& page : structure.pages) {
      std::vector<uint8_t> markup;
      ASSERT_TRUE(package->ReadPart(page.part, &markup, &error)) << error;
      // One scope serves all pages of a document, so the base part has to be moved to the current
      // page before its markup is fed. Otherwise its resources would be looked up from the page
      // before.
      scope.base_part = page.part;
      xpshost::MarkupSink sink{&probe, ResourceProbe::Start, ResourceProbe::Attribute,
                               ResourceProbe::End};
      xpshost::MarkupFailure failure;
      EXPECT_TRUE(xpshost::FeedPageMarkup(markup.data(), markup.size(), *package, page.part, sink,
                                          &failure))
          << path << ": " << page.part << ": " << failure.Describe();
    }
    for (const std::string& f : probe.failures) ADD_FAILURE() << path << ": " << f;
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << path;
    fonts += probe.fonts;
    images += probe.images;
  }
  std::printf("fonts loaded: %d, images decoded: %d\n", fonts, images);
  // These floors keep the test from passing with nothing loaded, for instance if the probe stopped
  // matching attributes. The counts are of references, not of distinct parts: a font named by two
  // runs counts twice.
  EXPECT_GT(fonts, 2000) << "the corpus names over 2000 glyph runs";
  EXPECT_GT(images, 200);
}

}  // namespace
