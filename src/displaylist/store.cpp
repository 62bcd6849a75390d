// The chunked display-list store: records are written in place into large
// host blocks; a record that outgrows the last chunk moves whole into a new
// one, and closed chunks are shrunk to their used size.
#include <cstring>

#include "displaylist/displaylist.h"

static const DisplayListRecordOperations kStoreOperations = {
    BeginDisplayListRecord,   ExtendDisplayListRecord,  ExtendDisplayListRecordZeroed,
    TrimDisplayListRecord,    DiscardDisplayListRecord, FreeDisplayListStore,
};

static uint64_t Align4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

DisplayListStore* CreateDisplayListStore(ConversionContext* ctx) {
  auto* chunk = static_cast<DisplayListChunk*>(HostAllocateZeroed(sizeof(DisplayListChunk), ctx));
  if (!chunk) return nullptr;
  auto* store = static_cast<DisplayListStore*>(HostAllocateZeroed(sizeof(DisplayListStore), ctx));
  if (!store) {
    HostFreeBlock(chunk, ctx);
    return nullptr;
  }
  store->FirstChunk = chunk;
  store->LastChunk = chunk;
  store->Operations = &kStoreOperations;
  return store;
}

// Closes the last chunk with `free_count` bytes unused after `end`. The data
// shrinks to its used size. A chunk left empty gives its data back and its
// descriptor (capacity 0) takes the next chunk: a zero-size reallocate would
// free the block behind our back.
static int CloseLastChunk(DisplayListStore* s, uint32_t free_count, uint8_t* end,
                          ConversionContext* ctx) {
  DisplayListChunk* c = s->LastChunk;
  uint32_t used = c->Capacity - free_count;
  c->BytesFree = free_count;
  c->CursorAtClose = end;
  if (used == 0) {
    HostFreeBlock(c->Data, ctx);
    c->Data = nullptr;
    c->Capacity = 0;
    c->BytesFree = 0;
    c->CursorAtClose = nullptr;
    return 1;
  }
  if (free_count == 0) return 1;
  void* smaller = HostReallocateChecked(c->Data, used, ctx);
  if (!smaller) {
    // The page is incomplete now; the store refuses further records and is
    // never flushed.
    HostFreeBlock(c->Data, ctx);
    c->Data = nullptr;
    s->Broken = 1;
    return 0;
  }
  c->Data = static_cast<uint8_t*>(smaller);
  c->CursorAtClose = c->Data + used;
  return 1;
}

// Makes `data` (`size` bytes) the last chunk. `used_in_last` is what the
// current last chunk keeps; an unused descriptor is taken over, otherwise the
// last chunk is closed and a new descriptor linked. 0 on failure (nothing
// changes but a lost chunk, which marks the store broken).
static int OpenChunk(DisplayListStore* s, uint8_t* data, uint32_t size, uint32_t free_in_last,
                     uint8_t* end_of_last, ConversionContext* ctx) {
  DisplayListChunk* last = s->LastChunk;
  bool reuse = last->Capacity == 0 || last->Capacity == free_in_last;
  DisplayListChunk* fresh = nullptr;
  if (!reuse) {
    fresh = static_cast<DisplayListChunk*>(HostAllocateZeroed(sizeof(DisplayListChunk), ctx));
    if (!fresh) return 0;
    if (!CloseLastChunk(s, free_in_last, end_of_last, ctx)) {
      HostFreeBlock(fresh, ctx);
      return 0;
    }
    last->Next = fresh;
    s->LastChunk = fresh;
  } else {
    HostFreeBlock(last->Data, ctx);
    fresh = last;
  }
  fresh->Data = data;
  fresh->Capacity = size;
  fresh->BytesFree = size;
  fresh->CursorAtClose = nullptr;
  return 1;
}

void* BeginRecordSlow(uint32_t size, ConversionContext* ctx) {
  if (!ctx) return nullptr;
  uint64_t need = DisplayListRecordBytes(size);
  if (need > kMaxBlockBytes) return nullptr;
  DisplayListStore* s = ctx->CurrentStore;
  if (!s) {
    s = CreateDisplayListStore(ctx);
    if (!s) return nullptr;
    uint64_t first = uint64_t(size) + 8 > kFirstChunkBytes ? uint64_t(size) + 8 : kFirstChunkBytes;
    auto* data = static_cast<uint8_t*>(HostAllocateChecked(first, ctx));
    if (!data) {
      HostFreeBlock(s->FirstChunk, ctx);
      HostFreeBlock(s, ctx);
      return nullptr;
    }
    s->FirstChunk->Data = data;
    s->FirstChunk->Capacity = static_cast<uint32_t>(first);
    s->FirstChunk->BytesFree = static_cast<uint32_t>(first);
    s->BytesFree = static_cast<uint32_t>(first);
    s->Cursor = data;
    s->RecordStart = nullptr;
    ctx->CurrentStore = s;
  }
  if (s->Broken) return nullptr;
  uint8_t* start;
  if (need <= s->BytesFree) {
    start = s->Cursor;
    s->Cursor += need;
    s->BytesFree -= static_cast<uint32_t>(need);
  } else {
    uint64_t bytes = need > kNextChunkBytes ? need : kNextChunkBytes;
    auto* data = static_cast<uint8_t*>(HostAllocateChecked(bytes, ctx));
    if (!data) return nullptr;
    if (!OpenChunk(s, data, static_cast<uint32_t>(bytes), s->BytesFree, s->Cursor, ctx)) {
      HostFreeBlock(data, ctx);
      return nullptr;
    }
    start = data;
    s->Cursor = data + need;
    s->BytesFree = static_cast<uint32_t>(bytes - need);
  }
  uint32_t header[2] = {0, static_cast<uint32_t>(need)};
  std::memcpy(start, header, sizeof header);
  s->RecordStart = start;
  return start + 8;
}

