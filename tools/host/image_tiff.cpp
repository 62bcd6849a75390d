// TIFF decoding: 8- and 16-bit gray, RGB and CMYK (with an alpha extra sample,
// contiguous or planar) are read sample for sample; every other kind goes
// through libtiff's RGBA reader.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "images.h"

namespace xpshost {
namespace {

// The file in memory as libtiff's client handle. The bytes are borrowed, and at may lie beyond
// size after a seek.
struct TiffMemory {
  const uint8_t* bytes;
  size_t size;
  toff_t at;
};

tmsize_t TiffRead(thandle_t h, void* out, tmsize_t n) {
  auto* m = static_cast<TiffMemory*>(h);
  // Testing the position first keeps the subtraction below from wrapping. At the end of the data
  // the count is cut short: with 10 bytes left, a request for 16 returns 10, and the next returns
  // 0.
  if (n < 0 || m->at >= m->size) return 0;
  size_t left = m->size - size_t(m->at);
  size_t take = size_t(n) < left ? size_t(n) : left;
  std::memcpy(out, m->bytes + m->at, take);
  m->at += take;
  return tmsize_t(take);
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  uint64_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
  uint64_t to = base + offset;  // offsets are unsigned; a wrap lands far past the end
  m->at = to;
  return to;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffMemory*>(h)->size; }
// Returning 0 reports that no mapping exists, so libtiff fetches its data through TiffRead and
// TiffSeek.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

thread_local std::string g_tiff_message;

int TiffErrorHandler(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  // The first message is kept, since later ones often only follow from it. DecodeTiff clears it
  // for each image.
  if (g_tiff_message.empty()) g_tiff_message = std::string(module ? module : "") + ": " + text;
  return 1;
}
int TiffWarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Straight alpha from associated (premultiplied) samples.
void Unpremultiply(uint8_t* px, uint32_t colour_channels) {
  uint8_t a = px[colour_channels];
  // Zero alpha has no colour to recover and would divide by zero; at 255 both forms are equal.
  if (a == 0 || a == 255) return;
  for (uint32_t c = 0; c < colour_channels; ++c) {
    // Half of alpha is added to round to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    // A sample greater than its alpha would pass 255, hence the clamp below.
    uint32_t v = (uint32_t(px[c]) * 255 + a / 2) / a;
    px[c] = uint8_t(v > 255 ? 255 : v);
  }
}

// Returns 0 when the tag is missing or the unit is not a physical length; SplitDpi later turns
// that into 96 dpi. 100 pixels per centimetre become 254 dpi.
double ResolutionDpi(TIFF* tif, ttag_t tag) {
  float r = 0;
  uint16_t unit = RESUNIT_INCH;
  if (!TIFFGetField(tif, tag, &r)) return 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit == RESUNIT_CENTIMETER) return r * 2.54;
  if (unit == RESUNIT_INCH) return r;
  return 0;
}

// Copies the samples into rows that Begin has already laid out for colour + alpha samples per
// pixel; keep must match that count. Extra samples after the alpha are dropped.
bool ReadDirect(TIFF* tif, uint32_t width, uint32_t height, uint16_t spp, uint16_t bps,
                uint16_t planar, uint32_t colour, bool alpha, bool associated, bool min_is_white,
                ImageBlockBuilder* out) {
  tmsize_t line = TIFFScanlineSize(tif);
  uint32_t bytes_per_sample = bps / 8;
  uint32_t samples_in_line = planar == PLANARCONFIG_CONTIG ? spp : 1;
  // The loops below index the buffer without further checks, so a line must hold all its samples:
  // 100 pixels of 16-bit RGBA need 800 bytes when contiguous, 200 per plane when planar.
  if (line <= 0 || uint64_t(line) < uint64_t(width) * samples_in_line * bytes_per_sample)
    return false;
  std::vector<uint8_t> buffer(static_cast<size_t>(line));
  uint32_t keep = colour + (alpha ? 1 : 0);
  // Plane after plane, each from its first row: a compressed strip cannot be
  // read out of order.
  uint16_t passes = planar == PLANARCONFIG_CONTIG ? 1 : uint16_t(keep);
  for (uint16_t s = 0; s < passes; ++s) {
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = out->Row(y);
      if (TIFFReadScanline(tif, buffer.data(), y, s) < 0) return false;
      for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t c = 0; c < keep; ++c) {
          if (planar != PLANARCONFIG_CONTIG && c != s) continue;
          // In contiguous data with 5 samples per pixel, sample 3 of pixel 2 has index 2 * 5 + 3 =
          // 13; in a plane it is simply 2.
          size_t index = planar == PLANARCONFIG_CONTIG ? size_t(x) * spp + c : x;
          const uint8_t* p = buffer.data() + index * bytes_per_sample;
          // 16-bit samples keep their high byte (samples are in host order).
          uint8_t v = *p;
          if (bytes_per_sample == 2) {
            uint16_t wide;
            std::memcpy(&wide, p, 2);
            v = uint8_t(wide >> 8);
          }
          // Alpha keeps its sense; only the gray value is turned round.
          if (min_is_white && c < colour) v = uint8_t(255 - v);
          row[size_t(x) * keep + c] = v;
        }
      }
    }
  }
  // This waits for all passes, because in planar data the alpha plane is read last.
  if (alpha && associated)
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) Unpremultiply(out->Row(y) + size_t(x) * keep, colour);
  return true;
}

}  // namespace

