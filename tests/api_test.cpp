// Opening, closing, resource access and page device set-up through the exports.
#include <gtest/gtest.h>

#include <cstring>

#include "api/context.h"
#include "fake_host.h"

using testhost::FakeHost;

namespace {

// Each test starts with a reset ledger and fails at the end if a host block is still outstanding
// or an error was recorded. A test that opens a context must therefore close it too.
class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override { testhost::ResetLedger(); }
  void TearDown() override {
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
    EXPECT_TRUE(testhost::Ledger().errors.empty());
  }
};

TEST_F(ApiTest, OpenRefusesAnyNullEntryWithoutAllocating) {
  FakeHost host;
  for (int entry = 0; entry < 23; ++entry) {
    HostCallbacks cb = host.Callbacks();
    // The callback structure is handled as 23 pointers, so that each can be nulled by index. Both
    // this array and the loop bound must follow if the number of entries changes.
    void* entries[23];
    std::memcpy(entries, &cb, sizeof entries);
    entries[entry] = nullptr;
    std::memcpy(&cb, entries, sizeof entries);
    EXPECT_EQ(XPS2SPDLOpen(&cb), nullptr) << "entry " << entry;
  }
  EXPECT_EQ(XPS2SPDLOpen(nullptr), nullptr);
  // No attempt at all, counted over every refused call, shows that the entries are checked before
  // any memory is requested.
  EXPECT_EQ(testhost::Ledger().attempts, 0u);
}

TEST_F(ApiTest, OpenFailsCleanlyWhenTheContextCannotBeAllocated) {
  FakeHost host;
  // The very first allocation is made to fail; besides the null result, TearDown checks that
  // nothing stays allocated.
  testhost::FailAttempt(1);
  HostCallbacks cb = host.Callbacks();
  EXPECT_EQ(XPS2SPDLOpen(&cb), nullptr);
}

TEST_F(ApiTest, OpenInitialisesTheContext) {
  FakeHost host;
  HostCallbacks cb = host.Callbacks();
  ConversionContext* ctx = XPS2SPDLOpen(&cb);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->CurrentStore, nullptr);
  EXPECT_EQ(ctx->ElementDepth, 0u);
  EXPECT_EQ(ctx->SkipDepth, 65535u);
  EXPECT_EQ(ctx->DispatchMode, 0u);
  EXPECT_EQ(ctx->ElementIdStack[0], 0u);
  EXPECT_EQ(ctx->DefaultNamespaceKind, 3u);
  EXPECT_EQ(ctx->PagePlacementDone, 0u);
  EXPECT_EQ(ctx->ElementStackDepth, 0u);
  EXPECT_EQ(ctx->TopNode, nullptr);
  EXPECT_EQ(ctx->MatrixTarget, nullptr);
  EXPECT_EQ(ctx->ResourceHandle, nullptr);
  EXPECT_EQ(ctx->HostHandle, &host);
  EXPECT_EQ(ctx->HostReserved20, cb.Reserved20);
  EXPECT_EQ(XPS2SPDLClose(ctx), 1);
  // The list covers opening as well, so neither call may send anything to the host.
  EXPECT_TRUE(host.calls.empty()) << "closing writes nothing";
}

