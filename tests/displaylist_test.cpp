// The display-list store: chunk sizes, moves on overflow, trims, discards,
// flush order and its failure paths, with the ledger balanced after each.
#include <gtest/gtest.h>

#include <cstring>

#include "conversion_test.h"
#include "displaylist/displaylist.h"
#include "fake_host.h"
#include "spdl_decode.h"

using testhost::FakeHost;

namespace {

// Drives the chunked record store of a conversion context through its whole life: begin a record,
// extend, trim or discard it, finish it, then flush or free the store. The tests share one fixture
// that opens a context over a fake host. They watch three places: the fields of the current store,
// the "data:" calls the host receives at flush, and the allocation ledger. A record must be begun
// before it is resized or finished, and its opcode is supplied only at the finish. Sizes are exact
// in bytes, since framing and rounding are what is being checked.
class StoreTest : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    // A fatal failure here makes gtest skip the test body, so the tests can use ctx without
    // checking it again.
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    ConversionTest::TearDown();
  }
  // Writes one complete record. Only the requested bytes are filled, not the padding that rounds
  // the payload up to 4. It returns 0 when no space could be had, so callers can chain writes with
  // && and stop at the first failure.
  int Write(uint32_t opcode, uint32_t size, uint8_t fill) {
    void* p = BeginDisplayListRecord(size, ctx);
    if (!p) return 0;
    std::memset(p, fill, size);
    return FinishDisplayListRecord(opcode, ctx);
  }
  // Word 0 of a record is its opcode and word 1 its length, header included. The bytes are copied
  // out because a byte offset into the chunk promises no uint32_t alignment.
  uint32_t HeaderAt(const std::vector<uint8_t>& chunk, size_t offset, int word) {
    uint32_t v;
    std::memcpy(&v, chunk.data() + offset + 4 * word, 4);
    return v;
  }
};

TEST_F(StoreTest, FlushWithoutStoreWritesNothing) {
  EXPECT_EQ(FlushDisplayList(ctx), 1);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(StoreTest, RecordsAreFramedAndFlushedWithTheirUsedLength) {
  ASSERT_EQ(Write(10, 5, 0xAB), 1);
  ASSERT_EQ(Write(40, 16, 0xCD), 1);
  ASSERT_NE(ctx->CurrentStore, nullptr);
  EXPECT_EQ(ctx->CurrentStore->FirstChunk->Capacity, kFirstChunkBytes);
  EXPECT_EQ(FlushDisplayList(ctx), 1);
  EXPECT_EQ(ctx->CurrentStore, nullptr);
  ASSERT_EQ(host.pending.chunks.size(), 1u);
  const auto& chunk = host.pending.chunks[0];
  // Each record has an 8-byte header: 5 bytes of payload become 8 + 8 = 16, and 16 bytes become 8
  // + 16 = 24. The chunk is handed over at its used length, not its capacity.
  ASSERT_EQ(chunk.size(), 16u + 24u);
  EXPECT_EQ(HeaderAt(chunk, 0, 0), 10u);
  EXPECT_EQ(HeaderAt(chunk, 0, 1), 16u) << "5 bytes of payload round up to 8";
  EXPECT_EQ(HeaderAt(chunk, 16, 0), 40u);
  EXPECT_EQ(HeaderAt(chunk, 16, 1), 24u);
  std::string error;
  EXPECT_TRUE(spdl::ValidatePage(host.pending.chunks, &error)) << error;
}

TEST_F(StoreTest, LargeFirstRecordSizesTheFirstChunk) {
  ASSERT_NE(BeginDisplayListRecord(0x6000000, ctx), nullptr);
  // A record too large for the default chunk gets one of exactly its own size plus the header,
  // which is why no byte is left free.
  EXPECT_EQ(ctx->CurrentStore->FirstChunk->Capacity, 0x6000000u + 8);
  EXPECT_EQ(ctx->CurrentStore->BytesFree, 0u);
  EXPECT_EQ(FinishDisplayListRecord(11, ctx), 1);
  FreeDisplayListStore(ctx);
}

TEST_F(StoreTest, RecordThatDoesNotFitMovesWholeToANewChunk) {
  // Leave 8 bytes free in the first chunk, then extend a small record past it.
  ASSERT_EQ(Write(40, kFirstChunkBytes - 24, 0x11), 1);
  void* p = BeginDisplayListRecord(4, ctx);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x22, 4);
  // The first record takes kFirstChunkBytes - 16 with its header, leaving 16 bytes. This one uses
  // 8 + 4 of them, so 4 remain and the 100 added below cannot fit.
  EXPECT_EQ(ctx->CurrentStore->BytesFree, 4u);
  // A record never spans two chunks, so the call may return a new address. The old pointer must
  // not be used after it.
  void* moved = ExtendDisplayListRecordZeroed(p, 100, ctx);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, p);
  EXPECT_EQ(static_cast<uint8_t*>(moved)[0], 0x22) << "the record's bytes moved with it";
  EXPECT_EQ(static_cast<uint8_t*>(moved)[4], 0) << "the added bytes are zeroed";
  ASSERT_EQ(FinishDisplayListRecord(20, ctx), 1);
  DisplayListChunk* first = ctx->CurrentStore->FirstChunk;
  ASSERT_NE(first->Next, nullptr);
  EXPECT_EQ(first->Capacity - first->BytesFree, kFirstChunkBytes - 16)
      << "the left chunk ends where the record began";
  EXPECT_EQ(first->Next->Capacity, kNextChunkBytes);
  ASSERT_EQ(FlushDisplayList(ctx), 1);
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0], "data:" + std::to_string(kFirstChunkBytes - 16));
  // The moved record is 8 + 4 + 100 = 112 bytes, and it is the only one in the second chunk.
  EXPECT_EQ(host.calls[1], "data:112");
  std::string error;
  EXPECT_TRUE(spdl::ValidatePage(host.pending.chunks, &error)) << error;
}

