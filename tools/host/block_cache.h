// The host program's memory callbacks: malloc-based, keeping a few freed
// large blocks for reuse, and the font blocks the library gives back with
// what they hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xps2spdl.h"

namespace xpshost {

// The memory callbacks handed to XPS2SPDLOpen (and the free used for the
// display-list chunks the library hands over).
struct HostAllocators {
  HostAllocateFn allocate;
  HostFreeFn release;
  HostReallocateFn reallocate;
};
// malloc-based callbacks. Freed blocks of 256 KiB and more (a page's
// display-list chunks) are kept for reuse, at most four and 256 MiB in all,
// so that every page does not map and fault in its chunks anew; font blocks
// come back apart (LendBlockHolding).
HostAllocators MallocAllocators();
// Frees the large blocks MallocAllocators' callbacks keep.
void ReleaseCachedBlocks();

// What a block handed to the library holds: `length` bytes copied from
// `source`, which stays unchanged for as long as `owner` (nonzero, never
// reused) lives.
struct BlockContents {
  uint64_t owner;
  const void* source;
  size_t length;
};
// 1 when the allocate callback is MallocAllocators'.
bool IsMallocAllocate(HostAllocateFn allocate);
// Follows a block of MallocAllocators' callbacks (64 KiB or more) handed to
// the library with these contents: when the library frees it, it is kept
// with them (at most eight, 64 MiB in all, the oldest freed first). The
// library only reads the font bytes it is given, so a font block comes back
// as it went.
void LendBlockHolding(void* block, const BlockContents& contents);
// A kept block that holds these contents, taken out of the cache (then lent
// again with LendBlockHolding), or null.
void* TakeBlockHolding(const BlockContents& contents);
// Bytes of the large blocks kept now.
size_t CachedBlockBytes();

}  // namespace xpshost
