// The three loaders: URIs against the page, fonts de-obfuscated, profiles as
// bytes, images decoded; every block from the given allocate callback, a
// fresh one at every call (also when the bytes come from the cache).
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

#include "fake_host.h"
#include "host/images.h"
#include "host/loaders.h"
#include "host/package.h"
#include "host_fixtures.h"

namespace {

class HostLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    testhost::ResetLedger();
    const std::string font_part = "Doc/Fonts/01234567-89AB-CDEF-0F1E-2D3C4B5A6978.odttf";
    font_ = std::string(40, '\0');
    font_[1] = 1;  // sfnt version 0x00010000
    std::string obfuscated = font_;
    std::string error;
    ASSERT_TRUE(xpshost::DeobfuscateFontPart(
        "/" + font_part, reinterpret_cast<uint8_t*>(&obfuscated[0]), obfuscated.size(), &error));
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_GRAY;
    const uint8_t pixels[2] = {7, 9};
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr);
    std::string png(size, '\0');
    png_image_write_to_memory(&image, &png[0], &size, 0, pixels, 0, nullptr);
    package_ = xpshost::Package::OpenZip(
        hostfixtures::MakeZip({{font_part, obfuscated},
                               {"Doc/Fonts/plain.ttf", std::string("\0\1\0\0plain", 9)},
                               {"Doc/Images/a.png", png},
                               {"Doc/Images/bad.png", "\x89PNG\r\n\x1a\nrest"},
                               {"Doc/Images/100%2541.png", png},
                               {"Doc/Images/100A.png", "\x89PNG\r\n\x1a\nrest"},
                               {"Doc/p.icc", "profile bytes"}}),
        &error);
    ASSERT_TRUE(package_) << error;
    scope_.package = package_.get();
    scope_.base_part = "/Doc/Pages/1.fpage";
  }
  void TearDown() override {
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
    EXPECT_TRUE(testhost::Ledger().errors.empty());
  }
  int LoadFont(const char* uri, std::string* bytes) {
    uint8_t* block = nullptr;
    uint32_t length = 0;
    int ok = xpshost::LoadFontResource(testhost::Allocate, testhost::Free, &scope_, uri, 7, 9,
                                       &block, &length);
    if (ok) {
      EXPECT_EQ(testhost::BlockSize(block), length) << "one block from the given allocate";
      bytes->assign(reinterpret_cast<char*>(block), length);
      testhost::Free(block);
    }
    return ok;
  }
  std::string font_;
  std::unique_ptr<xpshost::Package> package_;
  xpshost::ResourceScope scope_;
};

TEST_F(HostLoader, FontsAreDeobfuscatedAndFoundRelativeToThePage) {
  std::string bytes;
  ASSERT_TRUE(LoadFont("../Fonts/01234567-89AB-CDEF-0F1E-2D3C4B5A6978.odttf", &bytes));
  EXPECT_EQ(bytes, font_);
  ASSERT_TRUE(LoadFont("/doc/fonts/01234567-89ab-cdef-0f1e-2d3c4b5a6978.ODTTF#x1", &bytes))
      << "the cached part under another spelling, the fragment dropped";
  EXPECT_EQ(bytes, font_);
  ASSERT_TRUE(LoadFont("../Fonts/plain.ttf", &bytes));
  EXPECT_EQ(bytes, std::string("\0\1\0\0plain", 9)) << "a .ttf part is handed over as it is";
  EXPECT_FALSE(LoadFont("../Fonts/none.ttf", &bytes));
  ASSERT_FALSE(scope_.messages.empty());
  EXPECT_EQ(scope_.messages.back(), "font ../Fonts/none.ttf: missing part /Doc/Fonts/none.ttf");
  testhost::FailAttempt(testhost::Ledger().attempts + 1);
  EXPECT_FALSE(LoadFont("../Fonts/plain.ttf", &bytes));
  EXPECT_NE(scope_.messages.back().find("out of memory"), std::string::npos);
}

TEST_F(HostLoader, ProfilesAreTheirBytes) {
  uint8_t* block = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(xpshost::LoadProfileResource(testhost::Allocate, testhost::Free, &scope_, "../p.icc",
                                           0, 0, &block, &length));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), length), "profile bytes");
  testhost::Free(block);
  block = nullptr;
  EXPECT_FALSE(xpshost::LoadProfileResource(testhost::Allocate, testhost::Free, &scope_,
                                            "../q.icc", 0, 0, &block, &length));
  EXPECT_EQ(block, nullptr);
}

TEST_F(HostLoader, ImagesAreDecodedIntoAFreshBlockEachTime) {
  void* first = nullptr;
  void* second = nullptr;
  xpshost::LoadImageResource(testhost::Allocate, testhost::Free, &scope_, "../Images/a.png", 0, 0,
                             &first);
  xpshost::LoadImageResource(testhost::Allocate, testhost::Free, &scope_, "../Images/A.PNG", 0, 0,
                             &second);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second) << "the library frees every image it is given";
  EXPECT_EQ(testhost::BlockSize(first), 514u);
  ASSERT_EQ(testhost::BlockSize(second), 514u);
  EXPECT_EQ(std::memcmp(first, second, 514), 0);
  xpshost::ImageBlockInfo info = xpshost::ReadImageBlockHeader(second);
  EXPECT_EQ(info.width, 2u);
  EXPECT_EQ(static_cast<uint8_t*>(second)[513], 9);
  testhost::Free(first);
  testhost::Free(second);
  void* bad = nullptr;
  xpshost::LoadImageResource(testhost::Allocate, testhost::Free, &scope_, "../Images/bad.png", 0,
                             0, &bad);
  EXPECT_EQ(bad, nullptr);
  ASSERT_FALSE(scope_.messages.empty());
  EXPECT_EQ(scope_.messages.back().rfind("image ../Images/bad.png: PNG: ", 0), 0u)
      << scope_.messages.back();
  // "100%41.png" and "100A.png" are two parts: the cache keeps them apart.
  void* percent = nullptr;
  xpshost::LoadImageResource(testhost::Allocate, testhost::Free, &scope_,
                             "../Images/100%2541.png", 0, 0, &percent);
  ASSERT_NE(percent, nullptr) << scope_.messages.back();
  testhost::Free(percent);
  void* other = nullptr;
  xpshost::LoadImageResource(testhost::Allocate, testhost::Free, &scope_, "../Images/100A.png",
                             0, 0, &other);
  EXPECT_EQ(other, nullptr) << "the undecodable part is not taken from the cache";
  if (other) testhost::Free(other);
}

}  // namespace