TEST_F(StoreTest, BeginPastTheChunkOpensAnotherChunk) {
  ASSERT_EQ(Write(40, kFirstChunkBytes - 16, 1), 1);
  ASSERT_EQ(Write(30, 8, 2), 1);  // needs 16, 8 are left
  ASSERT_EQ(Write(30, 8, 3), 1);
  ASSERT_EQ(FlushDisplayList(ctx), 1);
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0], "data:" + std::to_string(kFirstChunkBytes - 8));
  // Both small records land in the second chunk, 16 bytes each with their headers.
  EXPECT_EQ(host.calls[1], "data:32");
  EXPECT_EQ(testhost::Ledger().reallocations, 1u) << "the closed chunk is shrunk";
}

// Growth rounds up to 4 and trimming rounds down. The payload goes from 8 to 16 (extend by 5),
// then to 12 (trim by 7), so a trim of 16 is refused and one of 12 empties it.
TEST_F(StoreTest, ExtendTrimAndDiscard) {
  void* p = BeginDisplayListRecord(8, ctx);
  ASSERT_NE(p, nullptr);
  uint8_t* cursor = ctx->CurrentStore->Cursor;
  EXPECT_EQ(ExtendDisplayListRecord(p, 0, ctx), p);
  EXPECT_EQ(ctx->CurrentStore->Cursor, cursor) << "extending by 0 changes nothing";
  EXPECT_EQ(ExtendDisplayListRecord(p, 5, ctx), p);
  EXPECT_EQ(ctx->CurrentStore->Cursor, cursor + 8);
  EXPECT_EQ(TrimDisplayListRecord(7, ctx), 1);
  EXPECT_EQ(ctx->CurrentStore->Cursor, cursor + 4) << "7 gives back 4";
  EXPECT_EQ(TrimDisplayListRecord(0, ctx), 1);
  EXPECT_EQ(TrimDisplayListRecord(16, ctx), 0) << "never more than the payload";
  EXPECT_EQ(TrimDisplayListRecord(12, ctx), 1);
  uint32_t free_before = ctx->CurrentStore->BytesFree;
  EXPECT_EQ(DiscardDisplayListRecord(ctx), 1);
  // With the payload already trimmed away, the discard returns just the 8 header bytes.
  EXPECT_EQ(ctx->CurrentStore->BytesFree, free_before + 8);
  EXPECT_EQ(DiscardDisplayListRecord(ctx), 1);
  EXPECT_EQ(ctx->CurrentStore->BytesFree, free_before + 8) << "a second discard changes nothing";
  EXPECT_EQ(FinishDisplayListRecord(10, ctx), 0) << "no open record";
  ASSERT_EQ(FlushDisplayList(ctx), 1);
  EXPECT_TRUE(host.calls.empty()) << "an empty chunk is not handed over";
}

TEST_F(StoreTest, TrimWithoutStoreFails) { EXPECT_EQ(TrimDisplayListRecord(4, ctx), 0); }