void* DecodeTiff(const uint8_t* bytes, size_t size, ImageBlockBuilder* out, std::string* error) {
  // Runs once per process and turns off the global handlers; messages then reach only the handlers
  // set in the open options.
  static const bool installed = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)installed;
  g_tiff_message.clear();
  TiffMemory memory{bytes, size, 0};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffErrorHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarningHandler, nullptr);
  // The m in the mode turns off memory mapping. The handle uses memory until TIFFClose, so both
  // live in this function.
  TIFF* tif = TIFFClientOpenExt("image", "rm", &memory, TiffRead, TiffWrite, TiffSeek, TiffClose,
                                TiffSize, TiffMap, TiffUnmap, options);
  TIFFOpenOptionsFree(options);
  if (!tif) {
    *error = "TIFF: cannot open: " + g_tiff_message;
    return nullptr;
  }
  uint32_t width = 0, height = 0;
  uint16_t spp = 1, bps = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = 1, inkset = 1;
  // A missing size leaves 0, which both Begin and the check before the RGBA reader reject.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  // Without this tag colour stays 0 and the RGBA reader decides.
  bool have_photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  bool alpha = extra_count > 0 && extra &&
               (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
  bool associated = alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  double dpi_x = ResolutionDpi(tif, TIFFTAG_XRESOLUTION);
  double dpi_y = ResolutionDpi(tif, TIFFTAG_YRESOLUTION);
  uint32_t profile_length = 0;
  const uint8_t* profile = nullptr;
  void* profile_data = nullptr;
  // The profile memory belongs to the handle; Begin copies it into the block before TIFFClose.
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profile_length, &profile_data))
    profile = static_cast<const uint8_t*>(profile_data);
  else
    profile_length = 0;

  uint32_t colour = 0;
  uint8_t pixel_format = 0;
  if (have_photometric && (photometric == PHOTOMETRIC_MINISBLACK ||
                           photometric == PHOTOMETRIC_MINISWHITE)) {
    colour = 1;
    pixel_format = alpha ? kPixelGrayAlpha : kPixelGray;
  } else if (have_photometric && photometric == PHOTOMETRIC_RGB) {
    colour = 3;
    pixel_format = alpha ? kPixelRgbAlpha : kPixelRgb;
  } else if (have_photometric && photometric == PHOTOMETRIC_SEPARATED && inkset == INKSET_CMYK) {
    colour = 4;
    pixel_format = alpha ? kPixelCmykAlpha : kPixelCmyk;
  }
  // The sample count must add up, such as 3 + 1 = 4 for RGB with alpha, or the sample offsets
  // would be wrong. Tiled files are left out because scanline reads work on strips only.
  bool direct = colour != 0 && (bps == 8 || bps == 16) && format == SAMPLEFORMAT_UINT &&
                spp == colour + extra_count && !TIFFIsTiled(tif);
  void* result = nullptr;
  if (direct) {
    if (out->Begin(width, height, pixel_format, dpi_x, dpi_y, profile, profile_length, error)) {
      if (ReadDirect(tif, width, height, spp, bps, planar, colour, alpha, associated,
                     photometric == PHOTOMETRIC_MINISWHITE, out))
        result = out->Finish();
      else
        *error = "TIFF: cannot read the pixels: " + g_tiff_message;
    }
  } else {
    // Palette, YCbCr, bilevel, Lab, tiles, other depths: libtiff's RGBA reader.
    // A CMYK profile no longer fits RGB pixels, so Begin drops it.
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tif, why)) {
      *error = std::string("TIFF: unsupported image: ") + why;
    } else if (uint64_t(width) * height * 4 > kMaxImageBlockBytes || width > kMaxImageSide ||
               height > kMaxImageSide || width == 0 || height == 0) {
      *error = "TIFF: image " + std::to_string(width) + "x" + std::to_string(height) +
               " too large";
    } else {
      // The raster is allocated before Begin runs, so the size limits are tested above as well.
      std::vector<uint32_t> raster(size_t(width) * height);
      // Top-left orientation makes raster row 0 the top row; libtiff's default is bottom-up.
      if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        *error = "TIFF: cannot read the pixels: " + g_tiff_message;
      } else if (out->Begin(width, height, alpha ? kPixelRgbAlpha : kPixelRgb, dpi_x, dpi_y,
                            profile, profile_length, error)) {
        for (uint32_t y = 0; y < height; ++y) {
          uint8_t* row = out->Row(y);
          for (uint32_t x = 0; x < width; ++x) {
            uint32_t p = raster[size_t(y) * width + x];
            uint8_t px[4] = {uint8_t(TIFFGetR(p)), uint8_t(TIFFGetG(p)), uint8_t(TIFFGetB(p)),
                             uint8_t(TIFFGetA(p))};
            if (alpha) {
              Unpremultiply(px, 3);  // the RGBA reader hands out premultiplied samples
              std::memcpy(row + size_t(x) * 4, px, 4);
            } else {
              std::memcpy(row + size_t(x) * 3, px, 3);
            }
          }
        }
        result = out->Finish();
      }
    }
  }
  TIFFClose(tif);
  return result;
}

}  // namespace xpshost
