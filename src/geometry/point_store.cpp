// The chunked point store: chunks of 681 path items in a doubly linked list,
// appended in place and reused after a rewind, with move merging, lookup from
// the end, iteration, copies between stores and item bounds.
#include <cstring>

#include "geometry/geometry.h"

// Keeps path items in fixed-size chunks so that a stored item never moves as the path grows.
// Appending goes through a separate cursor, whose write position holds the last item, its chunk
// and the number of slots used there. A null last item means the path is empty, even if chunks
// remain from earlier use. Lookups count back from that position, while copying and bounds walk
// forward through the chunks.
PointStore* CreatePointStore(ConversionContext* ctx) {
  PointStore* store = static_cast<PointStore*>(HostAllocateZeroed(sizeof(PointStore), ctx));
  if (!store) return nullptr;
  PointCursor* cursor = static_cast<PointCursor*>(HostAllocateZeroed(sizeof(PointCursor), ctx));
  if (!cursor) {
    HostFreeBlock(store, ctx);
    return nullptr;
  }
  store->Cursor = cursor;
  // One less than zero chunks: the first AddPointChunk wraps this to 0.
  store->ChunkCountMinusOne = 0xFFFFFFFFu;
  return store;
}

void DestroyPointStore(PointStore* store, ConversionContext* ctx) {
  if (!store) return;
  PointChunk* chunk = store->FirstChunk;
  while (chunk) {
    // The link must be read before the chunk holding it is freed.
    PointChunk* next = chunk->Next;
    HostFreeBlock(chunk, ctx);
    chunk = next;
  }
  HostFreeBlock(store->Cursor, ctx);
  HostFreeBlock(store, ctx);
}

int AddPointChunk(PointStore* store, ConversionContext* ctx) {
  PointChunk* chunk = static_cast<PointChunk*>(HostAllocateChecked(sizeof(PointChunk), ctx));
  if (!chunk) return 0;
  chunk->Previous = store->LastChunk;
  chunk->Next = nullptr;
  // Lets StoreItemBack count backwards from the end of a full chunk.
  chunk->LastSlot = &chunk->Items[kPointChunkItems - 1];
  PointCursor* cursor = store->Cursor;
  if (store->LastChunk) {
    store->LastChunk->Next = chunk;
  } else {
    store->FirstChunk = chunk;
    // Start is set with the first chunk only; rewinding and the bounds walk both begin from it.
    cursor->Start = {&chunk->Items[0], chunk, 0};
    cursor->Home = cursor->Start;
  }
  store->LastChunk = chunk;
  // Writing moves to the new chunk at once, so this may be called only when no free slots or later
  // chunks remain.
  cursor->Write.Chunk = chunk;
  cursor->Write.Index = 0;
  store->ChunkCountMinusOne += 1;
  store->ChunkBytes += static_cast<uint32_t>(sizeof(PointChunk));
  return 1;
}

int AppendPathItem(const PathItem* item, PointStore* store, ConversionContext* ctx) {
  PointCursor* cursor = store->Cursor;
  if (!cursor->Write.Item) {
    // Empty path: writing starts again at the first slot of the first chunk.
    if (!store->FirstChunk && !AddPointChunk(store, ctx)) return 0;
    cursor->Write = {nullptr, cursor->Start.Chunk, 0};
  }
  // A full chunk is left only when another item arrives. Until then Index stays at 681, so the
  // slots used in the current chunk can be read straight from it.
  if (cursor->Write.Index == kPointChunkItems) {
    if (cursor->Write.Chunk == store->LastChunk) {
      if (!AddPointChunk(store, ctx)) return 0;
    } else {
      cursor->Write.Chunk = cursor->Write.Chunk->Next;  // reused after a rewind
      cursor->Write.Index = 0;
    }
  }
  PathItem* slot = &cursor->Write.Chunk->Items[cursor->Write.Index];
  slot->x = item->x;
  slot->y = item->y;
  slot->kind = item->kind;
  cursor->Write.Item = slot;
  cursor->Write.Index += 1;
  cursor->Count += 1;
  return 1;
}

int AppendMoveItem(const PathItem* item, PointStore* store, ConversionContext* ctx) {
  PointCursor* cursor = store->Cursor;
  PathItem* last = cursor->Write.Item;
  // Consecutive moves collapse into one: the later position overwrites the earlier, and Count does
  // not change.
  if (last && last->kind == PATH_MOVE) {
    last->x = item->x;
    last->y = item->y;
    last->kind = item->kind;
    cursor->FigureStart = last;
    return 1;
  }
  if (!AppendPathItem(item, store, ctx)) return 0;
  cursor->FigureStart = cursor->Write.Item;
  return 1;
}

int AppendMergedItem(const PathItem* item, PointStore* store, ConversionContext* ctx) {
  if (item->kind == PATH_MOVE) return AppendMoveItem(item, store, ctx);
  return AppendPathItem(item, store, ctx);
}

void ResetPointStore(PointStore* store) {
  PointCursor* cursor = store->Cursor;
  // Chunks stay linked for reuse. Clearing the item pointer is what marks the path as empty; old
  // contents are simply overwritten by later appends.
  cursor->Write = {nullptr, cursor->Start.Chunk, 0};
  cursor->Count = 0;
  cursor->FigureStart = nullptr;
}

PathItem* StoreLastItem(const PointStore* store) { return store->Cursor->Write.Item; }

