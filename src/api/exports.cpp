// The eight exports: opening and closing a conversion, resource access, page
// device, and the four markup events.
#include <cstring>
#include <new>

#include "api/context.h"
#include "api/page_device.h"
#include "displaylist/displaylist.h"
#include "markup/markup.h"
#include "model/model.h"

// Creates a conversion context in host memory, passes set-up values and markup events to it, and
// tears it down. XPS2SPDLOpen comes first, because it fills in the host callbacks, dispatch sets
// and operations that the later calls read from the context. Start and end events go through
// CurrentDispatchSet, attributes through RouteAttribute, and closing through Operations. When a
// start or end event fails, the element stack is unwound and 0 returned, but the context still has
// to be closed.
static int CloseConversionContext(ConversionContext* ctx) {
  UnwindElementStack(ctx);
  // A page that never ended still holds its store; a long-running host must
  // not leak it, nor the Markup Compatibility lists.
  FreeDisplayListStore(ctx);
  ReleaseMarkupCompatibilityState(ctx);
  // Must come last: the steps above still work on this context. The ElementBlockCache record lies
  // in the same host block, so it goes with it.
  ctx->HostFree(ctx);
  return 1;
}

// Copied by value into each context, so replacing entries in one context leaves the others alone.
// An operation left out here would be a null pointer.
static const ContextOperations kContextOperations = {
    .PushElement = PushElement,
    .PopElement = PopElement,
    .UnwindElementStack = UnwindElementStack,
    .GetCurrentElementObject = GetCurrentElementObject,
    .GetCurrentElementTransform = GetCurrentElementTransform,
    .SetCurrentElementTransform = SetCurrentElementTransform,
    .SetPathGeometrySelector = SetPathGeometrySelector,
    .GetPathGeometrySelector = GetPathGeometrySelector,
    .GetCurrentGeometry = GetCurrentGeometry,
    .SetCurrentGeometry = SetCurrentGeometry,
    .CloseConversionContext = CloseConversionContext,
    .FlushDisplayList = FlushDisplayList,
};

extern "C" {

XPS2SPDL_API ConversionContext* XPS2SPDLOpen(const HostCallbacks* callbacks) {
  if (!callbacks) return nullptr;
  void* entries[23];
  static_assert(sizeof(HostCallbacks) == sizeof entries, "23 pointer-sized entries");
  std::memcpy(entries, callbacks, sizeof entries);
  // The reserved entries and HostHandle are tested too, so a host must pass something non-null
  // even there.
  for (void* entry : entries)
    if (!entry) return nullptr;
  // One block: the context, then its cache of spare element blocks.
  static_assert(sizeof(ConversionContext) % alignof(ElementBlockCache) == 0);
  constexpr size_t kBlockBytes = sizeof(ConversionContext) + sizeof(ElementBlockCache);
  // Calls the host directly because HostAllocateChecked needs a context to find the callback in.
  auto* ctx = static_cast<ConversionContext*>(callbacks->HostAllocate(kBlockBytes));
  if (!ctx) return nullptr;
  std::memset(static_cast<void*>(ctx), 0, kBlockBytes);
  // ctx + 1 is the first byte after the record; the assertion above keeps it aligned for the
  // cache.
  ctx->SpareElementBlocks = new (static_cast<void*>(ctx + 1)) ElementBlockCache{};
  ctx->HostAllocate = callbacks->HostAllocate;
  ctx->HostFree = callbacks->HostFree;
  ctx->HostReallocate = callbacks->HostReallocate;
  std::memcpy(ctx->HostReserved3To18, callbacks->Reserved3To18, sizeof ctx->HostReserved3To18);
  ctx->HostWriter = callbacks->HostWriter;
  ctx->HostReserved20 = callbacks->Reserved20;
  ctx->PageEndCallback = callbacks->PageEndCallback;
  ctx->HostHandle = callbacks->HostHandle;
  // Zero is a real element depth, so the cleared record needs this value to mean that nothing is
  // skipped.
  ctx->SkipDepth = kSkipDepthNone;
  ctx->DispatchMode = DISPATCH_NORMAL;
  ctx->DefaultNamespaceKind = kNamespaceUndeclared;
  ctx->CurrentDispatchSet = kNormalDispatchSet;
  ctx->RoutedDispatchSet = kNormalDispatchSet;
  ctx->Operations = kContextOperations;
  return ctx;
}

XPS2SPDL_API int XPS2SPDLClose(ConversionContext* ctx) {
  if (!ctx) return 0;
  return ctx->Operations.CloseConversionContext(ctx);
}

// Stores the values unchecked; a later call replaces them all.
XPS2SPDL_API int XpsSetConvResAPI(ConversionContext* ctx, void* resource_handle,
                                  FontLoaderFn font_loader, ColorProfileLoaderFn profile_loader,
                                  ImageLoaderFn image_loader, uint32_t param1, uint32_t param2) {
  if (!ctx) return 0;
  ctx->ResourceHandle = resource_handle;
  ctx->FontLoader = font_loader;
  ctx->ColorProfileLoader = profile_loader;
  ctx->ImageLoader = image_loader;
  ctx->ResourceParam1 = param1;
  ctx->ResourceParam2 = param2;
  return 1;
}

XPS2SPDL_API int XpsSetPageDevice(ConversionContext* ctx, uint8_t header_flag, uint32_t v1,
                                  uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6,
                                  uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10,
                                  uint32_t v11, uint32_t v12, uint32_t v13, uint32_t v14,
                                  uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18) {
  if (!ctx) return 0;
  // v1 lands in values[0], so the resolutions v8 and v9 are values[7] and values[8]. With v2 =
  // 210000 and v8 = 600 the page becomes about 4960.8 dots wide.
  const uint32_t values[18] = {v1,  v2,  v3,  v4,  v5,  v6,  v7,  v8,  v9,
                               v10, v11, v12, v13, v14, v15, v16, v17, v18};
  return SetPageDevice(ctx, header_flag, values);
}

XPS2SPDL_API int XPSStartElem(const char* name, ConversionContext* ctx) {
  if (!ctx) return 0;
  // The name is tested first, so a null one never reaches the handler but still unwinds the stack.
  if (!name || !ctx->CurrentDispatchSet.StartElement(name, ctx)) {
    ctx->Operations.UnwindElementStack(ctx);
    return 0;
  }
  return 1;
}

XPS2SPDL_API int XPSReadAtt(const char* name, const char* value, ConversionContext* ctx) {
  if (!ctx) return 0;
  if (!name || !value) {
    ctx->Operations.UnwindElementStack(ctx);
    return 0;
  }
  // The result is passed on as it is; unlike the start and end events, a 0 causes no unwinding
  // here.
  return RouteAttribute(name, value, ctx);
}

XPS2SPDL_API int XPSEndElem(const char* name, ConversionContext* ctx) {
  if (!ctx) return 0;
  if (!name || !ctx->CurrentDispatchSet.EndElement(name, ctx)) {
    ctx->Operations.UnwindElementStack(ctx);
    return 0;
  }
  return 1;
}

XPS2SPDL_API int XPSEndCurElem(ConversionContext* ctx) {
  if (!ctx) return 0;
  if (!ctx->CurrentDispatchSet.EndCurrentElement(ctx)) {
    ctx->Operations.UnwindElementStack(ctx);
    return 0;
  }
  return 1;
}

}  // extern "C"
