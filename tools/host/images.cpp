// The image block, format sniffing, and the PNG and JPEG decoders.
#include "images.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace xpshost {

namespace {

// Low byte first, while PutU32BE writes the high byte first: the header mixes both orders. 0x1234
// becomes 34 12. Higher bits are lost, so values must fit in 16 bits.
void PutU16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutU32BE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
uint32_t GetU16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t GetU32BE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Integer part and 1/65536 fraction; a missing or absurd resolution is 96 dpi,
// the XPS default for images without one.
void SplitDpi(double dpi, uint32_t* whole, uint32_t* fraction) {
  // The negated tests also catch NaN, which fails every comparison. A decoder that found no
  // resolution passes 0 and ends here.
  if (!(dpi >= 1.0) || !(dpi < 65536.0)) dpi = 96.0;
  double w = std::floor(dpi);
  *whole = uint32_t(w);
  // 72.5 dpi gives 72 and 0.5 * 65536 = 32768, which ReadImageBlockHeader adds up again.
  double f = (dpi - w) * 65536.0;
  *fraction = f >= 65535.0 ? 65535u : uint32_t(f);
}

}  // namespace

uint32_t SamplesPerPixel(uint8_t pixel_format) {
  switch (pixel_format) {
    case kPixelGray: return 1;
    case kPixelRgb: return 3;
    case kPixelCmyk: return 4;
    case kPixelGrayAlpha: return 2;
    case kPixelRgbAlpha: return 4;
    case kPixelCmykAlpha: return 5;
    default: return 0;
  }
}

bool ProfileMatchesPixels(const uint8_t* profile, size_t length, uint8_t pixel_format) {
  if (!profile || length < 132) return false;  // 128-byte header and a tag count
  // An ICC header names its data colour space in bytes 16 to 19, padded with a space for RGB.
  const char* space = reinterpret_cast<const char*>(profile + 16);
  switch (pixel_format) {
    case kPixelGray:
    case kPixelGrayAlpha: return std::memcmp(space, "GRAY", 4) == 0;
    case kPixelRgb:
    case kPixelRgbAlpha: return std::memcmp(space, "RGB ", 4) == 0;
    case kPixelCmyk:
    case kPixelCmykAlpha: return std::memcmp(space, "CMYK", 4) == 0;
    default: return false;
  }
}

// Checks the size, takes the block and writes its header; the decoder then fills the rows. A
// profile that does not fit the pixels is dropped without an error.
bool ImageBlockBuilder::Begin(uint32_t width, uint32_t height, uint8_t pixel_format, double dpi_x,
                              double dpi_y, const uint8_t* profile, uint32_t profile_length,
                              std::string* error) {
  Abort();
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
    *error = "image size " + std::to_string(width) + "x" + std::to_string(height) +
             " outside 1..65535";
    return false;
  }
  uint32_t spp = SamplesPerPixel(pixel_format);
  // 64-bit arithmetic is needed: 65535 x 65535 pixels of 5 samples are 21474181125 bytes, more
  // than 32 bits hold.
  uint64_t pixels = uint64_t(width) * height * spp;
  // The profile starts at the next multiple of 4: if header and pixels end at 1001, it starts at
  // 1004 and the three bytes between are zeroed below.
  uint64_t profile_at = (kImageHeaderBytes + pixels + 3) & ~uint64_t(3);
  if (!ProfileMatchesPixels(profile, profile_length, pixel_format)) profile_length = 0;
  uint64_t total = profile_length ? profile_at + profile_length : kImageHeaderBytes + pixels;
  if (total > kMaxImageBlockBytes) {
    *error = "image " + std::to_string(width) + "x" + std::to_string(height) + " too large (" +
             std::to_string(total) + " bytes)";
    return false;
  }
  // The size test has to come first, because the cast would cut a larger total short.
  block_ = static_cast<uint8_t*>(allocate_(uint32_t(total)));
  if (!block_) {
    *error = "out of memory for a " + std::to_string(total) + "-byte image";
    return false;
  }
  row_bytes_ = size_t(width) * spp;
  // Header bytes not written below stay 0; in particular the profile indicator at 23 is 0 when
  // there is no profile.
  std::memset(block_, 0, kImageHeaderBytes);
  // These offsets and byte orders must stay in step with ReadImageBlockHeader.
  PutU16(block_ + 8, width);
  PutU16(block_ + 10, height);
  uint32_t xw, xf, yw, yf;
  SplitDpi(dpi_x, &xw, &xf);
  SplitDpi(dpi_y, &yw, &yf);
  PutU16(block_ + 12, xw);
  PutU16(block_ + 14, yw);
  PutU16(block_ + 32, xf);
  PutU16(block_ + 34, yf);
  block_[17] = pixel_format;
  block_[20] = 1;
  if (profile_length) {
    block_[23] = 2;
    PutU32BE(block_ + 24, uint32_t(profile_at));
    PutU32BE(block_ + 28, profile_length);
    std::memset(block_ + kImageHeaderBytes + pixels, 0,
                size_t(profile_at - kImageHeaderBytes - pixels));
    // The profile is copied, so a decoder may free its own once Begin has returned.
    std::memcpy(block_ + profile_at, profile, profile_length);
  }
  return true;
}

