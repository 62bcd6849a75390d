/*
 * xps2spdl.h - public interface of libxps2spdl.
 *
 * A host walks the XML of an XPS document's fixed pages and hands the library
 * one event at a time; the library answers with header text and, at the end of
 * every FixedPage, the page's display list, both through HostWriter.
 *
 * Conventions fixed for this build:
 *  - Every export and every callback that returns a value returns int:
 *    1 (or any non-zero value, where a callback result is examined) for
 *    success, 0 for failure.
 *  - Sizes and lengths crossing the interface are unsigned 32-bit.
 *  - PageEndCallback has the writer's argument shapes and is always called as
 *    (HostHandle, NULL, 0, NULL, 0).
 *  - Names and values are 8-bit NUL-terminated strings, except the value of a
 *    Glyphs UnicodeString attribute, which is NUL-terminated UTF-16 (16-bit
 *    units in host byte order) passed through the same const char* parameter.
 *  - After a markup export has returned 0 the only call the host may make on
 *    that context is XPS2SPDLClose.
 */
#ifndef XPS2SPDL_H
#define XPS2SPDL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(XPS2SPDL_BUILDING)
#define XPS2SPDL_API __attribute__((visibility("default")))
#else
#define XPS2SPDL_API
#endif

typedef struct ConversionContext ConversionContext;

/* Host memory: every block of the library comes from these. */
typedef void* (*HostAllocateFn)(uint32_t size);
typedef void (*HostFreeFn)(void* block);
typedef void* (*HostReallocateFn)(void* block, uint32_t new_size);

/* Output: text (header lines) or data (one display-list chunk), never both.
 * A data block handed over belongs to the host from this call on and must be
 * released by it (with the free matching HostAllocate). The result is not
 * examined. */
typedef int (*HostWriterFn)(void* host_handle, const char* text, uint32_t text_length,
                            const void* data, uint32_t data_length);
/* Called once per finished page, after the page's chunks, as
 * (host_handle, NULL, 0, NULL, 0). The result is not examined. */
typedef int (*PageEndCallbackFn)(void* host_handle, const char* text, uint32_t text_length,
                                 const void* data, uint32_t data_length);

/* The 23 pointer-sized entries given to XPS2SPDLOpen; all must be non-null.
 * Reserved entries are tested and copied, never called. */
typedef struct HostCallbacks {
  HostAllocateFn HostAllocate;      /* 0 */
  HostFreeFn HostFree;              /* 1 */
  HostReallocateFn HostReallocate;  /* 2 */
  void* Reserved3To18[16];          /* 3-18 */
  HostWriterFn HostWriter;          /* 19 */
  void* Reserved20;                 /* 20 */
  PageEndCallbackFn PageEndCallback; /* 21 */
  void* HostHandle;                 /* 22 */
} HostCallbacks;

/* Loaders of XpsSetConvResAPI. Each receives the host's allocate and free
 * callbacks, the resource handle, the URI (8-bit, NUL-terminated) and the two
 * integers given to XpsSetConvResAPI; the bytes it hands back must come from
 * the given allocate callback and are released by the library. */

/* Font part bytes. Result 0 = no font. */
typedef int (*FontLoaderFn)(HostAllocateFn allocate, HostFreeFn release, void* resource_handle,
                            const char* uri, uint32_t param1, uint32_t param2,
                            uint8_t** bytes, uint32_t* length);
/* ICC profile bytes. The result is not examined: no bytes means no profile. */
typedef int (*ColorProfileLoaderFn)(HostAllocateFn allocate, HostFreeFn release,
                                    void* resource_handle, const char* uri, uint32_t param1,
                                    uint32_t param2, uint8_t** bytes, uint32_t* length);
/* Decoded image: one block with a 512-byte header followed by the pixels.
 * The result is not examined: a null image means no image. */
typedef int (*ImageLoaderFn)(HostAllocateFn allocate, HostFreeFn release, void* resource_handle,
                             const char* uri, uint32_t param1, uint32_t param2, void** image);

XPS2SPDL_API ConversionContext* XPS2SPDLOpen(const HostCallbacks* callbacks);
XPS2SPDL_API int XPS2SPDLClose(ConversionContext* context);
XPS2SPDL_API int XpsSetConvResAPI(ConversionContext* context, void* resource_handle,
                                  FontLoaderFn font_loader, ColorProfileLoaderFn profile_loader,
                                  ImageLoaderFn image_loader, uint32_t param1, uint32_t param2);
/* Device values 1-18, lengths in 1/1000 mm: 2 page width, 3 page height,
 * 4/5 printable left/top, 6/7 printable width/height, 8/9 x/y dpi,
 * 10 orientation (0-5), 11 placement mode, 12 placement alignment,
 * 13 placement percentage, 14/15 placement width/height, 17 colour mode
 * (1 = gray output), 18 printed last in the header line; 1 and 16 are kept
 * unread. Header flag 1 writes the M line before the R line. */
XPS2SPDL_API int XpsSetPageDevice(ConversionContext* context, uint8_t header_flag, uint32_t v1,
                                  uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6,
                                  uint32_t v7, uint32_t v8, uint32_t v9, uint32_t v10,
                                  uint32_t v11, uint32_t v12, uint32_t v13, uint32_t v14,
                                  uint32_t v15, uint32_t v16, uint32_t v17, uint32_t v18);
XPS2SPDL_API int XPSStartElem(const char* name, ConversionContext* context);
XPS2SPDL_API int XPSReadAtt(const char* name, const char* value, ConversionContext* context);
XPS2SPDL_API int XPSEndElem(const char* name, ConversionContext* context);
XPS2SPDL_API int XPSEndCurElem(ConversionContext* context);

#ifdef __cplusplus
}
#endif

#endif /* XPS2SPDL_H */
