// libFuzzer target over the host's outside-input layers: a zip package (part
// names, interleaved pieces, the document structure), the markup of its pages
// through the XML event driver, and the fonts and images the pages name
// through the loaders. An input that is not a zip is fed as page markup and,
// when it looks like an image, decoded. JPEG XR stays out (its codec is not
// built for hostile input).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/images.h"
#include "host/loaders.h"
#include "host/markup_events.h"
#include "host/package.h"
#include "host/remote_dictionary.h"

namespace {

// Inputs above this are cut: the layers' costs grow with size, not with kind.
constexpr size_t kMaxInput = 1 << 20;
// Pages and resources per input, so that one input stays fast.
constexpr int kMaxPages = 8;
constexpr int kMaxResources = 32;

void* Allocate(uint32_t size) { return std::malloc(size ? size : 1); }
void Free(void* p) { std::free(p); }

struct Probe {
  xpshost::ResourceScope* scope = nullptr;
  std::string element;
  int resources = 0;
  int depth = 0;

  static int Start(void* u, const char* name) {
    auto* p = static_cast<Probe*>(u);
    p->element = name;
    p->depth++;
    return 1;
  }
  static int End(void* u, const char*) {
    static_cast<Probe*>(u)->depth--;
    return 1;
  }
  static int Attribute(void* u, const char* name, const char* value) {
    auto* p = static_cast<Probe*>(u);
    if (p->resources >= kMaxResources) return 1;
    if (std::strcmp(name, "FontUri") == 0) {
      p->resources++;
      uint8_t* bytes = nullptr;
      uint32_t length = 0;
      if (xpshost::LoadFontResource(Allocate, Free, p->scope, value, 0, 0, &bytes, &length))
        Free(bytes);
    } else if (std::strcmp(name, "ImageSource") == 0) {
      p->resources++;
      void* image = nullptr;
      xpshost::LoadImageResource(Allocate, Free, p->scope, value, 0, 0, &image);
      Free(image);
      uint8_t* profile = nullptr;
      uint32_t length = 0;
      if (xpshost::LoadProfileResource(Allocate, Free, p->scope, value, 0, 0, &profile, &length))
        Free(profile);
    }
    return 1;
  }
};

void FeedPage(const uint8_t* bytes, size_t size, xpshost::ResourceScope* scope) {
  Probe probe;
  probe.scope = scope;
  xpshost::MarkupSink sink{&probe, Probe::Start, Probe::Attribute, Probe::End};
  xpshost::MarkupFailure failure;
  bool ok = xpshost::FeedPageMarkup(bytes, size, *scope->package, scope->base_part, sink,
                                    &failure);
  if (ok && probe.depth != 0) std::abort();  // a finished feed is balanced
  if (!ok && failure.Describe().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) size = kMaxInput;
  xpshost::ResourceScope scope;
  scope.image_limits.allow_jpeg_xr = false;
  if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
    std::string error;
    auto package = xpshost::Package::OpenZip(std::vector<uint8_t>(data, data + size), &error);
    if (!package) return 0;
    scope.package = package.get();
    xpshost::DocumentStructure structure;
    if (!xpshost::FindFixedPages(*package, &structure, &error)) return 0;
    int pages = 0;
    for (const xpshost::PageReference& page : structure.pages) {
      if (++pages > kMaxPages) break;
      std::vector<uint8_t> markup;
      if (!package->ReadPart(page.part, &markup, &error)) continue;
      scope.base_part = page.part;
      FeedPage(markup.data(), markup.size(), &scope);
    }
    return 0;
  }
  // An empty archive: resources named by loose markup are never found, and
  // the file system is never read.
  static const std::vector<uint8_t> kEmptyZip = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0,
                                                 0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::string error;
  auto none = xpshost::Package::OpenZip(kEmptyZip, &error);
  if (!none) std::abort();
  scope.package = none.get();
  scope.base_part = "/nonexistent/page.fpage";
  if (xpshost::SniffImageFormat(data, size) != xpshost::ImageFormat::kUnknown) {
    void* block = xpshost::DecodeImageBlock(data, size, Allocate, Free, &error,
                                            scope.image_limits);
    if (!block && error.empty()) std::abort();
    Free(block);
    return 0;
  }
  FeedPage(data, size, &scope);
  return 0;
}
