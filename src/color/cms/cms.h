// The colour-matching layer: ICC profile to profile conversion of single
// 16-bit pixels, on Little CMS 2. Reached only from color/.
//
// A session converts from a source profile (3, 4 or 6 device channels) to the
// printer's output profile (RGB, or gray replicated to R = G = B) and always
// leaves three 16-bit values R, G, B at the start of the caller's buffer.
// Results: 0 or more for success, negative for failure. Little CMS reports
// nothing on stdout or stderr; its own heap holds its objects, the session
// record comes from the allocate callback handed to OpenCMS.
#pragma once

#include <cstdint>

#include "xps2spdl.h"

struct CmsSession;

// Negative results.
enum : int32_t {
  CMS_ERROR_ARGUMENT = -1,       // null pointer, unsupported channel count
  CMS_ERROR_PROFILE = -2,        // a profile Little CMS cannot read
  CMS_ERROR_CHANNELS = -3,       // source profile space does not have that many channels
  CMS_ERROR_OUTPUT_SPACE = -4,   // output profile is neither RGB nor gray
  CMS_ERROR_TRANSFORM = -5,      // no transform between the two profiles
  CMS_ERROR_MEMORY = -6,
};

// output_channels must be 3 (R, G, B); `reserved` and `flags` are accepted as
// the callers pass them (4 and 0x121) and change nothing.
int32_t OpenCMS(const uint8_t* source_profile, uint32_t source_size,
                const uint8_t* output_profile, uint32_t output_size, uint32_t input_channels,
                uint32_t output_channels, uint32_t reserved, HostAllocateFn allocate,
                HostFreeFn release, HostReallocateFn reallocate, uint32_t flags,
                CmsSession** handle);
// Converts the first `input_channels` values of `buffer` (which has room for
// at least three) and writes R16, G16, B16 at its start.
int32_t MatchCMS(uint16_t* buffer, uint32_t input_channels, CmsSession* handle);
// Ends a session; a null handle is accepted and does nothing.
int32_t CloseCMS(CmsSession* handle);
// Reads the ICC header: *flag = 1 when the profile's data colour space is the
// one of `code` (1 gray, 3 RGB, 4 CMYK) and its class can be a source (input,
// display, output or colour space); else 0. 0, or negative for bad arguments.
int32_t nvcol_check_colorspace(const uint8_t* profile, uint32_t size, uint32_t code,
                               uint8_t* flag);

// The layer keeps, per thread, up to four transforms keyed by both profiles'
// bytes and the channel count. Disabling also drops the unused ones.
void CmsSetTransformCache(int enabled);
int CmsTransformCacheEnabled();