PathItem* StoreItemBack(const PointStore* store, uint32_t back) {
  const PointCursor* cursor = store->Cursor;
  if (!cursor->Write.Item || back >= cursor->Count) return nullptr;
  uint32_t used = cursor->Write.Index;
  // With 700 items, the second chunk has 19 used. A back of 18 gives its slot 0, and 19 gives the
  // last slot of the first chunk.
  if (back < used) return &cursor->Write.Chunk->Items[used - 1 - back];
  uint32_t m = back - used;
  PointChunk* chunk = cursor->Write.Chunk->Previous;
  // Every chunk before the current one is full, so whole chunks can be skipped by subtracting 681.
  while (chunk && m >= kPointChunkItems) {
    m -= kPointChunkItems;
    chunk = chunk->Previous;
  }
  if (!chunk) return nullptr;
  return chunk->LastSlot - m;
}

PathItem* StoreItemAt(const PointStore* store, uint32_t index) {
  uint32_t count = store->Cursor->Count;
  if (index >= count) return nullptr;
  // Converts a position from the start into one from the end: index 0 of 700 items becomes back
  // 699.
  return StoreItemBack(store, count - 1 - index);
}

// Copies count items from a position of another store. The source position
// crosses into the next chunk whenever 681 slots are consumed.
static int CopyItems(PointPosition from, uint32_t count_minus_one, PointStore* destination,
                     int as_stroke_starts, ConversionContext* ctx) {
  // A count of 0 arrives as 0xFFFFFFFF; it must copy nothing rather than wrap.
  if (count_minus_one == 0xFFFFFFFFu) return 1;
  uint64_t count = static_cast<uint64_t>(count_minus_one) + 1;
  PointChunk* chunk = from.Chunk;
  uint32_t index = from.Index;
  for (uint64_t i = 0; i < count; ++i) {
    const PathItem* at = NextChunkItem(&chunk, &index);
    if (!at) return 0;  // the source holds fewer items than asked for
    // Works on a copy, so changing the kind below leaves the source item alone.
    PathItem item = *at;
    // Stroke starts bypass the move merging, so two moves in a row stay two items. FigureStart is
    // then set here because AppendPathItem does not set it. If an append fails, the items already
    // copied remain.
    if (item.kind == PATH_MOVE && as_stroke_starts) {
      item.kind = PATH_STROKE_START;
      if (!AppendPathItem(&item, destination, ctx)) return 0;
      destination->Cursor->FigureStart = destination->Cursor->Write.Item;
    } else if (!AppendMergedItem(&item, destination, ctx)) {
      return 0;
    }
  }
  return 1;
}

int CopyPathItems(PointPosition from, uint32_t count_minus_one, PointStore* destination,
                  ConversionContext* ctx) {
  return CopyItems(from, count_minus_one, destination, 0, ctx);
}

int CopyPathItemsAsStrokeStarts(PointPosition from, uint32_t count_minus_one,
                                PointStore* destination, ConversionContext* ctx) {
  return CopyItems(from, count_minus_one, destination, 1, ctx);
}

int ComputeItemBounds(const PointStore* store, float* left, float* top, float* right,
                      float* bottom) {
  const PointCursor* cursor = store->Cursor;
  uint32_t count = cursor->Count;
  if (count == 0) return 0;
  // A final move has drawn nothing and must not widen the box: move, line, move counts two items.
  // A path with just one move has no bounds and returns 0. Moves elsewhere do count.
  if (cursor->Write.Item->kind == PATH_MOVE) count -= 1;
  if (count == 0) return 0;
  PointChunk* chunk = cursor->Start.Chunk;
  uint32_t index = 0;
  // Seeding from the first item avoids an artificial starting value. All coordinates are compared
  // whatever the item's kind.
  float x0 = chunk->Items[0].x, x1 = x0, y0 = chunk->Items[0].y, y1 = y0;
  for (uint32_t i = 0; i < count; ++i) {
    const PathItem& item = *NextChunkItem(&chunk, &index);  // count items are stored
    if (item.x < x0) x0 = item.x;
    if (item.x > x1) x1 = item.x;
    if (item.y < y0) y0 = item.y;
    if (item.y > y1) y1 = item.y;
  }
  *left = x0;
  *top = y0;
  *right = x1;
  *bottom = y1;
  return 1;
}

int InverseTransformBox(const float* box, const AffineMatrix* m, float* out) {
  float det = m->m11 * m->m22 - m->m12 * m->m21;
  // Rejects a zero, infinite or NaN determinant before it is divided by, leaving out unwritten.
  if (!(det < 0.0f || det > 0.0f) || !__builtin_isfinite(det)) return 0;
  // The edges are copied first, so out may be the same array as box.
  const float xs[2] = {box[0], box[2]};
  const float ys[2] = {box[1], box[3]};
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (int i = 0; i < 4; ++i) {
    // Bit 0 of i picks the x edge and bit 1 the y edge, so i = 2 is xs[0], ys[1]. The translation
    // is removed before the 2x2 part is inverted.
    float x = xs[i & 1] - m->dx;
    float y = ys[i >> 1] - m->dy;
    float u = (m->m22 * x - m->m21 * y) / det;
    float v = (m->m11 * y - m->m12 * x) / det;
    // All four corners are needed because rotation or a negative scale can reorder the edges. With
    // m11 = -2 and no other terms in x, edges 2 and 6 map to -1 and -3, so the left edge comes
    // from the right one.
    if (i == 0 || u < x0) x0 = u;
    if (i == 0 || u > x1) x1 = u;
    if (i == 0 || v < y0) y0 = v;
    if (i == 0 || v > y1) y1 = v;
  }
  out[0] = x0;
  out[1] = y0;
  out[2] = x1;
  out[3] = y1;
  return 1;
}
