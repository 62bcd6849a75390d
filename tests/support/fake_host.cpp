/*
 * Plays the application's side of a conversion: it supplies memory, takes output and serves
 * resources. Allocate and Reallocate ask ShouldFail first, then go to either the pointer map or
 * the light ledger's headers; both keep the same statistics in one process-wide state without
 * locking. Callbacks hands these functions to the library with the FakeHost as handle, which the
 * static callbacks cast back. Writer gathers text and data in pending until PageEnd moves it to
 * pages, while the loaders copy map entries into ledger blocks.
 */
#include "fake_host.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace testhost {
namespace {

struct LedgerState {
  // Requested size of each live block, filled only while light is false.
  std::unordered_map<const void*, uint32_t> blocks;
  LedgerStats stats;
  // Attempts are numbered from 1, so 0 in either field means no fault is armed.
  uint64_t fail_at = 0;
  uint64_t fail_from = 0;
  bool light = false;
};

// The light ledger's header: the block's size, and a mark that catches a
// pointer that is no block of it. 16 bytes keep malloc's alignment.
struct alignas(16) LightHeader {
  uint32_t size;
  uint32_t mark;
};
constexpr uint32_t kLightMark = 0x4c656467;
// The caller's block starts right behind the header, so a header size off this multiple would
// misalign it.
static_assert(sizeof(LightHeader) % alignof(std::max_align_t) == 0, "blocks keep malloc's alignment");

LightHeader* HeaderOf(const void* block) {
  return const_cast<LightHeader*>(static_cast<const LightHeader*>(block) - 1);
}

LedgerState& State() {
  static LedgerState* state = new LedgerState();  // outlives every test
  return *state;
}

// Counts the attempt before testing it. With fail_at 3 only the third attempt fails; with
// fail_from 3 the third and all later ones do.
bool ShouldFail() {
  LedgerState& s = State();
  uint64_t n = ++s.stats.attempts;
  if ((s.fail_at && n == s.fail_at) || (s.fail_from && n >= s.fail_from)) {
    s.stats.injected_failures++;
    return true;
  }
  return false;
}

void Count(uint32_t size) {
  LedgerState& s = State();
  s.stats.outstanding_blocks++;
  s.stats.outstanding_bytes += size;
  if (s.stats.outstanding_bytes > s.stats.peak_bytes) s.stats.peak_bytes = s.stats.outstanding_bytes;
}

void Track(const void* block, uint32_t size) {
  State().blocks[block] = size;
  Count(size);
}

// Looks the pointer up without reading through it, so a foreign or freed one is noted harmlessly.
// On false the caller must leave the block alone.
bool Untrack(const void* block, const char* what) {
  LedgerState& s = State();
  auto it = s.blocks.find(block);
  if (it == s.blocks.end()) {
    char message[128];
    std::snprintf(message, sizeof message, "%s of unknown or freed block %p", what, block);
    s.stats.errors.push_back(message);
    return false;
  }
  s.stats.outstanding_blocks--;
  s.stats.outstanding_bytes -= it->second;
  s.blocks.erase(it);
  return true;
}

// The light ledger's calls: the header, then the block.
void* LightAllocate(uint32_t size) {
  auto* h = static_cast<LightHeader*>(std::malloc(sizeof(LightHeader) + size));
  if (!h) return nullptr;
  h->size = size;
  h->mark = kLightMark;
  State().stats.allocations++;
  Count(size);
  return h + 1;
}

// The header of a block of the light ledger, or null (an error noted).
LightHeader* LightBlock(const void* block, const char* what) {
  LightHeader* h = HeaderOf(block);
  if (h->mark == kLightMark) return h;
  char message[128];
  std::snprintf(message, sizeof message, "%s of unknown or freed block %p", what, block);
  State().stats.errors.push_back(message);
  return nullptr;
}

// Null must not get here, since the header is read from in front of the block; Free turns it away
// first.
void LightFree(void* block) {
  LightHeader* h = LightBlock(block, "free");
  if (!h) return;
  LedgerState& s = State();
  s.stats.outstanding_blocks--;
  s.stats.outstanding_bytes -= h->size;
  s.stats.frees++;
  h->mark = 0;  // a second free of the block is then caught, whatever malloc leaves there
  std::free(h);
}

void* LightReallocate(void* block, uint32_t size) {
  LightHeader* h = nullptr;
  if (block && !(h = LightBlock(block, "reallocate"))) return nullptr;
  // Read now, because the old header may be gone after realloc.
  const uint32_t old_size = h ? h->size : 0;
  if (h) h->mark = 0;  // the old block is gone once it moves
  auto* moved = static_cast<LightHeader*>(std::realloc(h, sizeof(LightHeader) + size));
  if (!moved) {
    // A failed realloc leaves the old block in place, so it gets its mark back and can still be
    // freed.
    if (h) h->mark = kLightMark;
    return nullptr;
  }
  LedgerState& s = State();
  if (h) {
    // The old size goes out before Count adds the new one, so the peak never holds both: growing a
    // lone block from 100 to 150 bytes peaks at 150, not 250.
    s.stats.outstanding_blocks--;
    s.stats.outstanding_bytes -= old_size;
  }
  moved->size = size;
  moved->mark = kLightMark;
  s.stats.reallocations++;
  Count(size);
  return moved + 1;
}

FakeHost* g_active = nullptr;

}  // namespace

