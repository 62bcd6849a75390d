// The fake host that every test drives the library through: an allocation
// ledger with fault injection, a writer log that keeps each page's header text
// and chunks (and frees every handed-over chunk), a page-end log and in-memory
// loaders that log their arguments.
//
// The host callbacks carry no user pointer, so the ledger is process-wide; one
// FakeHost is active at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "xps2spdl.h"

namespace testhost {

struct LedgerStats {
  uint64_t allocations = 0;     // successful HostAllocate calls
  uint64_t reallocations = 0;   // successful HostReallocate calls
  uint64_t frees = 0;
  uint64_t attempts = 0;        // HostAllocate + HostReallocate calls, failed ones included
  uint64_t injected_failures = 0;
  uint64_t outstanding_blocks = 0;
  uint64_t outstanding_bytes = 0;
  uint64_t peak_bytes = 0;
  std::vector<std::string> errors;  // double frees, unknown pointers, zero-size reallocates
};

// Fail the nth allocation attempt (HostAllocate or HostReallocate, counted from
// 1 since the last ResetLedger); 0 never fails.
void FailAttempt(uint64_t nth);
// Fail every attempt from the nth on.
void FailFromAttempt(uint64_t nth);
void ResetLedger();
// Benchmarks: ResetLedger, then keep every block's size in a header in front
// of it instead of the pointer map. Counts, peak, balance and fault injection
// are as before; a freed or foreign block is caught only by a mark in the
// header (reading the bytes in front of it), and blocks still outstanding at
// the next reset are not freed. false goes back to the checking ledger.
void UseLightLedger(bool light);
const LedgerStats& Ledger();
uint32_t BlockSize(const void* block);  // 0 for an unknown block

void* Allocate(uint32_t size);
void Free(void* block);
void* Reallocate(void* block, uint32_t size);

struct Page {
  std::string header;                       // text written since the previous page
  std::vector<std::vector<uint8_t>> chunks; // data calls in order
  std::vector<uint8_t> Bytes() const;       // the chunks joined
};

struct LoaderCall {
  std::string kind;  // "font", "profile", "image"
  std::string uri;
  uint32_t param1, param2;
};

class FakeHost {
 public:
  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  HostCallbacks Callbacks();
  // Opens a conversion with Callbacks() and sets the resource access.
  ConversionContext* Open();
  // A4 portrait, whole page printable, header flag 1, colour mode 0.
  int SetA4(ConversionContext* ctx, uint32_t dpi = 600, uint32_t color_mode = 0);

  // Writer log.
  std::vector<Page> pages;      // finished pages (page-end calls)
  Page pending;                 // what was written since the last page end
  std::vector<std::string> calls;  // "text:<bytes>", "data:<n>", "end"
  int page_ends = 0;
  // Benchmarks: false keeps no chunk bytes and no calls, only the count below.
  bool keep_output = true;
  uint64_t data_bytes = 0;  // data written in all

  // Loaders: URI -> bytes. Images are copied into a host block as they are.
  std::map<std::string, std::vector<uint8_t>> fonts, profiles, images;
  std::vector<LoaderCall> loader_calls;

 private:
  static int Writer(void* handle, const char* text, uint32_t text_length, const void* data,
                    uint32_t data_length);
  static int PageEnd(void* handle, const char*, uint32_t, const void*, uint32_t);
  static int LoadFont(HostAllocateFn, HostFreeFn, void*, const char*, uint32_t, uint32_t,
                      uint8_t**, uint32_t*);
  static int LoadProfile(HostAllocateFn, HostFreeFn, void*, const char*, uint32_t, uint32_t,
                         uint8_t**, uint32_t*);
  static int LoadImage(HostAllocateFn, HostFreeFn, void*, const char*, uint32_t, uint32_t, void**);
};

// One markup event for Feed(): start (name + attributes), or end.
struct Event {
  enum Kind { kStart, kEnd, kEndCurrent } kind;
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// Feeds a small XML-like tree written as events; stops at the first export that
// returns 0 and returns 0 then, else 1.
int Feed(ConversionContext* ctx, const std::vector<Event>& events);

}  // namespace testhost
