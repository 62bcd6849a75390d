// The host program's malloc-based memory callbacks and the blocks they keep.
#include "block_cache.h"

#include <cstdlib>
#include <mutex>

#include <malloc.h>

namespace xpshost {
namespace {

// Large blocks (the library's display-list chunks: 96 MiB for a page's first)
// come from the C runtime as fresh mappings whose every page faults on first
// touch, and go back to the system when freed. The callbacks keep a few freed
// large blocks for the next request that fits, so the next page writes into
// memory already mapped, whatever mmap threshold the C runtime has slid to.
// Bounded: at most kCachedBlocks blocks, kCachedBytes in all; a block is
// reused only for a request of at least half its size.
constexpr size_t kLargeBlockBytes = size_t{256} << 10;
constexpr int kCachedBlocks = 4;
constexpr size_t kCachedBytes = size_t{256} << 20;

// A block lent with known contents (LendBlockHolding: the font parts handed
// over at every glyph run) is followed while it is out; when it comes back it
// waits apart, with those contents, for TakeBlockHolding. Bounded: at most
// kKeptBlocks and kKeptBytes, the oldest freed first; only blocks of at
// least kLendBlockBytes are followed.
constexpr size_t kLendBlockBytes = size_t{64} << 10;
constexpr int kLentBlocks = 16;
constexpr int kKeptBlocks = 8;
constexpr size_t kKeptBytes = size_t{64} << 20;

bool SameContents(const BlockContents& a, const BlockContents& b) {
  return a.owner == b.owner && a.source == b.source && a.length == b.length;
}

struct LargeBlockCache {
  std::mutex lock;
  void* blocks[kCachedBlocks] = {};
  size_t sizes[kCachedBlocks] = {};
  size_t bytes = 0;
  void* lent[kLentBlocks] = {};
  BlockContents lent_holds[kLentBlocks] = {};
  void* kept[kKeptBlocks] = {};  // oldest first
  size_t kept_sizes[kKeptBlocks] = {};
  BlockContents kept_holds[kKeptBlocks] = {};
  int kept_count = 0;
  size_t kept_bytes = 0;
};
LargeBlockCache g_large_blocks;

// Forgets a lent block; its contents when it was lent, or none (owner 0).
// With the lock held.
BlockContents ReturnLent(void* block) {
  for (int i = 0; i < kLentBlocks; ++i) {
    if (g_large_blocks.lent[i] == block) {
      g_large_blocks.lent[i] = nullptr;
      const BlockContents c = g_large_blocks.lent_holds[i];
      g_large_blocks.lent_holds[i] = {};
      return c;
    }
  }
  return {};
}

// Takes kept block i out (the later ones move up). With the lock held.
void* TakeKept(int i) {
  LargeBlockCache& c = g_large_blocks;
  void* block = c.kept[i];
  c.kept_bytes -= c.kept_sizes[i];
  for (int k = i + 1; k < c.kept_count; ++k) {
    c.kept[k - 1] = c.kept[k];
    c.kept_sizes[k - 1] = c.kept_sizes[k];
    c.kept_holds[k - 1] = c.kept_holds[k];
  }
  --c.kept_count;
  c.kept[c.kept_count] = nullptr;
  c.kept_sizes[c.kept_count] = 0;
  c.kept_holds[c.kept_count] = {};
  return block;
}

// Keeps a returned block with its contents, freeing the oldest kept blocks
// to make room; a block larger than all the room is freed. With the lock held.
void Keep(void* block, size_t size, const BlockContents& contents) {
  LargeBlockCache& c = g_large_blocks;
  if (size > kKeptBytes) {
    std::free(block);
    return;
  }
  while (c.kept_count == kKeptBlocks || c.kept_bytes + size > kKeptBytes) std::free(TakeKept(0));
  c.kept[c.kept_count] = block;
  c.kept_sizes[c.kept_count] = size;
  c.kept_holds[c.kept_count] = contents;
  ++c.kept_count;
  c.kept_bytes += size;
}

void* MallocAllocate(uint32_t size) {
  if (size >= kLargeBlockBytes) {
    std::lock_guard<std::mutex> hold(g_large_blocks.lock);
    int best = -1;
    for (int i = 0; i < kCachedBlocks; ++i) {
      size_t have = g_large_blocks.sizes[i];
      if (g_large_blocks.blocks[i] && have >= size && have / 2 <= size &&
          (best < 0 || have < g_large_blocks.sizes[best]))
        best = i;
    }
    if (best >= 0) {
      void* block = g_large_blocks.blocks[best];
      g_large_blocks.bytes -= g_large_blocks.sizes[best];
      g_large_blocks.blocks[best] = nullptr;
      g_large_blocks.sizes[best] = 0;
      return block;
    }
  }
  return std::malloc(size ? size : 1);
}

void MallocFree(void* block) {
  if (!block) return;
  const size_t size = malloc_usable_size(block);
  if (size >= kLendBlockBytes) {
    std::lock_guard<std::mutex> hold(g_large_blocks.lock);
    const BlockContents contents = ReturnLent(block);
    if (contents.owner != 0) {
      Keep(block, size, contents);
      return;
    }
    if (size >= kLargeBlockBytes) {
      for (int i = 0; i < kCachedBlocks; ++i) {
        if (!g_large_blocks.blocks[i] && g_large_blocks.bytes + size <= kCachedBytes) {
          g_large_blocks.blocks[i] = block;
          g_large_blocks.sizes[i] = size;
          g_large_blocks.bytes += size;
          return;
        }
      }
    }
  }
  std::free(block);
}

void* MallocReallocate(void* block, uint32_t size) {
  if (block && malloc_usable_size(block) >= kLendBlockBytes) {
    std::lock_guard<std::mutex> hold(g_large_blocks.lock);
    ReturnLent(block);  // whatever it held may move or change
  }
  return std::realloc(block, size ? size : 1);
}

}  // namespace

HostAllocators MallocAllocators() { return {MallocAllocate, MallocFree, MallocReallocate}; }

bool IsMallocAllocate(HostAllocateFn allocate) { return allocate == MallocAllocate; }

void LendBlockHolding(void* block, const BlockContents& contents) {
  if (!block || contents.owner == 0 || malloc_usable_size(block) < kLendBlockBytes) return;
  std::lock_guard<std::mutex> hold(g_large_blocks.lock);
  ReturnLent(block);
  for (int i = 0; i < kLentBlocks; ++i) {
    if (!g_large_blocks.lent[i]) {
      g_large_blocks.lent[i] = block;
      g_large_blocks.lent_holds[i] = contents;
      return;
    }
  }
}

void* TakeBlockHolding(const BlockContents& contents) {
  if (contents.owner == 0) return nullptr;
  std::lock_guard<std::mutex> hold(g_large_blocks.lock);
  for (int i = g_large_blocks.kept_count - 1; i >= 0; --i)
    if (SameContents(g_large_blocks.kept_holds[i], contents)) return TakeKept(i);
  return nullptr;
}

void ReleaseCachedBlocks() {
  std::lock_guard<std::mutex> hold(g_large_blocks.lock);
  for (int i = 0; i < kCachedBlocks; ++i) {
    std::free(g_large_blocks.blocks[i]);
    g_large_blocks.blocks[i] = nullptr;
    g_large_blocks.sizes[i] = 0;
  }
  g_large_blocks.bytes = 0;
  while (g_large_blocks.kept_count) std::free(TakeKept(g_large_blocks.kept_count - 1));
}

size_t CachedBlockBytes() {
  std::lock_guard<std::mutex> hold(g_large_blocks.lock);
  return g_large_blocks.bytes + g_large_blocks.kept_bytes;
}

}  // namespace xpshost
