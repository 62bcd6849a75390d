// Colour matching for a converter: the source profile from the host's
// ColorProfileLoader (unless the creator handed one in), the printer's output
// profile read whole from the Windows colour folder, and the session of the
// colour-matching layer.
#include <cstdio>
#include <cstdlib>

#include "color/cms/cms.h"
#include "color/color.h"

namespace {

void FreeProfiles(ColorConverter* cv, ConversionContext* ctx) {
  // A profile handed in by the converter's creator stays its owner's.
  if (cv->SourceProfileOwned) {
    HostFreeBlock(cv->SourceProfile, ctx);
    cv->SourceProfile = nullptr;
    cv->SourceProfileSize = 0;
    cv->SourceProfileOwned = 0;
  }
  HostFreeBlock(cv->OutputProfile, ctx);
  cv->OutputProfile = nullptr;
  cv->OutputProfileSize = 0;
}

// Reads $WINDIR/system32/spool/drivers/color/NEVILA63.icc whole into a host
// block. 0 without WINDIR, for a path that does not fit, a file that does
// not open, is empty or too large, or that cannot be read whole.
int ReadOutputProfile(ColorConverter* cv, ConversionContext* ctx) {
  const char* folder = std::getenv("WINDIR");
  if (!folder) return 0;
  char path[kMaxProfilePathChars];
  int n = std::snprintf(path, sizeof path, "%s%s%s", folder, kOutputProfileFolder,
                        kOutputProfileName);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return 0;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return 0;
  int ok = 0;
  uint8_t* bytes = nullptr;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size > 0 && static_cast<uint64_t>(size) <= kMaxBlockBytes &&
      std::fseek(file, 0, SEEK_SET) == 0) {
    bytes = static_cast<uint8_t*>(HostAllocateChecked(static_cast<uint64_t>(size), ctx));
    if (bytes && std::fread(bytes, 1, static_cast<size_t>(size), file) ==
                     static_cast<size_t>(size)) {
      ok = 1;
    }
  }
  std::fclose(file);
  if (!ok) {
    HostFreeBlock(bytes, ctx);
    return 0;
  }
  cv->OutputProfile = bytes;
  cv->OutputProfileSize = static_cast<uint32_t>(size);
  return 1;
}

}  // namespace

int OpenColorMatching(ColorConverter* cv, ConversionContext* ctx) {
  if (!cv->SourceProfile) {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    // A missing loader counts as one that delivers nothing.
    if (ctx->ColorProfileLoader) {
      ctx->ColorProfileLoader(ctx->HostAllocate, ctx->HostFree, ctx->ResourceHandle,
                              cv->ProfileUri ? cv->ProfileUri : "", ctx->ResourceParam1,
                              ctx->ResourceParam2, &bytes, &size);
    }
    if (!bytes) return 0;
    cv->SourceProfile = bytes;
    cv->SourceProfileSize = size;
    cv->SourceProfileOwned = 1;
  }
  // A failure before the session leaves the close slot set: destroying the
  // converter then frees what was loaded so far.
  if (!ReadOutputProfile(cv, ctx)) return 0;
  int32_t r = OpenCMS(cv->SourceProfile, cv->SourceProfileSize, cv->OutputProfile,
                      cv->OutputProfileSize, cv->InputChannelCount, 3, 4, ctx->HostAllocate,
                      ctx->HostFree, ctx->HostReallocate, 0x121, &cv->Handle);
  if (r >= 0) return 1;
  cv->Handle = nullptr;
  FreeProfiles(cv, ctx);
  cv->Close = nullptr;
  return 0;
}

int CloseColorMatching(ColorConverter* cv, ConversionContext* ctx) {
  int32_t r = CloseCMS(cv->Handle);
  cv->Handle = nullptr;
  FreeProfiles(cv, ctx);
  cv->Close = nullptr;
  return r >= 0;
}

int CheckProfileColorSpace(const uint8_t* profile, uint32_t size, uint32_t code) {
  uint8_t flag = 0;
  if (nvcol_check_colorspace(profile, size, code, &flag) < 0) return 0;
  return flag == 1;
}