TEST_F(StoreTest, EmptyChunkIsReleasedNotReallocatedToZero) {
  // The first record is discarded and the next does not fit: the empty first
  // chunk must not be shrunk to 0 bytes.
  ASSERT_NE(BeginDisplayListRecord(16, ctx), nullptr);
  DiscardDisplayListRecord(ctx);
  ASSERT_EQ(Write(40, kFirstChunkBytes, 5), 1);
  EXPECT_EQ(ctx->CurrentStore->FirstChunk->Next, nullptr) << "the descriptor is reused";
  ASSERT_EQ(FlushDisplayList(ctx), 1);
  ASSERT_EQ(host.calls.size(), 1u);
  // The replacement chunk holds one record of kFirstChunkBytes plus its header, so the host sees a
  // single call and no trace of the discarded record.
  EXPECT_EQ(host.calls[0], "data:" + std::to_string(kFirstChunkBytes + 8));
}

TEST_F(StoreTest, OversizedRequestsFailWithoutWrapping) {
  // Rounded up and given a header in 32 bits, this size would wrap to 8 and look like a tiny
  // request.
  EXPECT_EQ(BeginDisplayListRecord(0xFFFFFFFFu, ctx), nullptr);
  ASSERT_NE(BeginDisplayListRecord(8, ctx), nullptr);
  // The payload begins 8 bytes after RecordStart. Adding 0xFFFFFFF0 to the 16 bytes in use would
  // wrap to 0.
  EXPECT_EQ(ExtendDisplayListRecord(ctx->CurrentStore->RecordStart + 8, 0xFFFFFFF0u, ctx), nullptr);
  FreeDisplayListStore(ctx);
}

TEST_F(StoreTest, AllocationFailuresLeaveNothingBehind) {
  // Every allocation of a two-chunk page fails in turn; each attempt must
  // return null and the store, once freed, leaves nothing allocated.
  for (uint64_t nth = 1; nth < 12; ++nth) {
    // Attempts are counted over the whole ledger, so the failing one is given relative to the
    // count at the start of this pass.
    uint64_t base = testhost::Ledger().attempts;
    testhost::FailAttempt(base + nth);
    int ok = Write(40, kFirstChunkBytes - 16, 1) && Write(30, 8, 2);
    if (ok) {
      void* p = BeginDisplayListRecord(4, ctx);
      ok = p && ExtendDisplayListRecord(p, kNextChunkBytes, ctx) && FinishDisplayListRecord(20, ctx);
    }
    // Injection is switched off before the cleanup. A pass in which nothing failed has gone beyond
    // the last allocation, and ends the loop below.
    testhost::FailAttempt(0);
    FreeDisplayListStore(ctx);
    EXPECT_EQ(ctx->CurrentStore, nullptr);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 1u) << "only the context, at " << nth;
    if (ok) break;
  }
}

TEST_F(StoreTest, FailedShrinkBreaksTheStoreAndItIsNeverFlushed) {
  ASSERT_EQ(Write(40, kFirstChunkBytes - 16, 1), 1);
  // Next attempts: new chunk data, new descriptor, then the shrink.
  testhost::FailAttempt(testhost::Ledger().attempts + 3);
  EXPECT_EQ(BeginDisplayListRecord(8, ctx), nullptr);
  testhost::FailAttempt(0);
  EXPECT_EQ(BeginDisplayListRecord(8, ctx), nullptr) << "a broken store takes no records";
  // Flushing a broken store still reports 1. Only the empty call list shows that its records were
  // dropped.
  EXPECT_EQ(FlushDisplayList(ctx), 1);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(StoreTest, FreeReleasesStackedStores) {
  ASSERT_EQ(Write(10, 4, 0), 1);
  DisplayListStore* stacked = CreateDisplayListStore(ctx);
  ASSERT_NE(stacked, nullptr);
  EXPECT_EQ(stacked->FirstChunk->Capacity, 0u);
  // A new store is not linked to the context. The test chains it by hand, and its first chunk
  // stays at capacity 0 until a record is begun.
  EXPECT_EQ(stacked->PreviousStore, nullptr);
  EXPECT_EQ(stacked->ResultRaster, nullptr);
  stacked->PreviousStore = ctx->CurrentStore;
  ctx->CurrentStore = stacked;
  ASSERT_EQ(Write(10, 4, 0), 1);
  EXPECT_EQ(stacked->FirstChunk->Capacity, kNextChunkBytes) << "a stacked store starts at 16 MiB";
  EXPECT_EQ(FreeDisplayListStore(ctx), 1);
  EXPECT_EQ(ctx->CurrentStore, nullptr);
}

TEST_F(StoreTest, CloseReleasesAnUnfinishedPage) {
  ASSERT_EQ(Write(10, 4, 0), 1);
  // TearDown closes with the store still current and checks the ledger.
}

}  // namespace
