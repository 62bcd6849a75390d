// Colour matching on Little CMS 2: one transform per session (or a cached one
// shared by sessions of the same thread), single-pixel 16-bit conversions,
// gray output replicated to R = G = B, and the ICC header check for image
// profiles.
#include "color/cms/cms.h"

#include <lcms2.h>
#include <lcms2_plugin.h>  // _cmsMalloc, _cmsFree: the cache copies live on Little CMS's heap

#include <cstring>

namespace {

constexpr uint32_t kCacheEntries = 4;  // distinct (source, output) pairs a page typically uses

struct CacheEntry {
  uint8_t* Source;  // copies of the profile bytes (Little CMS heap)
  uint32_t SourceSize;
  uint8_t* Output;
  uint32_t OutputSize;
  uint32_t Channels;
  uint32_t GrayOutput;
  cmsHTRANSFORM Transform;  // null: the entry is empty
  uint32_t Users;           // open sessions borrowing the transform
  uint32_t Dropped;         // flushed while in use: freed by the last user
  uint64_t LastUse;
};

}  // namespace

struct CmsSession {
  cmsHTRANSFORM Transform;
  uint32_t InputChannels;
  uint32_t GrayOutput;  // the output profile is gray: replicate
  CacheEntry* Entry;    // the cached transform borrowed; null when the session owns its own
  HostFreeFn Release;
};

namespace {

void SilentLog(cmsContext, cmsUInt32Number, const char*) {}

void FreeEntry(cmsContext context, CacheEntry* e) {
  if (e->Transform) cmsDeleteTransform(e->Transform);
  _cmsFree(context, e->Source);
  _cmsFree(context, e->Output);
  std::memset(e, 0, sizeof *e);
}

// Per-thread state: the library creates no threads and takes no locks, so the
// cache is never shared between threads.
struct Layer {
  cmsContext Context = nullptr;
  CacheEntry Entries[kCacheEntries] = {};
  int CacheEnabled = 1;
  uint64_t Clock = 0;

  cmsContext Get() {
    if (!Context) {
      Context = cmsCreateContext(nullptr, nullptr);
      if (Context) cmsSetLogErrorHandlerTHR(Context, SilentLog);
    }
    return Context;
  }
  void Flush() {
    for (CacheEntry& e : Entries) {
      if (!e.Transform) continue;
      if (e.Users) {
        e.Dropped = 1;
      } else {
        FreeEntry(Context, &e);
      }
    }
  }
  ~Layer() {
    Flush();
    if (Context) cmsDeleteContext(Context);
  }
};

thread_local Layer g_layer;

bool SameBytes(const uint8_t* a, uint32_t a_size, const uint8_t* b, uint32_t b_size) {
  return a_size == b_size && std::memcmp(a, b, a_size) == 0;
}

CacheEntry* FindEntry(const uint8_t* src, uint32_t src_size, const uint8_t* out,
                      uint32_t out_size, uint32_t channels) {
  for (CacheEntry& e : g_layer.Entries) {
    if (e.Transform && !e.Dropped && e.Channels == channels &&
        SameBytes(e.Source, e.SourceSize, src, src_size) &&
        SameBytes(e.Output, e.OutputSize, out, out_size)) {
      return &e;
    }
  }
  return nullptr;
}

// An empty entry, or the least recently used idle one (emptied); null when
// every entry is in use.
CacheEntry* ClaimEntry() {
  CacheEntry* best = nullptr;
  for (CacheEntry& e : g_layer.Entries) {
    if (!e.Transform) return &e;
    if (e.Users == 0 && (!best || e.LastUse < best->LastUse)) best = &e;
  }
  if (best) FreeEntry(g_layer.Context, best);
  return best;
}

uint8_t* CopyBytes(cmsContext context, const uint8_t* bytes, uint32_t size) {
  auto* copy = static_cast<uint8_t*>(_cmsMalloc(context, size));
  if (copy) std::memcpy(copy, bytes, size);
  return copy;
}

// Builds the transform; 0 or a negative result.
int32_t BuildTransform(cmsContext context, const uint8_t* src, uint32_t src_size,
                       const uint8_t* out, uint32_t out_size, uint32_t channels,
                       cmsHTRANSFORM* transform, uint32_t* gray_output) {
  cmsHPROFILE source = cmsOpenProfileFromMemTHR(context, src, src_size);
  if (!source) return CMS_ERROR_PROFILE;
  cmsHPROFILE output = cmsOpenProfileFromMemTHR(context, out, out_size);
  if (!output) {
    cmsCloseProfile(source);
    return CMS_ERROR_PROFILE;
  }
  int32_t result = 0;
  cmsColorSpaceSignature out_space = cmsGetColorSpace(output);
  if (cmsChannelsOf(cmsGetColorSpace(source)) != channels) {
    result = CMS_ERROR_CHANNELS;
  } else if (out_space != cmsSigRgbData && out_space != cmsSigGrayData) {
    result = CMS_ERROR_OUTPUT_SPACE;
  } else {
    cmsUInt32Number in_format = cmsFormatterForColorspaceOfProfile(source, 2, FALSE);
    cmsUInt32Number out_format = out_space == cmsSigRgbData ? TYPE_RGB_16 : TYPE_GRAY_16;
    *transform = cmsCreateTransformTHR(context, source, in_format, output, out_format,
                                       INTENT_PERCEPTUAL, 0);
    *gray_output = out_space == cmsSigGrayData;
    if (!*transform) result = CMS_ERROR_TRANSFORM;
  }
  cmsCloseProfile(source);
  cmsCloseProfile(output);
  return result;
}

}  // namespace

