// The three resource loaders given to XpsSetConvResAPI. Their resource handle
// is a ResourceScope: the package and the part that relative URIs start from
// (the page being converted). Every block they hand back comes from the
// allocate callback they are given. What went wrong is kept as a message for
// the page's report.
#pragma once

#include <string>
#include <vector>

#include "images.h"
#include "package.h"
#include "xps2spdl.h"

namespace xpshost {

struct ResourceScope {
  const Package* package = nullptr;
  std::string base_part;               // URIs resolve against this part
  std::vector<std::string> messages;   // loader problems since the last clear
  DecodeLimits image_limits;
};

int LoadFontResource(HostAllocateFn allocate, HostFreeFn release, void* handle, const char* uri,
                     uint32_t param1, uint32_t param2, uint8_t** bytes, uint32_t* length);
int LoadProfileResource(HostAllocateFn allocate, HostFreeFn release, void* handle,
                        const char* uri, uint32_t param1, uint32_t param2, uint8_t** bytes,
                        uint32_t* length);
int LoadImageResource(HostAllocateFn allocate, HostFreeFn release, void* handle, const char* uri,
                      uint32_t param1, uint32_t param2, void** image);

}  // namespace xpshost
