// Host memory adaptor: every allocation of the library passes through here.
#include <cstring>

#include "api/context.h"

// Wraps the host's memory callbacks, checking sizes before they are narrowed to 32 bits. Refused
// oversize requests and host failures both raise AllocationFailures; a zero size returns null
// uncounted.
void* HostAllocateChecked(uint64_t size, ConversionContext* ctx) {
  if (!ctx || size == 0) return nullptr;
  void* block = size > kMaxBlockBytes ? nullptr : ctx->HostAllocate(static_cast<uint32_t>(size));
  if (!block) ctx->AllocationFailures++;
  return block;
}

void* HostAllocateZeroed(uint64_t size, ConversionContext* ctx) {
  void* block = HostAllocateChecked(size, ctx);
  if (block) std::memset(block, 0, static_cast<size_t>(size));
  return block;
}

void* HostReallocateChecked(void* block, uint64_t size, ConversionContext* ctx) {
  if (!ctx || size == 0) return nullptr;
  // A null block turns the call into a plain allocation, so the host's reallocate never receives
  // null.
  void* moved = size > kMaxBlockBytes ? nullptr
                : block ? ctx->HostReallocate(block, static_cast<uint32_t>(size))
                        : ctx->HostAllocate(static_cast<uint32_t>(size));
  if (!moved) ctx->AllocationFailures++;
  return moved;
}

void HostFreeBlock(void* block, ConversionContext* ctx) {
  if (block && ctx) ctx->HostFree(block);
}