static void* ExtendRecord(void* payload, uint32_t size, bool zeroed, ConversionContext* ctx) {
  DisplayListStore* s = ctx ? ctx->CurrentStore : nullptr;
  if (!s || s->Broken || !s->RecordStart) return nullptr;
  uint64_t add = Align4(size);
  if (add <= s->BytesFree) {
    if (zeroed && add) std::memset(s->Cursor, 0, add);
    s->Cursor += add;
    s->BytesFree -= static_cast<uint32_t>(add);
    return payload;
  }
  uint64_t moved = static_cast<uint64_t>(s->Cursor - s->RecordStart);
  uint64_t total = moved + add;
  if (total > kMaxBlockBytes) return nullptr;
  uint64_t bytes = total > kNextChunkBytes ? total : kNextChunkBytes;
  auto* data = static_cast<uint8_t*>(HostAllocateChecked(bytes, ctx));
  if (!data) return nullptr;
  std::memcpy(data, s->RecordStart, moved);
  // The chunk the record leaves ends where the record began.
  if (!OpenChunk(s, data, static_cast<uint32_t>(bytes), s->BytesFree + static_cast<uint32_t>(moved),
                 s->RecordStart, ctx)) {
    HostFreeBlock(data, ctx);
    return nullptr;
  }
  if (zeroed) std::memset(data + moved, 0, add);
  s->RecordStart = data;
  s->Cursor = data + total;
  s->BytesFree = static_cast<uint32_t>(bytes - total);
  return data + 8;
}

void* ExtendDisplayListRecord(void* payload, uint32_t size, ConversionContext* ctx) {
  return ExtendRecord(payload, size, false, ctx);
}

void* ExtendDisplayListRecordZeroed(void* payload, uint32_t size, ConversionContext* ctx) {
  return ExtendRecord(payload, size, true, ctx);
}

int TrimDisplayListRecord(uint32_t n, ConversionContext* ctx) {
  DisplayListStore* s = ctx ? ctx->CurrentStore : nullptr;
  if (!s) return 0;
  uint32_t give = n & ~3u;
  if (give == 0) return 1;
  // Never into the header: the record must keep its opcode and length.
  if (!s->RecordStart || give > static_cast<uint64_t>(s->Cursor - s->RecordStart) - 8) return 0;
  s->Cursor -= give;
  s->BytesFree += give;
  return 1;
}

int DiscardDisplayListRecord(ConversionContext* ctx) {
  DisplayListStore* s = ctx ? ctx->CurrentStore : nullptr;
  if (s && s->RecordStart && s->RecordStart != s->Cursor) {
    s->BytesFree += static_cast<uint32_t>(s->Cursor - s->RecordStart);
    s->Cursor = s->RecordStart;
    s->RecordStart = nullptr;
  }
  return 1;
}

void* BeginWholeRecordSlow(uint32_t opcode, uint32_t size, ConversionContext* ctx) {
  void* p = BeginDisplayListRecord(size, ctx);
  if (!p || !FinishDisplayListRecord(opcode, ctx)) return nullptr;
  return p;
}

static void ReleaseStore(DisplayListStore* s, ConversionContext* ctx) {
  for (DisplayListChunk* c = s->FirstChunk; c;) {
    DisplayListChunk* next = c->Next;
    HostFreeBlock(c->Data, ctx);
    HostFreeBlock(c, ctx);
    c = next;
  }
  HostFreeBlock(s->ResultRaster, ctx);
  HostFreeBlock(s, ctx);
}

int FreeDisplayListStore(ConversionContext* ctx) {
  if (!ctx) return 1;
  DisplayListStore* s = ctx->CurrentStore;
  while (s) {
    DisplayListStore* previous = s->PreviousStore;
    ReleaseStore(s, ctx);
    s = previous;
  }
  ctx->CurrentStore = nullptr;
  return 1;
}

int FlushDisplayList(ConversionContext* ctx) {
  DisplayListStore* s = ctx->CurrentStore;
  if (!s) return 1;
  if (s->Broken) return FreeDisplayListStore(ctx);  // a damaged page never reaches the host
  for (DisplayListChunk* c = s->FirstChunk; c;) {
    DisplayListChunk* next = c->Next;
    uint32_t used = c->Capacity - (c == s->LastChunk ? s->BytesFree : c->BytesFree);
    if (c->Data && used)
      ctx->HostWriter(ctx->HostHandle, nullptr, 0, c->Data, used);
    else
      HostFreeBlock(c->Data, ctx);  // an empty chunk is not handed over
    HostFreeBlock(c, ctx);
    c = next;
  }
  HostFreeBlock(s->ResultRaster, ctx);
  HostFreeBlock(s, ctx);
  ctx->CurrentStore = nullptr;
  return 1;
}
