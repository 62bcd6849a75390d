// The three loaders: URIs against the page, fonts de-obfuscated, profiles as
// bytes, images decoded; every block from the given allocate callback, a
// fresh one at every call (also when the bytes come from the cache).
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

#include "fake_host.h"
#include "host/convert.h"
#include "host/images.h"
#include "host/loaders.h"
#include "host/package.h"
#include "host_fixtures.h"

namespace {

// Fixture whose tests share one zip package and one scope. The scope gets a plain pointer to the
// package that package_ owns, so package_ must stay alive while a loader uses scope_.
class HostLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    testhost::ResetLedger();
    const std::string font_part = "Doc/Fonts/01234567-89AB-CDEF-0F1E-2D3C4B5A6978.odttf";
    // Forty bytes, because the XPS font scheme XORs the first 32 with the GUID in the part name;
    // the last eight show that the tail stays untouched.
    font_ = std::string(40, '\0');
    font_[1] = 1;  // sfnt version 0x00010000
    std::string obfuscated = font_;
    std::string error;
    // XOR undoes itself, so running the decoder over the plain font yields the stored form. The
    // GUID is read from the name, hence the same font_part here and in the zip entry.
    ASSERT_TRUE(xpshost::DeobfuscateFontPart(
        "/" + font_part, reinterpret_cast<uint8_t*>(&obfuscated[0]), obfuscated.size(), &error));
    png_image image;
    // libpng wants the struct zeroed and its version set before any other use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_GRAY;
    const uint8_t pixels[2] = {7, 9};
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed; the second call writes into a string
    // of that size.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr);
    std::string png(size, '\0');
    png_image_write_to_memory(&image, &png[0], &size, 0, pixels, 0, nullptr);
    // The explicit length 9 keeps the NUL bytes of plain.ttf. The bad images carry a valid PNG
    // signature, so they get as far as the PNG decoder and fail there.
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
    // Relative URIs start from the page's folder: ../Fonts/plain.ttf becomes /Doc/Fonts/plain.ttf.
    scope_.base_part = "/Doc/Pages/1.fpage";
  }
  // Runs after each test, failed loads included: a block that a loader or a test forgot to free
  // shows up here. SetUp resets the ledger, so the counts belong to one test.
  void TearDown() override {
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
    EXPECT_TRUE(testhost::Ledger().errors.empty());
  }
  // Returns the loader's own result. On success the block is copied into bytes and freed, so
  // callers own nothing; on failure bytes keeps its former content.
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
  // Part names match without regard to case. The result must again equal font_: a second XOR over
  // the cached bytes would bring back the stored form.
  ASSERT_TRUE(LoadFont("/doc/fonts/01234567-89ab-cdef-0f1e-2d3c4b5a6978.ODTTF#x1", &bytes))
      << "the cached part under another spelling, the fragment dropped";
  EXPECT_EQ(bytes, font_);
  ASSERT_TRUE(LoadFont("../Fonts/plain.ttf", &bytes));
  EXPECT_EQ(bytes, std::string("\0\1\0\0plain", 9)) << "a .ttf part is handed over as it is";
  EXPECT_FALSE(LoadFont("../Fonts/none.ttf", &bytes));
  ASSERT_FALSE(scope_.messages.empty());
  EXPECT_EQ(scope_.messages.back(), "font ../Fonts/none.ttf: missing part /Doc/Fonts/none.ttf");
  // Makes the very next allocation fail, counted from the attempts made so far. plain.ttf loaded a
  // moment ago, so memory is the only thing that can be missing.
  testhost::FailAttempt(testhost::Ledger().attempts + 1);
  EXPECT_FALSE(LoadFont("../Fonts/plain.ttf", &bytes));
  EXPECT_NE(scope_.messages.back().find("out of memory"), std::string::npos);
}

TEST_F(HostLoader, ProfilesAreTheirBytes) {
  uint8_t* block = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(xpshost::LoadProfileResource(testhost::Allocate, testhost::Free, &scope_, "../p.icc",
                                           0, 0, &block, &length));
  // Building the string from block and length checks both at once; a wrong length fails the
  // comparison too.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), length), "profile bytes");
  testhost::Free(block);
  // Cleared so that the null check below can't be met by, or trip over, the pointer just freed.
  block = nullptr;
  EXPECT_FALSE(xpshost::LoadProfileResource(testhost::Allocate, testhost::Free, &scope_,
                                            "../q.icc", 0, 0, &block, &length));
  EXPECT_EQ(block, nullptr);
}

