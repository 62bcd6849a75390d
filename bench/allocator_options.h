// glibc allocator options for one benchmark: set on entry, put back to the
// default heap's values on exit, so that no benchmark runs under another's.
//
// Any mallopt of the mmap or trim threshold switches glibc's sliding mmap
// threshold off for the rest of the process, so the default heap cannot be
// left untouched once another benchmark has set its options. It is set to
// the state an untouched glibc process reaches once it has freed a mapped
// block of about 32 MiB: the mmap threshold rises to the size of each freed
// mapped block up to 32 MiB on 64-bit (the trim threshold to twice that), so
// from then on blocks up to 32 MiB are reused from the heap and only larger
// ones (the display list's 96 MiB first chunk among them) are a fresh
// mapping each time. A process that has freed only smaller mapped blocks
// keeps a lower trim threshold and returns more of the heap's top after
// each free (more page faults: the scan bench's star, 1,400 a fill here
// against 3,300 untouched). A fixed 128 KiB threshold would instead map
// every scratch buffer over 128 KiB afresh, which no host on glibc's
// defaults sees.
#pragma once

#include <malloc.h>

namespace benchalloc {

enum class Heap {
  kDefault,  // as a host on glibc's defaults: blocks over 32 MiB a fresh mapping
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
  // glibc's largest sliding threshold on 64-bit, and its trim threshold.
  static void Restore() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    malloc_trim(0);
  }
};

// Call before a benchmark builds its input, and construct its
// AllocatorOptions after: the input's large arrays (grown by doubling) are
// then mapped and unmapped as in a fresh process instead of leaving freed
// blocks in the heap, where they would merge into a hole that serves a timed
// block over the default heap's threshold without a fresh mapping.
inline void BeforeSetup() {
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  mallopt(M_TRIM_THRESHOLD, 128 << 10);
}

inline const char* HeapName(Heap heap) {
  return heap == Heap::kKeepFreed ? "heap keeps freed blocks" : "glibc heap, threshold slid to 32 MiB";
}

}  // namespace benchalloc
