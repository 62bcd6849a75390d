// Begin/EndOffscreenRender: the stacked store, the raster and its header,
// the context restored byte for byte, lists of many chunks rendered in one
// run, and every allocation failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "conversion_test.h"
#include "displaylist/displaylist.h"
#include "offscreen/offscreen.h"
#include "offscreen_lists.h"

using offtest::ListBuilder;

namespace {

class OffscreenSwitch : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    ASSERT_EQ(host.SetA4(ctx, 150), 1);
    // The page's store exists once something was recorded.
    ListBuilder page;
    page.Color({1, 2, 3});
    ASSERT_EQ(WriteDisplayListRecord(10, page.bytes.data() + 8, uint32_t(page.bytes.size() - 8), ctx), 1);
  }
  // The tile values the visual-brush set-up writes after Begin.
  void SetTile(float width, float height, uint32_t mode = 3) {
    ctx->PrintableWidth = width;
    ctx->PrintableHeight = height;
    ctx->XResolution = 0x12345;
    ctx->YResolution = 300;
    ctx->ColorMode = mode;
  }
  // Records every record of a builder's list into the current store.
  void Record(const ListBuilder& b) {
    for (size_t at = 0; at < b.bytes.size();) {
      uint32_t op, len;
      std::memcpy(&op, &b.bytes[at], 4);
      std::memcpy(&len, &b.bytes[at + 4], 4);
      ASSERT_EQ(WriteDisplayListRecord(op, &b.bytes[at + 8], len - 8, ctx), 1);
      at += len;
    }
  }
  static uint8_t Sample(const uint8_t* raster, uint32_t planes, uint32_t p, uint32_t y, uint32_t x) {
    uint16_t w;
    std::memcpy(&w, raster + 8, 2);
    return raster[512 + (size_t(y) * (planes + 1) + p) * w + x];
  }
};

TEST_F(OffscreenSwitch, EmptyListGivesAPresetRasterWithItsHeader) {
  for (uint32_t mode : {1u, 0u, 3u}) {
    ASSERT_EQ(BeginOffscreenRender(ctx), 1);
    SetTile(5.9f, 3.0f, mode);
    uint8_t* r = EndOffscreenRender(ctx);
    ASSERT_NE(r, nullptr);
    const uint32_t planes = mode == 1 ? 1 : 3;
    uint16_t w, rows, xl, xh;
    std::memcpy(&w, r + 8, 2);
    std::memcpy(&rows, r + 10, 2);
    std::memcpy(&xl, r + 12, 2);
    std::memcpy(&xh, r + 268, 2);
    EXPECT_EQ(w, 8);  // 5 rounded up to a multiple of 4
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(uint32_t(xh) << 16 | xl, 0x12345u);
    EXPECT_EQ(r[17], planes == 1 ? 8 : 9);
    EXPECT_EQ(r[20], 1);
    EXPECT_EQ(testhost::BlockSize(r), 512 + (planes + 1) * 3 * 8);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 8; ++x) {
        EXPECT_EQ(Sample(r, planes, 0, y, x), 255);
        EXPECT_EQ(Sample(r, planes, planes, y, x), 0);
      }
    ctx->HostFree(r);
  }
}

TEST_F(OffscreenSwitch, UnusableTileSizesGiveNull) {
  const float sizes[][2] = {{NAN, 4}, {4, INFINITY}, {-1, 4}, {40000, 4}, {32767, 32767}};
  for (const auto& s : sizes) {
    ASSERT_EQ(BeginOffscreenRender(ctx), 1);
    SetTile(s[0], s[1]);
    EXPECT_EQ(EndOffscreenRender(ctx), nullptr) << s[0] << " x " << s[1];
  }
}

