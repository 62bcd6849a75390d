// Fonts (de-obfuscated when the part is .odttf), ICC profiles as part bytes,
// and images decoded into the library's image block.
#include "loaders.h"

#include <atomic>
#include <cstring>

#include "block_cache.h"

namespace xpshost {
namespace {

// Resolves uri against the scope's base part and reads the part it names; the resolved name left
// in part later serves as the cache key. On failure the message is already in the scope, so
// callers just return 0. An empty part still counts as success here, and the font and profile
// loaders turn it down themselves.
bool ReadResource(ResourceScope* scope, const char* kind, const char* uri, std::string* part,
                  std::vector<uint8_t>* bytes) {
  std::string error;
  if (!uri) {
    scope->messages.push_back(std::string(kind) + ": no URI");
    return false;
  }
  if (!ResolvePartUri(scope->base_part, uri, part, &error) ||
      !scope->package->ReadPart(*part, bytes, &error)) {
    scope->messages.push_back(std::string(kind) + " " + uri + ": " + error);
    return false;
  }
  // Block sizes and the lengths handed back are u32, so a larger part would have its size cut by
  // the casts further on.
  if (bytes->size() > 0xFFFFFFFFu) {
    scope->messages.push_back(std::string(kind) + " " + uri + ": too large");
    return false;
  }
  return true;
}

// The cached bytes of a part, or null.
const std::vector<uint8_t>* Cached(const std::map<std::string, std::vector<uint8_t>>& cache,
                                   const ResourceScope& scope, const char* uri) {
  std::string part, error;
  if (!uri || !ResolvePartUri(scope.base_part, uri, &part, &error)) return nullptr;
  auto it = cache.find(part);
  return it == cache.end() ? nullptr : &it->second;
}

// Stores a copy unless it would push the total over the budget. Nothing is evicted: with 120 MiB
// held, a 10 MiB part is left out and read again at its next request, while a later 5 MiB one
// still fits. Callers get here only after a cache miss for the same part, so its size is counted
// once.
void Keep(std::map<std::string, std::vector<uint8_t>>* cache, ResourceScope* scope,
          const std::string& part, const uint8_t* bytes, size_t size) {
  if (scope->cached_bytes + size > kMaxCachedResourceBytes) return;
  scope->cached_bytes += size;
  (*cache)[part].assign(bytes, bytes + size);
}

// Returns null when allocate does. Empty input asks for one byte, so allocate is never called with
// zero.
uint8_t* CopyToBlock(HostAllocateFn allocate, const std::vector<uint8_t>& bytes) {
  auto* block = static_cast<uint8_t*>(allocate(uint32_t(bytes.empty() ? 1 : bytes.size())));
  if (block && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

// A font part's block: a kept block that already holds the bytes when the
// host's own allocator made the last one (nothing to copy), else a new copy.
// Either way followed, so that the next request can take it back.
uint8_t* FontBlock(HostAllocateFn allocate, const ResourceScope& scope,
                   const std::vector<uint8_t>& bytes) {
  if (!IsMallocAllocate(allocate) || bytes.empty()) return CopyToBlock(allocate, bytes);
  // The owner, the vector's address and the size stand for the bytes, so no contents are compared
  // here. The owner number is needed because a later scope may have a vector at the same address.
  const BlockContents contents = {scope.owner, &bytes, bytes.size()};
  auto* block = static_cast<uint8_t*>(TakeBlockHolding(contents));
  if (!block) block = CopyToBlock(allocate, bytes);
  LendBlockHolding(block, contents);
  return block;
}

}  // namespace

uint64_t NewResourceScopeOwner() {
  static std::atomic<uint64_t> next{1};
  // Relaxed order is enough: only the uniqueness of the number matters, and no other data is
  // published through it.
  return next.fetch_add(1, std::memory_order_relaxed);
}

int LoadFontResource(HostAllocateFn allocate, HostFreeFn, void* handle, const char* uri,
                     uint32_t, uint32_t, uint8_t** bytes, uint32_t* length) {
  auto* scope = static_cast<ResourceScope*>(handle);
  // The same relative URI can name another part once the page changes, so the shortcuts by URI are
  // dropped with the old base part. The bytes in fonts are keyed by resolved name and stay valid.
  if (scope->fonts_by_uri_base != scope->base_part) {
    scope->fonts_by_uri.clear();
    scope->fonts_by_uri_base = scope->base_part;
  }
  const std::vector<uint8_t>* cached = nullptr;
  if (uri) {
    auto known = scope->fonts_by_uri.find(std::string_view(uri));
    if (known != scope->fonts_by_uri.end()) {
      cached = known->second;
    } else if ((cached = Cached(scope->fonts, *scope, uri))) {
      // The pointer stays good because std::map nodes don't move on insertion and nothing is
      // erased from fonts.
      scope->fonts_by_uri.emplace(uri, cached);
    }
  }
  if (cached) {
    uint8_t* block = FontBlock(allocate, *scope, *cached);
    if (!block) {
      scope->messages.push_back(std::string("font ") + uri + ": out of memory");
      return 0;
    }
    *bytes = block;
    *length = uint32_t(cached->size());
    return 1;
  }
  std::string part;
  std::vector<uint8_t> data;
  if (!ReadResource(scope, "font", uri, &part, &data)) return 0;
  if (data.empty()) {
    scope->messages.push_back(std::string("font ") + uri + ": empty part");
    return 0;
  }
  std::string error;
  // Works in place and must come before the copy and Keep, so that both hold the plain font. A
  // cache hit is handed out without this step.
  if (IsObfuscatedFontName(part) && !DeobfuscateFontPart(part, data.data(), data.size(), &error)) {
    scope->messages.push_back(std::string("font ") + uri + ": " + error);
    return 0;
  }
  uint8_t* block = CopyToBlock(allocate, data);
  if (!block) {
    scope->messages.push_back(std::string("font ") + uri + ": out of memory");
    return 0;
  }
  Keep(&scope->fonts, scope, part, data.data(), data.size());
  auto kept = scope->fonts.find(part);
  // Keep may have declined the font, hence the lookup. The block is tied to the kept vector, not
  // to data, which is gone after the return.
  if (kept != scope->fonts.end() && IsMallocAllocate(allocate))
    LendBlockHolding(block, {scope->owner, &kept->second, kept->second.size()});
  *bytes = block;
  *length = uint32_t(data.size());
  return 1;
}

int LoadProfileResource(HostAllocateFn allocate, HostFreeFn, void* handle, const char* uri,
                        uint32_t, uint32_t, uint8_t** bytes, uint32_t* length) {
  auto* scope = static_cast<ResourceScope*>(handle);
  // Counted before anything can fail, so failed requests count too.
  scope->colour_requests++;
  std::string part;
  std::vector<uint8_t> data;
  if (!ReadResource(scope, "colour profile", uri, &part, &data)) return 0;
  if (data.empty()) {
    scope->messages.push_back(std::string("colour profile ") + uri + ": empty part");
    return 0;
  }
  // Profiles are not kept, so each request reads the part again.
  uint8_t* block = CopyToBlock(allocate, data);
  if (!block) {
    scope->messages.push_back(std::string("colour profile ") + uri + ": out of memory");
    return 0;
  }
  *bytes = block;
  *length = uint32_t(data.size());
  return 1;
}

int LoadImageResource(HostAllocateFn allocate, HostFreeFn release, void* handle, const char* uri,
                      uint32_t, uint32_t, void** image) {
  auto* scope = static_cast<ResourceScope*>(handle);
  scope->colour_requests++;
  // The cache holds whole decoded blocks, header included, so a hit is a plain copy with no
  // decoding.
  if (const std::vector<uint8_t>* cached = Cached(scope->images, *scope, uri)) {
    uint8_t* block = CopyToBlock(allocate, *cached);
    if (!block) {
      scope->messages.push_back(std::string("image ") + uri + ": out of memory");
      return 0;
    }
    *image = block;
    return 1;
  }
  std::string part;
  std::vector<uint8_t> data;
  if (!ReadResource(scope, "image", uri, &part, &data)) return 0;
  std::string error;
  void* block = DecodeImageBlock(data.data(), data.size(), allocate, release, &error,
                                 scope->image_limits);
  if (!block) {
    scope->messages.push_back(std::string("image ") + uri + ": " + error);
    return 0;
  }
  // The decoder returns only a pointer, so the size to keep comes from the block's own header.
  Keep(&scope->images, scope, part, static_cast<const uint8_t*>(block), ImageBlockBytes(block));
  *image = block;
  return 1;
}

}  // namespace xpshost
