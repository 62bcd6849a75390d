// Opens a conversion, sets an A4 600 dpi device, sends one empty FixedPage and
// prints what the host received.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "xps2spdl.h"

// Runs one conversion from open to close against a host made of C heap callbacks and two printing
// functions. main fills the callback table, opens the context, sets the page device and feeds one
// element; what the converter sends arrives in Writer and PageEnd.
static int Writer(void*, const char* text, uint32_t text_length, const void* data,
                  uint32_t data_length) {
  if (text) std::printf("header: %.*s", static_cast<int>(text_length), text);
  if (data) {
    std::printf("data: %u bytes\n", data_length);
    // Writer releases the block itself, with the free that matches the malloc in Allocate.
    std::free(const_cast<void*>(data));
  }
  return 1;
}
static int PageEnd(void*, const char*, uint32_t, const void*, uint32_t) {
  std::printf("page end\n");
  return 1;
}
// A request for 0 bytes becomes 1, since malloc(0) may return null.
static void* Allocate(uint32_t size) { return std::malloc(size ? size : 1); }
static void Free(void* p) { std::free(p); }
static void* Reallocate(void* p, uint32_t size) { return std::realloc(p, size ? size : 1); }

int main() {
  HostCallbacks cb = {};
  cb.HostAllocate = Allocate;
  cb.HostFree = Free;
  cb.HostReallocate = Reallocate;
  static int reserved;
  for (auto& r : cb.Reserved3To18) r = &reserved;
  cb.Reserved20 = &reserved;
  cb.HostWriter = Writer;
  cb.PageEndCallback = PageEnd;
  cb.HostHandle = &reserved;
  ConversionContext* ctx = XPS2SPDLOpen(&cb);
  if (!ctx) return 1;
  XpsSetPageDevice(ctx, 1, 0, 210000, 297000, 0, 0, 210000, 297000, 600, 600, 0, 0, 0, 100, 0, 0,
                   0, 0, 8);
  // The chain stops at the first call that returns 0.
  int ok = XPSStartElem("FixedPage", ctx) && XPSReadAtt("Width", "816", ctx) &&
           XPSReadAtt("Height", "1056", ctx) && XPSEndCurElem(ctx);
  std::printf("empty FixedPage: %s\n", ok ? "converted" : "refused (markup not built yet)");
  XPS2SPDLClose(ctx);
  return 0;
}