TEST_F(ApiTest, NullContextAndNullNamesGiveZero) {
  EXPECT_EQ(XpsSetConvResAPI(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(XpsSetPageDevice(nullptr, 1, 0, 1, 1, 0, 0, 1, 1, 600, 600, 0, 0, 0, 0, 0, 0, 0, 0, 0),
            0);
  EXPECT_EQ(XPSStartElem("FixedPage", nullptr), 0);
  EXPECT_EQ(XPSReadAtt("Width", "1", nullptr), 0);
  EXPECT_EQ(XPSEndElem("FixedPage", nullptr), 0);
  EXPECT_EQ(XPSEndCurElem(nullptr), 0);
  EXPECT_EQ(XPS2SPDLClose(nullptr), 0);
  FakeHost host;
  ConversionContext* ctx = host.Open();
  ASSERT_NE(ctx, nullptr);
  // Here the context is valid and only the name is null. The refusal must leave the context fit to
  // be closed normally.
  EXPECT_EQ(XPSStartElem(nullptr, ctx), 0);
  EXPECT_EQ(XPS2SPDLClose(ctx), 1);
}

TEST_F(ApiTest, SecondResourceAccessReplacesAllSixFields) {
  FakeHost host;
  ConversionContext* ctx = host.Open();
  ASSERT_NE(ctx, nullptr);
  // The 7 shows that FakeHost::Open has already set the resource access, which makes the call
  // below the second one.
  EXPECT_EQ(ctx->ResourceParam1, 7u);
  int other;
  // The null loaders must overwrite the earlier ones rather than mean "keep what is there".
  ASSERT_EQ(XpsSetConvResAPI(ctx, &other, nullptr, nullptr, nullptr, 1, 2), 1);
  EXPECT_EQ(ctx->ResourceHandle, &other);
  EXPECT_EQ(ctx->FontLoader, nullptr);
  EXPECT_EQ(ctx->ColorProfileLoader, nullptr);
  EXPECT_EQ(ctx->ImageLoader, nullptr);
  EXPECT_EQ(ctx->ResourceParam1, 1u);
  EXPECT_EQ(ctx->ResourceParam2, 2u);
  XPS2SPDLClose(ctx);
}

// One page set-up and the exact text it must send; why is printed when the comparison fails.
struct HeaderCase {
  uint8_t flag;
  uint32_t width, height, dpi, color_mode, value18;
  const char* text;
  const char* why;
};

// The M line carries the page size in dots, cut to whole numbers: 210000 * 600 / 25.399 / 1000 is
// 4960.8, printed as 4960. At 5080 dpi a width of 200000 gives 40001, which as a signed 16-bit
// number is 40001 - 65536 = -25535. The fifth number is 100 plus the colour mode, so 4294967295,
// read as -1, gives 99.
TEST_F(ApiTest, HeaderLines) {
  static const HeaderCase kCases[] = {
      {1, 210000, 297000, 600, 0, 8, "M 4960 7016 600 600 100 8\nR 96 96 0 0 0 0 100\n", "A4"},
      {0, 210000, 297000, 600, 0, 8, "R 96 96 0 0 0 0 100\n", "flag 0: R line only"},
      {2, 210000, 297000, 600, 0, 8, "R 96 96 0 0 0 0 100\n", "flag 2 behaves like 0"},
      {1, 200000, 297000, 5080, 1, 8, "M -25535 -6134 5080 5080 101 8\nR 96 96 0 0 0 0 100\n",
       "widths print as signed 16-bit; gray prints 101"},
      {1, 210000, 297000, 600, 4294967295u, 2147483648u,
       "M 4960 7016 600 600 99 -2147483648\nR 96 96 0 0 0 0 100\n",
       "the last fields print as signed 32-bit, the most negative included"},
  };
  for (const HeaderCase& c : kCases) {
    // A new host for each case keeps its call list to this case alone. The size check below then
    // proves that both lines arrive in a single call.
    FakeHost host;
    ConversionContext* ctx = host.Open();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(XpsSetPageDevice(ctx, c.flag, 0, c.width, c.height, 0, 0, c.width, c.height, c.dpi,
                               c.dpi, 0, 0, 0, 100, 0, 0, 0, c.color_mode, c.value18),
              1);
    ASSERT_EQ(host.calls.size(), 1u) << c.why;
    EXPECT_EQ(host.calls[0], std::string("text:") + c.text) << c.why;
    XPS2SPDLClose(ctx);
  }
}

TEST_F(ApiTest, DeviceValuesAndMatrix) {
  FakeHost host;
  ConversionContext* ctx = host.Open();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(XpsSetPageDevice(ctx, 1, 11, 210000, 297000, 1000, 2000, 200000, 280000, 600, 300, 0,
                             3, 4, 50, 100000, 150000, 16, 1, 18),
            1);
  // Compared exactly, so the expected value must use the same order of float operations; another
  // grouping could differ in the last bit. Horizontal values use 600 dpi and vertical ones 300.
  EXPECT_EQ(ctx->PageWidthDots, 210000.0f * 600.0f / 25.399f / 1000.0f);
  EXPECT_FLOAT_EQ(ctx->PageWidthDots, 4960.825f);
  EXPECT_EQ(ctx->PageHeightDots, 297000.0f * 300.0f / 25.399f / 1000.0f);
  EXPECT_EQ(ctx->PageWidthDotsCopy, ctx->PageWidthDots);
  EXPECT_EQ(ctx->PrintableY, 2000.0f * 300.0f / 25.399f / 1000.0f);
  EXPECT_EQ(ctx->LastPrintableColumn, static_cast<uint32_t>(ctx->PrintableWidth - 1.0f));
  EXPECT_EQ(ctx->PlacementMode, 3u);
  EXPECT_EQ(ctx->PlacementAlignment, 4u);
  EXPECT_EQ(ctx->PlacementPercent, 50u);
  EXPECT_EQ(ctx->PlacementHeight, 150000.0f * 300.0f / 25.399f / 1000.0f);
  EXPECT_EQ(ctx->DeviceValue1, 11u);
  EXPECT_EQ(ctx->DeviceValue16, 16u);
  EXPECT_EQ(ctx->ColorMode, 1u);
  // The scales are the resolutions over 96 units per inch: 600 / 96 = 6.25 and 300 / 96 = 3.125.
  const AffineMatrix portrait = {6.25f, 0, 0, 3.125f, 0, 0};
  EXPECT_EQ(std::memcmp(&ctx->DeviceMatrix, &portrait, sizeof portrait), 0);

  // The offsets are taken from the page size the first call computed. They stay valid because the
  // loop passes the same size and resolutions again.
  struct {
    uint32_t orientation;
    AffineMatrix m;
  } rotations[] = {
      {3, {0, 6.25f, -3.125f, 0, ctx->PageWidthDots, 0}},
      {4, {-6.25f, 0, 0, -3.125f, ctx->PageWidthDots, ctx->PageHeightDots}},
      {5, {0, -6.25f, 3.125f, 0, 0, ctx->PageHeightDots}},
      {6, {0, -6.25f, 3.125f, 0, 0, ctx->PageHeightDots}},  // 6 keeps the previous matrix
  };
  // All rows share one context and run in order: orientation 6 expects the matrix that 5 left
  // behind, so these two rows must stay adjacent.
  for (const auto& r : rotations) {
    // Set by hand so that the 0 checked below can only come from this call.
    ctx->PagePlacementDone = 1;
    ASSERT_EQ(XpsSetPageDevice(ctx, 0, 0, 210000, 297000, 0, 0, 210000, 297000, 600, 300,
                               r.orientation, 0, 0, 0, 0, 0, 0, 0, 0),
              1);
    EXPECT_EQ(std::memcmp(&ctx->DeviceMatrix, &r.m, sizeof r.m), 0) << r.orientation;
    EXPECT_EQ(ctx->PagePlacementDone, 0u) << "placement is rearmed";
  }
  XPS2SPDLClose(ctx);
}

TEST_F(ApiTest, ZeroPrintableWidthDoesNotTrap) {
  FakeHost host;
  ConversionContext* ctx = host.Open();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(XpsSetPageDevice(ctx, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
  // A width of 0 minus 1 is negative, and converting a negative float to an unsigned type is
  // undefined in C++. The expected result is therefore written as a literal instead of the cast
  // used in DeviceValuesAndMatrix.
  EXPECT_EQ(ctx->LastPrintableColumn, 0xFFFFFFFFu);
  EXPECT_EQ(host.calls[0], "text:M 0 0 0 0 100 0\nR 96 96 0 0 0 0 100\n");
  XPS2SPDLClose(ctx);
}

}  // namespace