// Undoes the writes of Begin. It reads bytes 8 to 35 without any check, so the block must hold a
// complete header.
ImageBlockInfo ReadImageBlockHeader(const void* block) {
  const auto* h = static_cast<const uint8_t*>(block);
  ImageBlockInfo info;
  info.width = GetU16(h + 8);
  info.height = GetU16(h + 10);
  info.dpi_x = GetU16(h + 12) + GetU16(h + 32) / 65536.0;
  info.dpi_y = GetU16(h + 14) + GetU16(h + 34) / 65536.0;
  info.pixel_format = h[17];
  info.drawable = h[20];
  info.profile_indicator = h[23];
  info.profile_offset = GetU32BE(h + 24);
  info.profile_length = GetU32BE(h + 28);
  return info;
}

size_t ImageBlockBytes(const void* block) {
  ImageBlockInfo info = ReadImageBlockHeader(block);
  size_t end = kImageHeaderBytes +
               size_t(info.width) * info.height * SamplesPerPixel(info.pixel_format);
  // The profile comes last, so its end is the end of the block, including the padding before it.
  if (info.profile_indicator == 2) end = size_t(info.profile_offset) + info.profile_length;
  return end;
}

// Each test checks the length before it touches a byte, so short or empty input ends as unknown.
ImageFormat SniffImageFormat(const uint8_t* b, size_t n) {
  if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::kPng;
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::kJpeg;
  if (n >= 4 && b[0] == 'I' && b[1] == 'I' && b[2] == 0xBC) return ImageFormat::kJpegXr;
  // II marks little-endian and MM big-endian files; 42 is classic TIFF and 43 BigTIFF, so the
  // bytes 49 49 2A 00 match the first form.
  if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                 (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43))))
    return ImageFormat::kTiff;
  return ImageFormat::kUnknown;
}

const char* ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng: return "PNG";
    case ImageFormat::kJpeg: return "JPEG";
    case ImageFormat::kTiff: return "TIFF";
    case ImageFormat::kJpegXr: return "JPEG XR";
    default: return "unknown";
  }
}

void* DecodeImageBlock(const uint8_t* bytes, size_t size, HostAllocateFn allocate,
                       HostFreeFn release, std::string* error, const DecodeLimits& limits) {
  ImageBlockBuilder out(allocate, release);
  switch (SniffImageFormat(bytes, size)) {
    case ImageFormat::kPng: return DecodePng(bytes, size, &out, error);
    case ImageFormat::kJpeg: return DecodeJpeg(bytes, size, &out, error);
    case ImageFormat::kTiff: return DecodeTiff(bytes, size, &out, error);
    case ImageFormat::kJpegXr:
      // Tested before the call, so a disabled codec starts no child process.
      if (!limits.allow_jpeg_xr) {
        *error = "JPEG XR decoding is disabled";
        return nullptr;
      }
      return DecodeJpegXr(bytes, size, &out, error);
    default:
      *error = "not a PNG, JPEG, TIFF or JPEG XR image";
      return nullptr;
  }
}

// ---- PNG ----

namespace {

// The input is borrowed. The position never passes size, because PngRead moves it only after its
// length check.
struct PngJob {
  const uint8_t* bytes;
  size_t size;
  size_t at;
  std::string message;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  // png_error does not return: it calls PngError, which jumps, so the copy below is reached only
  // with enough bytes left.
  if (job->size - job->at < n) png_error(png, "truncated PNG data");
  std::memcpy(out, job->bytes + job->at, n);
  job->at += n;
}

void PngError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  // libpng requires that an error handler does not return, so the text is saved first and then
  // control jumps to the setjmp in PngDecodeInto.
  job->message = message;
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Everything that must survive a longjmp lives here, outside the frame that
// calls setjmp.
struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_bytep> rows;
};

