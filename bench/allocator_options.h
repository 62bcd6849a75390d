// glibc allocator options for one benchmark: set on entry, put back to
// glibc's default values on exit, so that no benchmark runs under another's.
// (glibc's sliding mmap threshold stays off once any option was set; for the
// blocks of many megabytes these benchmarks allocate it never applied.)
#pragma once

#include <malloc.h>

namespace benchalloc {

enum class Heap {
  kDefault,  // as a host on glibc's defaults: every large block a fresh mapping
  kKeepFreed  // as a long-running host: freed large blocks stay in the heap
};

class AllocatorOptions {
 public:
  explicit AllocatorOptions(Heap heap) {
    if (heap == Heap::kKeepFreed) {
      mallopt(M_MMAP_THRESHOLD, 256 << 20);
      mallopt(M_TRIM_THRESHOLD, 512 << 20);
    } else {
      Restore();
    }
  }
  ~AllocatorOptions() { Restore(); }
  AllocatorOptions(const AllocatorOptions&) = delete;
  AllocatorOptions& operator=(const AllocatorOptions&) = delete;

 private:
  static void Restore() {
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
    malloc_trim(0);
  }
};

inline const char* HeapName(Heap heap) {
  return heap == Heap::kKeepFreed ? "heap keeps freed blocks" : "glibc default heap";
}

}  // namespace benchalloc
