// The off-screen switch: Begin stacks a fresh display-list store on the
// current one and saves the whole context there; End renders everything the
// stacked store recorded in one run, frees it and puts the saved context
// back.
#include <cstring>

#include "displaylist/displaylist.h"
#include "offscreen/internal.h"

int BeginOffscreenRender(ConversionContext* ctx) {
  if (!ctx) return 0;
  if (!ctx->CurrentStore) {
    DisplayListStore* first = CreateDisplayListStore(ctx);
    if (!first) return 0;
    ctx->CurrentStore = first;
  }
  DisplayListStore* fresh = CreateDisplayListStore(ctx);
  if (!fresh) return 0;
  std::memcpy(&ctx->CurrentStore->SavedContext, ctx, sizeof *ctx);
  fresh->PreviousStore = ctx->CurrentStore;
  ctx->CurrentStore = fresh;
  return 1;
}

namespace {

uint32_t UsedBytes(const DisplayListStore* s, const DisplayListChunk* c) {
  if (!c->Data) return 0;
  return c->Capacity - (c->Next ? c->BytesFree : s->BytesFree);
}

// Frees every chunk of the store, its data and descriptor.
void FreeChunks(DisplayListStore* s, ConversionContext* ctx) {
  for (DisplayListChunk* c = s->FirstChunk; c;) {
    DisplayListChunk* next = c->Next;
    HostFreeBlock(c->Data, ctx);
    HostFreeBlock(c, ctx);
    c = next;
  }
  s->FirstChunk = s->LastChunk = nullptr;
}

// End with the list rendered into a raster, or recorded after its header.
uint8_t* EndOffscreen(ConversionContext* ctx, bool record) {
  DisplayListStore* s = ctx->CurrentStore;
  // The whole list goes to the renderer in one table: a group or a paint
  // crossing any chunk boundary then renders like one inside a chunk. Every
  // chunk stays alive until End anyway, so the table costs one small block.
  uint32_t chunks = 0;
  for (const DisplayListChunk* c = s->FirstChunk; c; c = c->Next) chunks += UsedBytes(s, c) != 0;
  BlockTableEntry* table = HostAllocateArray<BlockTableEntry>(uint64_t(chunks) + 1, ctx);
  uint8_t* raster = nullptr;
  if (table && !s->Broken) {  // a store that lost a chunk would render a damaged list
    uint32_t n = 0;
    for (const DisplayListChunk* c = s->FirstChunk; c; c = c->Next)
      if (uint32_t used = UsedBytes(s, c)) table[n++] = BlockTableEntry{c->Data, used};
    table[n] = BlockTableEntry{nullptr, 0};
    if (record) {
      raster = RecordDisplayListRaster(table, ctx);
    } else {
      RenderDisplayListToRaster(table, ctx);
      raster = static_cast<uint8_t*>(s->ResultRaster);
    }
  } else {
    HostFreeBlock(s->ResultRaster, ctx);
  }
  s->ResultRaster = nullptr;
  HostFreeBlock(table, ctx);
  FreeChunks(s, ctx);

  // Restore: every field as it was at Begin, except the live Markup
  // Compatibility lists (the visual's declarations may have replaced the
  // saved heads, which would dangle) and the counters that must see the
  // visual's work (allocation failures, nested replay work).
  DisplayListStore* previous = s->PreviousStore;
  const ConversionContext now = *ctx;
  HostFreeBlock(s, ctx);
  std::memcpy(ctx, &previous->SavedContext, sizeof *ctx);
  ctx->NamespacePrefixes = now.NamespacePrefixes;
  ctx->NamespacePrefixCount = now.NamespacePrefixCount;
  ctx->ProcessContents = now.ProcessContents;
  ctx->ProcessContentCount = now.ProcessContentCount;
  ctx->AllocationFailures = now.AllocationFailures;
  ctx->NestedReplayWork = now.NestedReplayWork;
  ctx->CurrentStore = previous;
  return raster;
}

}  // namespace

uint8_t* EndOffscreenRender(ConversionContext* ctx) {
  if (!ctx || !ctx->CurrentStore || !ctx->CurrentStore->PreviousStore) return nullptr;
  return EndOffscreen(ctx, false);
}

uint8_t* EndOffscreenRecording(ConversionContext* ctx) {
  if (!ctx || !ctx->CurrentStore || !ctx->CurrentStore->PreviousStore) return nullptr;
  // A raster up to this size is rendered at once: copying the list and
  // rendering rows later costs more than it saves there.
  constexpr uint64_t kRecordAbove = uint64_t(64) << 20;
  return EndOffscreen(ctx, OffscreenRasterBytes(ctx) > kRecordAbove);
}
