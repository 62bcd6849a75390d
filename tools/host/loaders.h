// The three resource loaders given to XpsSetConvResAPI. Their resource handle
// is a ResourceScope: the package and the part that relative URIs start from
// (the page being converted). Every block they hand back comes from the
// allocate callback they are given. What went wrong is kept as a message for
// the page's report.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "images.h"
#include "package.h"
#include "xps2spdl.h"

namespace xpshost {

// The library asks for a font at every Glyphs element and for an image at
// every ImageBrush, so the bytes handed out (de-obfuscated fonts, decoded
// image blocks) are kept by part for the next request, up to this much.
constexpr uint64_t kMaxCachedResourceBytes = 128ull << 20;

// A number no other scope of this process has.
uint64_t NewResourceScopeOwner();

struct ResourceScope {
  ResourceScope() = default;
  ResourceScope(const ResourceScope&) = delete;  // the owner number names one scope's caches
  ResourceScope& operator=(const ResourceScope&) = delete;

  const uint64_t owner = NewResourceScopeOwner();
  const Package* package = nullptr;
  std::string base_part;               // URIs resolve against this part
  std::vector<std::string> messages;   // loader problems since the last clear
  int colour_requests = 0;             // profiles and images asked for since the last clear
  DecodeLimits image_limits;
  // By resolved part name, as spelled (a file system may hold "a.png" and
  // "A.png"); kept for the scope's life (one job, one package).
  std::map<std::string, std::vector<uint8_t>> fonts, images;
  uint64_t cached_bytes = 0;
  // Fonts found in `fonts` by the URI they were asked with, while the base
  // part is `fonts_by_uri_base` (the library asks at every Glyphs element).
  std::map<std::string, const std::vector<uint8_t>*, std::less<>> fonts_by_uri;
  std::string fonts_by_uri_base;
};

int LoadFontResource(HostAllocateFn allocate, HostFreeFn release, void* handle, const char* uri,
                     uint32_t param1, uint32_t param2, uint8_t** bytes, uint32_t* length);
int LoadProfileResource(HostAllocateFn allocate, HostFreeFn release, void* handle,
                        const char* uri, uint32_t param1, uint32_t param2, uint8_t** bytes,
                        uint32_t* length);
int LoadImageResource(HostAllocateFn allocate, HostFreeFn release, void* handle, const char* uri,
                      uint32_t param1, uint32_t param2, void** image);

}  // namespace xpshost