TEST_F(OffscreenSwitch, ContextRestoredByteForByteAroundNestedRenders) {
  ConversionContext before;
  std::memcpy(&before, ctx, sizeof before);
  ASSERT_EQ(BeginOffscreenRender(ctx), 1);
  SetTile(8, 4);
  ctx->DeviceMatrix = AffineMatrix{2, 0, 0, 2, 5, 5};
  ListBuilder outer;
  outer.Color({10, 20, 30});
  outer.Rect(0, 1, 0, 3);
  Record(outer);
  {
    ASSERT_EQ(BeginOffscreenRender(ctx), 1);
    SetTile(4, 4);
    ListBuilder inner;
    inner.Color({99, 99, 99});
    inner.Rect(1, 1, 0, 3);
    Record(inner);
    ctx->AllocationFailures += 2;  // counters the restore keeps
    ctx->NestedReplayWork += 7;
    uint8_t* r = EndOffscreenRender(ctx);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Sample(r, 3, 0, 1, 0), 99);
    ctx->HostFree(r);
  }
  EXPECT_EQ(ctx->PrintableWidth, 8.0f);  // the outer tile again
  ListBuilder more;
  more.Rect(2, 1, 0, 3);
  Record(more);
  uint8_t* r = EndOffscreenRender(ctx);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Sample(r, 3, 0, 0, 0), 10);
  EXPECT_EQ(Sample(r, 3, 3, 1, 0), 0) << "the inner content stays out of the outer raster";
  EXPECT_EQ(Sample(r, 3, 2, 2, 3), 30);
  ctx->HostFree(r);
  EXPECT_EQ(ctx->AllocationFailures, before.AllocationFailures + 2);
  EXPECT_EQ(ctx->NestedReplayWork, before.NestedReplayWork + 7);
  ctx->AllocationFailures = before.AllocationFailures;
  ctx->NestedReplayWork = before.NestedReplayWork;
  EXPECT_EQ(std::memcmp(ctx, &before, sizeof before), 0);
}

TEST_F(OffscreenSwitch, EndWithoutBeginOrOnABrokenStore) {
  ConversionContext before;
  std::memcpy(&before, ctx, sizeof before);
  EXPECT_EQ(EndOffscreenRender(ctx), nullptr);
  EXPECT_EQ(std::memcmp(ctx, &before, sizeof before), 0);
  ASSERT_EQ(BeginOffscreenRender(ctx), 1);
  SetTile(4, 4);
  ListBuilder b;
  b.Rect(0, 1, 0, 0);
  Record(b);
  ctx->CurrentStore->Broken = 1;
  EXPECT_EQ(EndOffscreenRender(ctx), nullptr);
  EXPECT_EQ(std::memcmp(ctx, &before, sizeof before), 0);
}

TEST_F(OffscreenSwitch, ClosingInsideAnOffscreenRenderFreesBothStores) {
  ASSERT_EQ(BeginOffscreenRender(ctx), 1);
  ASSERT_EQ(BeginOffscreenRender(ctx), 1);
  ListBuilder b;
  b.Rect(0, 1, 0, 0);
  Record(b);
  // TearDown closes the conversion and finds no block left.
}

