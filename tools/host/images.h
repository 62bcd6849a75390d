// Image decoding into the library's image block: one block from the given
// allocate callback, a 512-byte header (little-endian) followed by the pixels,
// row after row, each pixel its channels interleaved, one byte a sample, rows
// not padded, alpha last:
//   8 u16 width, 10 u16 height, 12/14 u16 integer part of the x/y resolution,
//   17 u8 pixel format (0 gray, 1 RGB, 2 CMYK, 8 gray+alpha, 9 RGB+alpha,
//   10 CMYK+alpha), 20 u8 = 1 (drawable), 23 u8 = 2 when an ICC profile is
//   attached, 24/28 u32 big-endian offset (from the block start) and length of
//   that profile, 32/34 u16 fraction of the x/y resolution in 1/65536.
// CMYK samples are ink amounts (0 = no ink); Adobe-inverted JPEG CMYK is
// turned back. Alpha is straight (not premultiplied).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "xps2spdl.h"

namespace xpshost {

enum class ImageFormat { kUnknown, kPng, kJpeg, kTiff, kJpegXr };

ImageFormat SniffImageFormat(const uint8_t* bytes, size_t size);
const char* ImageFormatName(ImageFormat format);

constexpr uint32_t kImageHeaderBytes = 512;
// The header holds 16-bit sizes; the block size is bounded well inside the
// u32 that the allocate callback takes.
constexpr uint32_t kMaxImageSide = 65535;
constexpr uint64_t kMaxImageBlockBytes = 512ull << 20;

enum PixelFormatCode : uint8_t {
  kPixelGray = 0,
  kPixelRgb = 1,
  kPixelCmyk = 2,
  kPixelGrayAlpha = 8,
  kPixelRgbAlpha = 9,
  kPixelCmykAlpha = 10,
};

struct DecodeLimits {
  bool allow_jpeg_xr = true;  // the fuzz target leaves the JPEG XR codec out
};

// Decodes PNG, JPEG, TIFF or JPEG XR bytes into a new block from allocate;
// null with a message on failure (nothing stays allocated).
void* DecodeImageBlock(const uint8_t* bytes, size_t size, HostAllocateFn allocate,
                       HostFreeFn release, std::string* error,
                       const DecodeLimits& limits = DecodeLimits());

// Reading an image block back (tests and tools).
struct ImageBlockInfo {
  uint32_t width, height;
  double dpi_x, dpi_y;
  uint8_t pixel_format;
  uint8_t drawable;
  uint8_t profile_indicator;
  uint32_t profile_offset, profile_length;
};
ImageBlockInfo ReadImageBlockHeader(const void* block);
// The size of a block made by DecodeImageBlock, from its header.
size_t ImageBlockBytes(const void* block);
uint32_t SamplesPerPixel(uint8_t pixel_format);  // 0 for an unknown code

// The block builder shared by the decoders.
class ImageBlockBuilder {
 public:
  ImageBlockBuilder(HostAllocateFn allocate, HostFreeFn release)
      : allocate_(allocate), release_(release) {}
  ~ImageBlockBuilder() { Abort(); }
  // Allocates the block for width x height pixels of the format, with room for
  // the profile (null = none) after the pixels.
  bool Begin(uint32_t width, uint32_t height, uint8_t pixel_format, double dpi_x, double dpi_y,
             const uint8_t* profile, uint32_t profile_length, std::string* error);
  uint8_t* Row(uint32_t y) { return block_ + kImageHeaderBytes + size_t(y) * row_bytes_; }
  size_t row_bytes() const { return row_bytes_; }
  void* Finish() {
    void* b = block_;
    block_ = nullptr;
    return b;
  }
  void Abort() {
    if (block_) release_(block_);
    block_ = nullptr;
  }

 private:
  HostAllocateFn allocate_;
  HostFreeFn release_;
  uint8_t* block_ = nullptr;
  size_t row_bytes_ = 0;
};

// Decoders (images.cpp, image_tiff.cpp, image_jxr.cpp).
void* DecodePng(const uint8_t* bytes, size_t size, ImageBlockBuilder* out, std::string* error);
void* DecodeJpeg(const uint8_t* bytes, size_t size, ImageBlockBuilder* out, std::string* error);
void* DecodeTiff(const uint8_t* bytes, size_t size, ImageBlockBuilder* out, std::string* error);
void* DecodeJpegXr(const uint8_t* bytes, size_t size, ImageBlockBuilder* out, std::string* error);

// An ICC profile is attached only when its colour space matches the pixels.
bool ProfileMatchesPixels(const uint8_t* profile, size_t length, uint8_t pixel_format);

}  // namespace xpshost