bool PngDecodeInto(PngState* st, PngJob* job, ImageBlockBuilder* out, std::string* error) {
  // The first pass gets 0 from setjmp; an error in a later libpng call comes back here with 1 and
  // gives up the started block.
  if (setjmp(png_jmpbuf(st->png))) {
    out->Abort();
    if (error->empty()) *error = "PNG: " + job->message;
    return false;
  }
  png_set_read_fn(st->png, job, PngRead);
  png_set_user_limits(st->png, kMaxImageSide, kMaxImageSide);
  png_set_chunk_malloc_max(st->png, 64u << 20);  // ancillary chunks (ICC) stay small
  // Text chunks are not needed; compressed ones would inflate to far more than
  // the file holds, one after another.
  static const png_byte kTextChunks[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0,
                                         'i', 'T', 'X', 't', 0};
  png_set_keep_unknown_chunks(st->png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
  png_read_info(st->png, st->info);
  png_uint_32 width = png_get_image_width(st->png, st->info);
  png_uint_32 height = png_get_image_height(st->png, st->info);
  int color_type = png_get_color_type(st->png, st->info);
  int bit_depth = png_get_bit_depth(st->png, st->info);
  // The transformations bring every accepted image to 8-bit samples in one to four channels: a
  // 4-bit palette image with tRNS ends as RGBA.
  if (bit_depth == 16) png_set_strip_16(st->png);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(st->png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(st->png);
  if (png_get_valid(st->png, st->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(st->png);
  png_set_interlace_handling(st->png);
  // This must follow the transformations and precede the channel query, which otherwise would
  // describe the file rather than the rows delivered.
  png_read_update_info(st->png, st->info);
  int channels = png_get_channels(st->png, st->info);
  uint8_t format;
  switch (channels) {
    case 1: format = kPixelGray; break;
    case 2: format = kPixelGrayAlpha; break;
    case 3: format = kPixelRgb; break;
    case 4: format = kPixelRgbAlpha; break;
    default: *error = "PNG: unexpected channel count"; return false;
  }
  double dpi_x = 0, dpi_y = 0;
  png_uint_32 rx, ry;
  int unit;
  if (png_get_pHYs(st->png, st->info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
    // pHYs counts pixels per metre and an inch is 0.0254 m: 11811 gives 299.9994 dpi, stored as
    // 299 and 65496 / 65536.
    dpi_x = rx * 0.0254;
    dpi_y = ry * 0.0254;
  }
  png_charp profile_name;
  int compression;
  png_bytep profile = nullptr;
  png_uint_32 profile_length = 0;
  if (!png_get_iCCP(st->png, st->info, &profile_name, &compression, &profile, &profile_length))
    profile = nullptr;
  if (!out->Begin(width, height, format, dpi_x, dpi_y, profile, profile ? profile_length : 0,
                  error))
    return false;
  st->rows.resize(height);
  // libpng writes straight into the block. It needs all row pointers at once, because an
  // interlaced image fills its rows over several passes.
  for (png_uint_32 y = 0; y < height; ++y) st->rows[y] = out->Row(y);
  png_read_image(st->png, st->rows.data());
  // Reads on to the end of the image; an error after the pixels still jumps and fails the whole
  // decode.
  png_read_end(st->png, nullptr);
  return true;
}

}  // namespace

void* DecodePng(const uint8_t* bytes, size_t size, ImageBlockBuilder* out, std::string* error) {
  PngJob job{bytes, size, 0, ""};
  PngState st;
  st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngError, PngWarning);
  if (!st.png) {
    *error = "PNG: out of memory";
    return nullptr;
  }
  st.info = png_create_info_struct(st.png);
  bool ok = st.info && PngDecodeInto(&st, &job, out, error);
  // Runs after success and failure alike. The ICC profile belongs to these structs, so it is gone
  // from here on and only the copy in the block remains.
  png_destroy_read_struct(&st.png, st.info ? &st.info : nullptr, nullptr);
  if (!ok) {
    if (error->empty()) *error = "PNG: cannot decode";
    return nullptr;
  }
  return out->Finish();
}

// ---- JPEG ----

namespace {

// base must stay the first member: libjpeg hands back a pointer to it, which JpegErrorExit casts
// to the whole struct.
struct JpegError {
  jpeg_error_mgr base;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which would end the process.
void JpegErrorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}

void JpegSilent(j_common_ptr, int) {}

struct JpegState {
  jpeg_decompress_struct cinfo;
  JpegError err;
  JOCTET* profile = nullptr;
  unsigned int profile_length = 0;
};

bool JpegDecodeInto(JpegState* st, const uint8_t* bytes, size_t size, ImageBlockBuilder* out,
                    std::string* error) {
  jpeg_decompress_struct* c = &st->cinfo;
  if (setjmp(st->err.jump)) {
    out->Abort();
    if (error->empty()) *error = std::string("JPEG: ") + st->err.message;
    return false;
  }
  jpeg_mem_src(c, bytes, static_cast<unsigned long>(size));
  // ICC profiles travel in APP2 markers, which are kept only if this is asked for before the
  // header is read.
  jpeg_save_markers(c, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(c, TRUE);
  uint8_t format;
  bool invert = false;
  // libjpeg converts YCCK to CMYK but not CMYK to RGB, so four-colour images stay CMYK.
  switch (c->jpeg_color_space) {
    case JCS_GRAYSCALE:
      c->out_color_space = JCS_GRAYSCALE;
      format = kPixelGray;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      c->out_color_space = JCS_CMYK;
      format = kPixelCmyk;
      // Adobe writers store CMYK inverted (255 = no ink) and mark it with APP14.
      invert = c->saw_Adobe_marker;
      break;
    default:
      c->out_color_space = JCS_RGB;
      format = kPixelRgb;
      break;
  }
  double dpi_x = 0, dpi_y = 0;
  if (c->saw_JFIF_marker && c->density_unit == 1) {
    dpi_x = c->X_density;
    dpi_y = c->Y_density;
  } else if (c->saw_JFIF_marker && c->density_unit == 2) {
    dpi_x = c->X_density * 2.54;
    dpi_y = c->Y_density * 2.54;
  }
  if (!jpeg_read_icc_profile(c, &st->profile, &st->profile_length)) st->profile = nullptr;
  // The block is taken (and its size checked) before the decoder starts: a
  // progressive image buffers all its coefficients inside jpeg_start_decompress.
  jpeg_calc_output_dimensions(c);
  // The rows must have the width that Begin computes from the format, or the scanlines would
  // overrun them.
  if (c->output_components != int(SamplesPerPixel(format))) {
    *error = "JPEG: unexpected component count";
    jpeg_abort_decompress(c);
    return false;
  }
  if (!out->Begin(c->output_width, c->output_height, format, dpi_x, dpi_y, st->profile,
                  st->profile ? st->profile_length : 0, error)) {
    jpeg_abort_decompress(c);
    return false;
  }
  jpeg_start_decompress(c);
  while (c->output_scanline < c->output_height) {
    uint8_t* row = out->Row(c->output_scanline);
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(c, rows, 1) != 1) break;
    if (invert)
      for (size_t i = 0; i < out->row_bytes(); ++i) row[i] = uint8_t(255 - row[i]);
  }
  jpeg_finish_decompress(c);
  return true;
}

}  // namespace

void* DecodeJpeg(const uint8_t* bytes, size_t size, ImageBlockBuilder* out, std::string* error) {
  // On the heap, so that what changes between setjmp and longjmp is not a local variable whose
  // value could be lost.
  auto st = std::make_unique<JpegState>();
  st->cinfo.err = jpeg_std_error(&st->err.base);
  st->err.base.error_exit = JpegErrorExit;
  st->err.base.emit_message = JpegSilent;  // corrupt-data warnings: decode what is there
  st->err.message[0] = 0;
  jpeg_create_decompress(&st->cinfo);
  bool ok = JpegDecodeInto(st.get(), bytes, size, out, error);
  jpeg_destroy_decompress(&st->cinfo);
  // jpeg_read_icc_profile allocates with malloc; free accepts the null left when there was no
  // profile.
  std::free(st->profile);
  if (!ok) return nullptr;
  return out->Finish();
}

}  // namespace xpshost