// Stores of small chunks built by hand: the chunk edges of a batched
// renderer (128, 129, an empty last chunk, empty chunks between).
TEST_F(OffscreenSwitch, ManyChunksRenderAsOneList) {
  struct Case {
    uint32_t chunks;
    bool empty_last;
  };
  for (Case c : {Case{128, false}, Case{129, false}, Case{128, true}, Case{300, false}}) {
    ASSERT_EQ(BeginOffscreenRender(ctx), 1);
    SetTile(8, 2);
    DisplayListStore* s = ctx->CurrentStore;
    HostFreeBlock(s->FirstChunk, ctx);
    // Chunk 0 opens a group and sets the colour; the last non-empty chunk
    // draws and closes it; every third chunk between holds nothing.
    std::vector<ListBuilder> parts(c.chunks);
    parts[0].BeginGroup();
    parts[0].ColorAlpha({40, 50, 60}, 200);
    const uint32_t last = c.empty_last ? c.chunks - 2 : c.chunks - 1;
    for (uint32_t i = 1; i < last; ++i)
      if (i % 3) parts[i].Record(77, {1, 2, 3, 4});
    parts[last].Rect(0, 2, 0, 7);
    parts[last].EndGroup(128);
    std::vector<uint8_t> joined;
    DisplayListChunk** link = &s->FirstChunk;
    DisplayListChunk* tail = nullptr;
    for (uint32_t i = 0; i < c.chunks; ++i) {
      auto* chunk = static_cast<DisplayListChunk*>(HostAllocateZeroed(sizeof(DisplayListChunk), ctx));
      ASSERT_NE(chunk, nullptr);
      const auto& bytes = parts[i].bytes;
      if (!bytes.empty()) {
        chunk->Data = static_cast<uint8_t*>(HostAllocateChecked(bytes.size(), ctx));
        std::memcpy(chunk->Data, bytes.data(), bytes.size());
        chunk->Capacity = uint32_t(bytes.size());
      }
      joined.insert(joined.end(), bytes.begin(), bytes.end());
      *link = chunk;
      link = &chunk->Next;
      tail = chunk;
    }
    s->LastChunk = tail;
    s->BytesFree = 0;
    uint8_t* r = EndOffscreenRender(ctx);
    ASSERT_NE(r, nullptr);
    offtest::Raster want = offtest::ReferencePaint(joined, 3, 8, 2);
    EXPECT_EQ(std::memcmp(r + 512, want.samples.data(), want.samples.size()), 0) << c.chunks;
    EXPECT_EQ(Sample(r, 3, 3, 1, 7), 128 * 200 / 255) << c.chunks;
    ctx->HostFree(r);
  }
}

// Every allocation of Begin, recording, End and the group fails in turn: a
// null raster or one without the group, the context back as it was, no block
// left behind.
TEST_F(OffscreenSwitch, AllocationFailureSweep) {
  ListBuilder b;
  b.Color({10, 20, 30});
  b.Rect(0, 2, 0, 3);
  b.BeginGroup();
  b.ColorAlpha({200, 0, 0}, 128);
  b.Rect(1, 2, 2, 6);
  b.EndGroup(200);
  const offtest::Raster full = offtest::ReferencePaint(b.bytes, 3, 8, 4);
  ListBuilder without;
  without.Color({10, 20, 30});
  without.Rect(0, 2, 0, 3);
  const offtest::Raster dropped = offtest::ReferencePaint(without.bytes, 3, 8, 4);
  ConversionContext before;
  std::memcpy(&before, ctx, sizeof before);
  const uint64_t blocks = testhost::Ledger().outstanding_blocks;
  for (uint64_t nth = 1;; ++nth) {
    const uint64_t base = testhost::Ledger().attempts;
    const uint64_t injected_before = testhost::Ledger().injected_failures;
    testhost::FailAttempt(base + nth);
    uint8_t* r = nullptr;
    bool began = BeginOffscreenRender(ctx) == 1;
    if (began) {
      SetTile(8, 4);
      bool recorded = true;
      for (size_t at = 0; at < b.bytes.size() && recorded;) {
        uint32_t op, len;
        std::memcpy(&op, &b.bytes[at], 4);
        std::memcpy(&len, &b.bytes[at + 4], 4);
        recorded = WriteDisplayListRecord(op, &b.bytes[at + 8], len - 8, ctx) == 1;
        at += len;
      }
      r = EndOffscreenRender(ctx);
      if (r && recorded) {
        const bool same = std::memcmp(r + 512, full.samples.data(), full.samples.size()) == 0;
        const bool without_group =
            std::memcmp(r + 512, dropped.samples.data(), dropped.samples.size()) == 0;
        EXPECT_TRUE(same || without_group) << "failing attempt " << nth;
      }
    }
    const bool injected = testhost::Ledger().injected_failures > injected_before;
    testhost::FailAttempt(0);
    if (r) ctx->HostFree(r);
    before.AllocationFailures = ctx->AllocationFailures;
    EXPECT_EQ(std::memcmp(ctx, &before, sizeof before), 0) << "failing attempt " << nth;
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, blocks) << "failing attempt " << nth;
    if (!injected) {
      EXPECT_GT(nth, 6u) << "Begin, two stores, chunk, table, raster, group planes";
      break;
    }
  }
}

}  // namespace