int32_t OpenCMS(const uint8_t* source_profile, uint32_t source_size,
                const uint8_t* output_profile, uint32_t output_size, uint32_t input_channels,
                uint32_t output_channels, uint32_t, HostAllocateFn allocate, HostFreeFn release,
                HostReallocateFn, uint32_t, CmsSession** handle) {
  if (!handle) return CMS_ERROR_ARGUMENT;
  *handle = nullptr;
  if (!source_profile || !output_profile || !allocate || !release) return CMS_ERROR_ARGUMENT;
  if (input_channels != 3 && input_channels != 4 && input_channels != 6) return CMS_ERROR_ARGUMENT;
  if (output_channels != 3) return CMS_ERROR_ARGUMENT;
  cmsContext context = g_layer.Get();
  if (!context) return CMS_ERROR_MEMORY;

  auto* session = static_cast<CmsSession*>(allocate(sizeof(CmsSession)));
  if (!session) return CMS_ERROR_MEMORY;
  std::memset(session, 0, sizeof *session);
  session->InputChannels = input_channels;
  session->Release = release;

  CacheEntry* entry = nullptr;
  if (g_layer.CacheEnabled) {
    entry = FindEntry(source_profile, source_size, output_profile, output_size, input_channels);
  }
  if (entry) {
    session->Transform = entry->Transform;
    session->GrayOutput = entry->GrayOutput;
  } else {
    int32_t r = BuildTransform(context, source_profile, source_size, output_profile,
                               output_size, input_channels, &session->Transform,
                               &session->GrayOutput);
    if (r < 0) {
      release(session);
      return r;
    }
    entry = g_layer.CacheEnabled ? ClaimEntry() : nullptr;
    if (entry) {
      entry->Source = CopyBytes(context, source_profile, source_size);
      entry->Output = CopyBytes(context, output_profile, output_size);
      if (entry->Source && entry->Output) {
        entry->SourceSize = source_size;
        entry->OutputSize = output_size;
        entry->Channels = input_channels;
        entry->GrayOutput = session->GrayOutput;
        entry->Transform = session->Transform;
      } else {
        FreeEntry(context, entry);  // not cached: the session keeps its own transform
        entry = nullptr;
      }
    }
  }
  if (entry) {
    entry->Users++;
    entry->LastUse = ++g_layer.Clock;
  }
  session->Entry = entry;
  *handle = session;
  return 0;
}

int32_t MatchCMS(uint16_t* buffer, uint32_t input_channels, CmsSession* handle) {
  if (!buffer || !handle || !handle->Transform) return CMS_ERROR_ARGUMENT;
  if (input_channels != handle->InputChannels) return CMS_ERROR_CHANNELS;
  uint16_t in[8] = {};
  uint16_t out[3] = {};
  std::memcpy(in, buffer, input_channels * sizeof(uint16_t));
  cmsDoTransform(handle->Transform, in, out, 1);
  if (handle->GrayOutput) out[1] = out[2] = out[0];
  std::memcpy(buffer, out, sizeof out);
  return 0;
}

int32_t CloseCMS(CmsSession* handle) {
  if (!handle) return 0;
  if (CacheEntry* e = handle->Entry) {
    if (--e->Users == 0 && e->Dropped) FreeEntry(g_layer.Context, e);
  } else if (handle->Transform) {
    cmsDeleteTransform(handle->Transform);
  }
  handle->Release(handle);
  return 0;
}

int32_t nvcol_check_colorspace(const uint8_t* profile, uint32_t size, uint32_t code,
                               uint8_t* flag) {
  if (!flag) return CMS_ERROR_ARGUMENT;
  *flag = 0;
  constexpr uint32_t kHeaderBytes = 128;  // the fixed ICC profile header
  if (!profile || size < kHeaderBytes) return CMS_ERROR_ARGUMENT;
  auto tag = [profile](uint32_t at) {
    return static_cast<uint32_t>(profile[at]) << 24 | static_cast<uint32_t>(profile[at + 1]) << 16 |
           static_cast<uint32_t>(profile[at + 2]) << 8 | profile[at + 3];
  };
  if (tag(36) != cmsMagicNumber) return 0;  // 'acsp'
  uint32_t space = tag(16);
  uint32_t device_class = tag(12);
  uint32_t wanted = code == 1 ? cmsSigGrayData : code == 3 ? cmsSigRgbData
                  : code == 4 ? cmsSigCmykData : 0;
  bool source_class = device_class == cmsSigInputClass || device_class == cmsSigDisplayClass ||
                      device_class == cmsSigOutputClass || device_class == cmsSigColorSpaceClass;
  if (wanted && space == wanted && source_class) *flag = 1;
  return 0;
}

void CmsSetTransformCache(int enabled) {
  g_layer.CacheEnabled = enabled ? 1 : 0;
  if (!enabled) g_layer.Flush();
}

int CmsTransformCacheEnabled() { return g_layer.CacheEnabled; }