TEST_F(HostLoader, ImagesAreDecodedIntoAFreshBlockEachTime) {
  void* first = nullptr;
  void* second = nullptr;
  // Success is judged by the pointer alone: it stays null when the image can't be loaded. The
  // second call spells the same part in another case, so it may be served from the cache.
  xpshost::LoadImageResource(testhost::Allocate, testhost::Free, &scope_, "../Images/a.png", 0, 0,
                             &first);
  xpshost::LoadImageResource(testhost::Allocate, testhost::Free, &scope_, "../Images/A.PNG", 0, 0,
                             &second);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second) << "the library frees every image it is given";
  EXPECT_EQ(testhost::BlockSize(first), 514u);
  // An assertion, since the memcmp below reads 514 bytes from both blocks.
  ASSERT_EQ(testhost::BlockSize(second), 514u);
  EXPECT_EQ(std::memcmp(first, second, 514), 0);
  xpshost::ImageBlockInfo info = xpshost::ReadImageBlockHeader(second);
  EXPECT_EQ(info.width, 2u);
  // The block's last byte is the second gray pixel of the fixture's image, 9.
  EXPECT_EQ(static_cast<uint8_t*>(second)[513], 9);
  testhost::Free(first);
  testhost::Free(second);
  void* bad = nullptr;
  xpshost::LoadImageResource(testhost::Allocate, testhost::Free, &scope_, "../Images/bad.png", 0,
                             0, &bad);
  EXPECT_EQ(bad, nullptr);
  ASSERT_FALSE(scope_.messages.empty());
  // rfind with position 0 tests for a prefix; the decoder's own wording after it is left open.
  EXPECT_EQ(scope_.messages.back().rfind("image ../Images/bad.png: PNG: ", 0), 0u)
      << scope_.messages.back();
  // "100%41.png" and "100A.png" are two parts: the cache keeps them apart.
  void* percent = nullptr;
  // The good image is loaded first on purpose. Decoding %2541 once gives %41, decoding it twice
  // gives A, so a cache key decoded twice would hand this image out for 100A.png below.
  xpshost::LoadImageResource(testhost::Allocate, testhost::Free, &scope_,
                             "../Images/100%2541.png", 0, 0, &percent);
  ASSERT_NE(percent, nullptr) << scope_.messages.back();
  testhost::Free(percent);
  void* other = nullptr;
  xpshost::LoadImageResource(testhost::Allocate, testhost::Free, &scope_, "../Images/100A.png",
                             0, 0, &other);
  EXPECT_EQ(other, nullptr) << "the undecodable part is not taken from the cache";
  // Keeps a wrongly returned image from also failing the ledger check in TearDown.
  if (other) testhost::Free(other);
}

// With the host's own allocator, a large font block the library gives back
// is handed out again without a copy; whatever else touches the kept block
// makes the next request copy afresh.
TEST(HostFontBlocks, AGivenBackBlockReturnsOnlyWhileItHoldsThePart) {
  // Kept blocks outlive a scope, so the test starts and ends by dropping them.
  xpshost::ReleaseCachedBlocks();
  const size_t size = 300 << 10;  // a kept (large) block
  std::string a(size, '\0'), b(size, '\0');
  // Both parts have the same size and differ from the first byte on (1 and 5), so only the content
  // tells a block of one from a block of the other.
  for (size_t i = 0; i < size; ++i) {
    a[i] = char(i * 7 + 1);
    b[i] = char(i * 13 + 5);
  }
  std::string error;
  auto package = xpshost::Package::OpenZip(
      hostfixtures::MakeZip({{"F/a.ttf", a}, {"F/b.ttf", b}}), &error);
  ASSERT_TRUE(package) << error;
  const xpshost::HostAllocators host = xpshost::MallocAllocators();
  xpshost::ResourceScope scope;
  scope.package = package.get();
  scope.base_part = "/p.fpage";
  // Compares the loaded block with the expected part and passes ownership to the caller, who must
  // release it.
  auto load = [&](const char* uri, const std::string& want) -> uint8_t* {
    uint8_t* block = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(xpshost::LoadFontResource(host.allocate, host.release, &scope, uri, 0, 0, &block,
                                          &length));
    EXPECT_EQ(length, want.size()) << uri;
    EXPECT_TRUE(block && std::memcmp(block, want.data(), want.size()) == 0) << uri;
    return block;
  };
  uint8_t* first = load("/F/a.ttf", a);
  host.release(first);
  uint8_t* again = load("/F/a.ttf", a);
  EXPECT_EQ(again, first) << "the same block, kept with the part's bytes";
  // The changed byte must not come back: the next load of a.ttf compares all bytes with the
  // original part.
  again[0] ^= 1;
  host.release(host.reallocate(again, uint32_t(size)));  // a reallocated block is not trusted
  host.release(load("/F/a.ttf", a));
  // The block released just before holds a.ttf and would fit by size; handing it out unchanged
  // would fail the comparison in load.
  host.release(load("/F/b.ttf", b));  // same size, other part
  host.release(load("/F/a.ttf", a));
  {
    xpshost::ResourceScope later;  // a new scope never takes an old scope's blocks
    later.package = package.get();
    later.base_part = "/p.fpage";
    uint8_t* block = nullptr;
    uint32_t length = 0;
    // Written out because load is bound to the first scope. The block released last holds a.ttf,
    // while this asks for b.ttf.
    ASSERT_TRUE(xpshost::LoadFontResource(host.allocate, host.release, &later, "/F/b.ttf", 0, 0,
                                          &block, &length));
    EXPECT_EQ(std::memcmp(block, b.data(), size), 0);
    host.release(block);
  }
  xpshost::ReleaseCachedBlocks();
}

}  // namespace
