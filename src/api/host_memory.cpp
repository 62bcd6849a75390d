// Host memory adaptor: every allocation of the library passes through here.
#include <cstring>

#include "api/context.h"

void* HostAllocateChecked(uint64_t size, ConversionContext* ctx) {
  if (!ctx || size == 0 || size > kMaxBlockBytes) return nullptr;
  return ctx->HostAllocate(static_cast<uint32_t>(size));
}

void* HostAllocateZeroed(uint64_t size, ConversionContext* ctx) {
  void* block = HostAllocateChecked(size, ctx);
  if (block) std::memset(block, 0, static_cast<size_t>(size));
  return block;
}

void* HostReallocateChecked(void* block, uint64_t size, ConversionContext* ctx) {
  if (!ctx || size == 0 || size > kMaxBlockBytes) return nullptr;
  if (!block) return ctx->HostAllocate(static_cast<uint32_t>(size));
  return ctx->HostReallocate(block, static_cast<uint32_t>(size));
}

void HostFreeBlock(void* block, ConversionContext* ctx) {
  if (block && ctx) ctx->HostFree(block);
}