// Both numbers are compared with the running count, not counted from now: after 5 attempts,
// fail_at 3 no longer fires, while fail_from 3 fails the very next one.
void FailAttempt(uint64_t nth) { State().fail_at = nth; }
void FailFromAttempt(uint64_t nth) { State().fail_from = nth; }

// Frees the blocks still in the map, so no conversion that uses them may be open. It also disarms
// both faults, so arm them after the reset; the choice of ledger stays.
void ResetLedger() {
  LedgerState& s = State();
  for (auto& [block, size] : s.blocks) std::free(const_cast<void*>(block));
  s.blocks.clear();
  s.stats = LedgerStats();
  s.fail_at = 0;
  s.fail_from = 0;
}

void UseLightLedger(bool light) {
  // The reset comes before the switch because blocks of one ledger mean nothing to the other: a
  // mapped block has no header, and a light one is not in the map.
  ResetLedger();
  State().light = light;
}

const LedgerStats& Ledger() { return State().stats; }

uint32_t BlockSize(const void* block) {
  if (State().light) return block && HeaderOf(block)->mark == kLightMark ? HeaderOf(block)->size : 0;
  auto it = State().blocks.find(block);
  return it == State().blocks.end() ? 0 : it->second;
}

void* Allocate(uint32_t size) {
  if (ShouldFail()) return nullptr;
  if (State().light) return LightAllocate(size);
  // malloc: a large chunk that is never touched costs no memory.
  void* block = std::malloc(size ? size : 1);
  if (!block) return nullptr;
  State().stats.allocations++;
  // The requested size is recorded, so a zero-size block counts 0 bytes although malloc was asked
  // for 1 to get a usable pointer.
  Track(block, size);
  return block;
}

void Free(void* block) {
  if (!block) return;
  if (State().light) return LightFree(block);
  // An unknown pointer stops here and never reaches std::free, so a double free shows up as a
  // ledger error instead of damaging the heap.
  if (!Untrack(block, "free")) return;
  State().stats.frees++;
  std::free(block);
}

void* Reallocate(void* block, uint32_t size) {
  // Noted even when a fault is injected next; the call then goes on as usual.
  if (size == 0) State().stats.errors.push_back("reallocate to size 0");
  if (ShouldFail()) return nullptr;
  if (State().light) return LightReallocate(block, size);
  if (block && State().blocks.find(block) == State().blocks.end()) {
    State().stats.errors.push_back("reallocate of unknown block");
    return nullptr;
  }
  uint32_t old_size = block ? BlockSize(block) : 0;
  // Taken out before realloc, as the old pointer may not be used once the block has moved; on
  // failure it is entered again with its old size.
  if (block) Untrack(block, "reallocate");
  void* moved = std::realloc(block, size ? size : 1);
  if (!moved) {
    if (block) Track(block, old_size);
    return nullptr;
  }
  State().stats.reallocations++;
  Track(moved, size);
  return moved;
}

std::vector<uint8_t> Page::Bytes() const {
  std::vector<uint8_t> all;
  for (const auto& c : chunks) all.insert(all.end(), c.begin(), c.end());
  return all;
}

FakeHost::FakeHost() { g_active = this; }
FakeHost::~FakeHost() {
  if (g_active == this) g_active = nullptr;
}

HostCallbacks FakeHost::Callbacks() {
  HostCallbacks cb;
  std::memset(&cb, 0, sizeof cb);
  cb.HostAllocate = Allocate;
  cb.HostFree = Free;
  cb.HostReallocate = Reallocate;
  // Each reserved slot gets its own non-null value, 0x1000 to 0x100F, which must not be
  // dereferenced.
  for (int i = 0; i < 16; ++i) cb.Reserved3To18[i] = reinterpret_cast<void*>(uintptr_t(0x1000 + i));
  cb.HostWriter = Writer;
  cb.Reserved20 = reinterpret_cast<void*>(uintptr_t(0x2000));
  cb.PageEndCallback = PageEnd;
  // The writer and page-end callbacks cast this handle back, so the FakeHost must outlive the
  // conversion.
  cb.HostHandle = this;
  return cb;
}

ConversionContext* FakeHost::Open() {
  HostCallbacks cb = Callbacks();
  ConversionContext* ctx = XPS2SPDLOpen(&cb);
  // When opening fails, null goes back to the caller and no loaders are set.
  if (ctx) XpsSetConvResAPI(ctx, this, LoadFont, LoadProfile, LoadImage, 7, 9);
  return ctx;
}

