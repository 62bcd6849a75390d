// JPEG XR decoding through jxrlib: every source pixel format is converted by
// the codec's format converter to 8-bit gray, RGB, RGBA, CMYK or CMYK+alpha.
#include <cstring>
#include <string>
#include <vector>

#include "images.h"

// jxrlib's headers define min and max as macros; they come after every C++ header.
#include <JXRGlue.h>
#undef min
#undef max

namespace xpshost {
namespace {

struct JxrTarget {
  const PKPixelFormatGUID* guid;
  uint8_t pixel_format;
  uint32_t bytes_per_pixel;
};

JxrTarget ChooseTarget(const PKPixelInfo& info) {
  bool alpha = (info.grBit & PK_pixfmtHasAlpha) != 0;
  if (info.cfColorFormat == Y_ONLY && !alpha) return {&GUID_PKPixelFormat8bppGray, kPixelGray, 1};
  if (info.cfColorFormat == CMYK)
    return alpha ? JxrTarget{&GUID_PKPixelFormat40bppCMYKAlpha, kPixelCmykAlpha, 5}
                 : JxrTarget{&GUID_PKPixelFormat32bppCMYK, kPixelCmyk, 4};
  if (alpha) return {&GUID_PKPixelFormat32bppRGBA, kPixelRgbAlpha, 4};
  return {&GUID_PKPixelFormat24bppRGB, kPixelRgb, 3};
}

}  // namespace

void* DecodeJpegXr(const uint8_t* bytes, size_t size, ImageBlockBuilder* out, std::string* error) {
  WMPStream* stream = nullptr;
  PKImageDecode* decoder = nullptr;
  PKFormatConverter* converter = nullptr;
  void* result = nullptr;
  // jxrlib reads the stream and never writes it.
  if (CreateWS_Memory(&stream, const_cast<uint8_t*>(bytes), size) < 0 || !stream) {
    *error = "JPEG XR: cannot create a stream";
    return nullptr;
  }
  do {
    if (PKImageDecode_Create_WMP(&decoder) < 0 || !decoder) {
      *error = "JPEG XR: cannot create a decoder";
      break;
    }
    if (decoder->Initialize(decoder, stream) < 0) {
      *error = "JPEG XR: not a decodable image";
      break;
    }
    decoder->fStreamOwner = !0;
    stream = nullptr;  // released with the decoder
    PKPixelInfo info;
    std::memset(&info, 0, sizeof info);
    PKPixelFormatGUID source_format;
    decoder->GetPixelFormat(decoder, &source_format);
    info.pGUIDPixFmt = &source_format;
    if (PixelFormatLookup(&info, LOOKUP_FORWARD) < 0) {
      *error = "JPEG XR: unknown pixel format";
      break;
    }
    I32 width = 0, height = 0;
    decoder->GetSize(decoder, &width, &height);
    if (width <= 0 || height <= 0 || uint32_t(width) > kMaxImageSide ||
        uint32_t(height) > kMaxImageSide) {
      *error = "JPEG XR: image size " + std::to_string(width) + "x" + std::to_string(height) +
               " outside 1..65535";
      break;
    }
    Float rx = 0, ry = 0;
    decoder->GetResolution(decoder, &rx, &ry);
    std::vector<uint8_t> profile;
    U32 profile_length = 0;
    if (decoder->GetColorContext(decoder, nullptr, &profile_length) >= 0 && profile_length > 0 &&
        profile_length < (16u << 20)) {
      profile.resize(profile_length);
      if (decoder->GetColorContext(decoder, profile.data(), &profile_length) < 0) profile.clear();
    }
    JxrTarget target = ChooseTarget(info);
    if (PKCodecFactory_CreateFormatConverter(&converter) < 0 || !converter) {
      *error = "JPEG XR: cannot create a format converter";
      break;
    }
    char extension[] = ".tif";  // selects RGB (not BGR) channel order
    if (converter->Initialize(converter, decoder, extension, *target.guid) < 0) {
      *error = "JPEG XR: no conversion from this pixel format";
      break;
    }
    // The converter decodes in the source format and converts in place, so
    // the work buffer holds a row of whichever is wider.
    uint64_t source_row = (uint64_t(info.cbitUnit) * uint32_t(width) + 7) / 8;
    uint64_t target_row = uint64_t(target.bytes_per_pixel) * uint32_t(width);
    uint64_t stride = ((source_row > target_row ? source_row : target_row) + 15) & ~uint64_t(15);
    if (stride * uint32_t(height) > kMaxImageBlockBytes || stride > 0xFFFFFFFFu) {
      *error = "JPEG XR: image too large";
      break;
    }
    std::vector<uint8_t> work(size_t(stride * uint32_t(height)));
    PKRect rect = {0, 0, width, height};
    if (converter->Copy(converter, &rect, work.data(), U32(stride)) < 0) {
      *error = "JPEG XR: cannot decode the pixels";
      break;
    }
    if (!out->Begin(uint32_t(width), uint32_t(height), target.pixel_format, rx, ry,
                    profile.empty() ? nullptr : profile.data(), uint32_t(profile.size()), error))
      break;
    for (I32 y = 0; y < height; ++y)
      std::memcpy(out->Row(uint32_t(y)), work.data() + size_t(y) * stride, out->row_bytes());
    result = out->Finish();
  } while (false);
  if (converter) converter->Release(&converter);
  if (decoder) decoder->Release(&decoder);
  if (stream) CloseWS_Memory(&stream);
  return result;
}

}  // namespace xpshost