int FakeHost::SetA4(ConversionContext* ctx, uint32_t dpi, uint32_t color_mode) {
  // Lengths are in thousandths of a millimetre: 210000 by 297000 is 210 by 297 mm.
  return XpsSetPageDevice(ctx, 1, 0, 210000, 297000, 0, 0, 210000, 297000, dpi, dpi, 0, 0, 0,
                          100, 210000, 297000, 0, color_mode, 8);
}

int FakeHost::Writer(void* handle, const char* text, uint32_t text_length, const void* data,
                     uint32_t data_length) {
  auto* host = static_cast<FakeHost*>(handle);
  if (data) host->data_bytes += data_length;
  // Even when nothing is kept, the chunk must be freed, or the ledger would show it as
  // outstanding. The byte count above is already updated.
  if (!host->keep_output) {
    if (data) Free(const_cast<void*>(data));
    return 1;
  }
  if (text) {
    std::string t(text, text_length);
    host->pending.header += t;
    host->calls.push_back("text:" + t);
  }
  if (data) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied before the block is freed below.
    host->pending.chunks.emplace_back(bytes, bytes + data_length);
    host->calls.push_back("data:" + std::to_string(data_length));
    Free(const_cast<void*>(data));  // the chunk is the host's now
  }
  return 1;
}

int FakeHost::PageEnd(void* handle, const char*, uint32_t, const void*, uint32_t) {
  auto* host = static_cast<FakeHost*>(handle);
  host->pages.push_back(std::move(host->pending));
  // A moved-from page has unspecified contents, so a fresh one is set for the next page.
  host->pending = Page();
  host->calls.push_back("end");
  host->page_ends++;
  return 1;
}

// Uses the allocator passed in, so loaded resources appear in the ledger and are open to injected
// faults; null means the allocation failed.
static uint8_t* CopyToHostBlock(HostAllocateFn allocate, const std::vector<uint8_t>& bytes) {
  auto* block = static_cast<uint8_t*>(allocate(static_cast<uint32_t>(bytes.size())));
  if (block && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

int FakeHost::LoadFont(HostAllocateFn allocate, HostFreeFn, void* handle, const char* uri,
                       uint32_t p1, uint32_t p2, uint8_t** bytes, uint32_t* length) {
  auto* host = static_cast<FakeHost*>(handle);
  // Logged before the lookup, so requests for unknown URIs are recorded too. A null URI is logged
  // and looked up as an empty string.
  host->loader_calls.push_back({"font", uri ? uri : "", p1, p2});
  auto it = host->fonts.find(uri ? uri : "");
  if (it == host->fonts.end()) return 0;
  *bytes = CopyToHostBlock(allocate, it->second);
  if (!*bytes) return 0;
  *length = static_cast<uint32_t>(it->second.size());
  return 1;
}

int FakeHost::LoadProfile(HostAllocateFn allocate, HostFreeFn, void* handle, const char* uri,
                          uint32_t p1, uint32_t p2, uint8_t** bytes, uint32_t* length) {
  auto* host = static_cast<FakeHost*>(handle);
  host->loader_calls.push_back({"profile", uri ? uri : "", p1, p2});
  auto it = host->profiles.find(uri ? uri : "");
  if (it == host->profiles.end()) return 0;
  *bytes = CopyToHostBlock(allocate, it->second);
  // The length is set only when the copy succeeded.
  if (*bytes) *length = static_cast<uint32_t>(it->second.size());
  return *bytes != nullptr;
}

int FakeHost::LoadImage(HostAllocateFn allocate, HostFreeFn, void* handle, const char* uri,
                        uint32_t p1, uint32_t p2, void** image) {
  auto* host = static_cast<FakeHost*>(handle);
  host->loader_calls.push_back({"image", uri ? uri : "", p1, p2});
  auto it = host->images.find(uri ? uri : "");
  if (it == host->images.end()) return 0;
  *image = CopyToHostBlock(allocate, it->second);
  // No length goes back for an image, only the block.
  return *image != nullptr;
}

// Attributes go out right after their start event, in list order. After a failure the remaining
// events are not sent, so elements may still be open when the caller closes the conversion.
int Feed(ConversionContext* ctx, const std::vector<Event>& events) {
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::kStart:
        if (!XPSStartElem(e.name.c_str(), ctx)) return 0;
        for (const auto& [name, value] : e.attributes)
          if (!XPSReadAtt(name.c_str(), value.c_str(), ctx)) return 0;
        break;
      case Event::kEnd:
        if (!XPSEndElem(e.name.c_str(), ctx)) return 0;
        break;
      case Event::kEndCurrent:
        if (!XPSEndCurElem(ctx)) return 0;
        break;
    }
  }
  return 1;
}

}  // namespace testhost
