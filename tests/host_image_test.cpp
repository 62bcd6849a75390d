// The host's image decoders: each format into the exact header fields of the
// library's image block, pixels in the block's layout, every block from the
// allocate callback, undecodable and oversized images refused cleanly.
#include <gtest/gtest.h>

#include <png.h>
#include <tiffio.h>
// jpeglib.h needs FILE and size_t first.
#include <cstdio>
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>
#include <iterator>
#include <string>
#include <vector>

#include <lcms2.h>

#include "fake_host.h"
#include "host/images.h"

// jxrlib's headers define min and max; they come last.
#include <JXRGlue.h>
#undef min
#undef max

// The fixtures are written as aggregates with their trailing members left out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using Bytes = std::vector<uint8_t>;

// A fake ICC profile: a 128-byte header (colour space at offset 16), no tags.
Bytes Profile(const char space[4]) {
  // 128 header bytes plus 16 zero bytes. The tag count that follows the header therefore reads as
  // zero.
  Bytes p(144, 0);
  // The profile size is a big-endian 32-bit field at offset 0. 144 fits its last byte, and the
  // other three stay zero.
  p[3] = 144;
  p[8] = 2, p[9] = 0x10;  // version 2.1
  std::memcpy(&p[12], "mntr", 4);
  std::memcpy(&p[16], space, 4);
  std::memcpy(&p[20], "XYZ ", 4);
  std::memcpy(&p[36], "acsp", 4);
  const uint8_t d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
  std::memcpy(&p[68], d50, 12);  // the PCS illuminant
  return p;
}

// A real sRGB profile (libpng checks the profiles it writes).
Bytes SrgbProfile() {
  cmsHPROFILE h = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  // With a null buffer the call just reports the size needed. The second call then fills a vector
  // of exactly that size.
  cmsSaveProfileToMem(h, nullptr, &size);
  Bytes p(size);
  cmsSaveProfileToMem(h, p.data(), &size);
  cmsCloseProfile(h);
  return p;
}

// ---- encoders for the fixtures ----

void PngWriteToVector(png_structp png, png_bytep data, png_size_t n) {
  // The io pointer is the Bytes that EncodePng passed to png_set_write_fn. libpng delivers the
  // file in many small pieces, so each one is appended.
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Does nothing because the data is already in the vector, but it has to exist: given a null flush
// function, libpng falls back to its own, which treats the io pointer as a FILE.
void PngFlush(png_structp) {}

// The tests fill the leading members by position, so their order matters. The later members are
// optional, and left at their defaults they add no chunk to the file.
struct PngFixture {
  uint32_t width, height;
  int color_type, bit_depth;
  Bytes rows;                      // packed rows as PNG stores them
  std::vector<png_color> palette;
  Bytes trns;
  uint32_t ppm = 0;                // pixels per metre, 0 = no pHYs
  Bytes icc;
  bool interlaced = false;
  std::string text;                // written as one compressed text chunk
};

Bytes EncodePng(const PngFixture& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngWriteToVector, PngFlush);
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.color_type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), int(s.trns.size()), nullptr);
  if (s.ppm) png_set_pHYs(png, info, s.ppm, s.ppm, PNG_RESOLUTION_METER);
  if (!s.icc.empty()) png_set_iCCP(png, info, "test", 0, s.icc.data(), png_uint_32(s.icc.size()));
  // The text is written compressed, so a long run of one letter takes up little room in the file.
  // The casts are needed because png_text has non-const pointers.
  if (!s.text.empty()) {
    png_text t;
    std::memset(&t, 0, sizeof t);
    t.compression = PNG_TEXT_COMPRESSION_zTXt;
    t.key = const_cast<char*>("Comment");
    t.text = const_cast<char*>(s.text.c_str());
    t.text_length = s.text.size();
    png_set_text(png, info, &t, 1);
  }
  png_write_info(png, info);
  // The row length is derived from the data, so rows must hold a whole number of equal rows and
  // height must not be 0. Nine bytes for a height of 3 give 3 bytes a row; one byte for three
  // 1-bit pixels gives 1.
  size_t row_bytes = s.rows.size() / s.height;
  std::vector<png_bytep> rows(s.height);
  for (uint32_t y = 0; y < s.height; ++y)
    rows[y] = const_cast<png_bytep>(s.rows.data() + y * row_bytes);
  // Takes full rows for interlaced files as well: png_write_image runs the Adam7 passes over them
  // itself.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A density_unit of 0 leaves libjpeg's default density alone; 1 means dots per inch and 2 dots per
// centimetre. As with PngFixture, the tests fill the leading members by position.
struct JpegFixture {
  uint32_t width, height;
  int components;
  J_COLOR_SPACE space;
  Bytes pixels;
  bool adobe_marker = false;
  int density_unit = 0;
  int density = 0;
  Bytes icc;
};

Bytes EncodeJpeg(const JpegFixture& s) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_compress, which may already report an
  // error through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = s.width;
  c.image_height = s.height;
  c.input_components = s.components;
  c.in_color_space = s.space;
  // Chooses the file's colour space from in_color_space, so that must be set first. It also resets
  // the other parameters, so the overrides below have to come after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  // Set in both directions on purpose. For CMYK the defaults turn the Adobe marker on, so without
  // the explicit FALSE the plain CMYK case would carry it as well.
  c.write_Adobe_marker = s.adobe_marker ? TRUE : FALSE;
  if (s.density_unit) {
    c.write_JFIF_header = TRUE;
    c.density_unit = UINT8(s.density_unit);
    c.X_density = UINT16(s.density);
    c.Y_density = UINT16(s.density);
  }
  jpeg_start_compress(&c, TRUE);
  // The profile goes into marker segments, which libjpeg accepts after jpeg_start_compress and
  // before the first scanline.
  if (!s.icc.empty()) jpeg_write_icc_profile(&c, s.icc.data(), unsigned(s.icc.size()));
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(s.pixels.data() + c.next_scanline * s.width * s.components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest was given a null buffer, so the library allocated one with malloc and leaves it
  // to the caller. It outlives jpeg_destroy_compress and is released with free once copied.
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// Describes the file as stored, not as decoded: data must already be in the order that planar asks
// for. A resolution of 0 and empty vectors leave their tags out of the file.
struct TiffFixture {
  uint32_t width, height;
  uint16_t spp, bps, photometric;
  uint16_t planar = PLANARCONFIG_CONTIG;
  std::vector<uint16_t> extra;  // extra sample kinds
  Bytes data;                   // as stored: contiguous rows, or planes one after the other
  float resolution = 0;
  uint16_t unit = RESUNIT_INCH;
  Bytes icc;
  std::vector<uint16_t> colormap;  // 3 x 2^bps entries for palette images
  uint32_t rows_per_strip = 1;
  uint16_t compression = COMPRESSION_NONE;
};

// ctest runs the tests as parallel processes: each file name is its own.
std::string TempPath(const char* extension) {
  static int counter = 0;
  return testing::TempDir() + "/host_image_test_" + std::to_string(getpid()) + "_" +
         std::to_string(++counter) + extension;
}

Bytes EncodeTiff(const TiffFixture& s) {
  std::string path = TempPath(".tif");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bps);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rows_per_strip);
  TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
  if (!s.extra.empty())
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(s.extra.size()), s.extra.data());
  if (s.resolution > 0) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, s.resolution);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, s.resolution);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, s.unit);
  }
  if (!s.icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(s.icc.size()), s.icc.data());
  if (!s.colormap.empty()) {
    // The map is three runs of equal length, red, then green, then blue. For 8-bit samples that is
    // 768 / 3 = 256 entries each, and libtiff takes one pointer to each run.
    size_t n = s.colormap.size() / 3;
    TIFFSetField(t, TIFFTAG_COLORMAP, s.colormap.data(), s.colormap.data() + n,
                 s.colormap.data() + 2 * n);
  }
  size_t samples_per_line = s.planar == PLANARCONFIG_CONTIG ? s.spp : 1;
  // Bytes in one scanline, rounded up to whole bytes. Two contiguous 16-bit gray pixels take (2 *
  // 1 * 16 + 7) / 8 = 4 bytes. In a planar RGB image two pixels wide, each line holds one sample
  // per pixel and takes 2.
  size_t line = (size_t(s.width) * samples_per_line * s.bps + 7) / 8;
  uint16_t planes = s.planar == PLANARCONFIG_CONTIG ? 1 : s.spp;
  // Planes form the outer loop because a compressed strip has to be written in order, and a strip
  // holds rows of a single plane. In the 2 x 2 planar case, plane 2, row 1 starts at (2 * 2 + 1) *
  // 2 = byte 10.
  for (uint16_t p = 0; p < planes; ++p)
    for (uint32_t y = 0; y < s.height; ++y)
      TIFFWriteScanline(t, const_cast<uint8_t*>(s.data.data() + (p * s.height + y) * line), y, p);
  // Closing writes the pending strip and the directory, so it must come before the file is read
  // back.
  TIFFClose(t);
  Bytes bytes;
  {
    // The inner block closes the stream before the file is removed.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(path.c_str());
  return bytes;
}

// The stride is the number of bytes from one row to the next: 12 for four 24-bit pixels. The codec
// is given a named file to write, so the result goes through a temporary file and is read back.
Bytes EncodeJpegXr(uint32_t width, uint32_t height, const PKPixelFormatGUID& format,
                   const Bytes& pixels, uint32_t stride, float dpi) {
  std::string path = TempPath(".jxr");
  PKFactory* factory = nullptr;
  PKCreateFactory(&factory, PK_SDK_VERSION);
  WMPStream* stream = nullptr;
  factory->CreateStreamFromFilename(&stream, path.c_str(), "wb");
  PKImageEncode* encoder = nullptr;
  PKImageEncode_Create_WMP(&encoder);
  CWMIStrCodecParam params;
  std::memset(&params, 0, sizeof params);
  params.bVerbose = FALSE;
  params.cfColorFormat = YUV_444;
  params.bdBitDepth = BD_LONG;
  params.bfBitstreamFormat = FREQUENCY;
  params.bProgressiveMode = TRUE;
  params.olOverlap = OL_ONE;
  params.cNumOfSliceMinus1H = params.cNumOfSliceMinus1V = 0;
  params.sbSubband = SB_ALL;
  params.uAlphaMode = 0;
  params.uiDefaultQPIndex = 1;  // lossless
  // The encoder takes the stream and the parameters first, then format, size and resolution. All
  // of these have to be set before WritePixels, which encodes the image.
  encoder->Initialize(encoder, stream, &params, sizeof params);
  encoder->SetPixelFormat(encoder, format);
  encoder->SetSize(encoder, I32(width), I32(height));
  encoder->SetResolution(encoder, dpi, dpi);
  encoder->WritePixels(encoder, height, const_cast<uint8_t*>(pixels.data()), stride);
  encoder->Release(&encoder);  // finishes the container and closes the file
  factory->Release(&factory);
  Bytes bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(path.c_str());
  return bytes;
}

// ---- decoding through the ledger ----

class HostImage : public ::testing::Test {
 protected:
  // Each test starts from an empty ledger, and TearDown checks it even when an ASSERT has ended
  // the test early.
  void SetUp() override { testhost::ResetLedger(); }
  void TearDown() override {
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
    EXPECT_TRUE(testhost::Ledger().errors.empty());
  }
  // Decodes, checks the block came from the ledger with the exact size, and
  // copies header facts and pixels out before freeing it.
  bool Decode(const Bytes& file, xpshost::ImageBlockInfo* info, Bytes* pixels, Bytes* profile,
              std::string* error) {
    // When decoding fails, info, pixels and profile keep their former contents. Callers should
    // look at them just after a true result.
    void* block = xpshost::DecodeImageBlock(file.data(), file.size(), testhost::Allocate,
                                            testhost::Free, error);
    if (!block) return false;
    *info = xpshost::ReadImageBlockHeader(block);
    const auto* b = static_cast<const uint8_t*>(block);
    // The first factor is widened so that the product is computed in size_t rather than in 32
    // bits.
    size_t n = size_t(info->width) * info->height * xpshost::SamplesPerPixel(info->pixel_format);
    // Pixels start right after the 512-byte header, with no padding between rows.
    pixels->assign(b + 512, b + 512 + n);
    uint32_t expected = uint32_t(512 + n);
    // Emptied even when the image has no profile, so a second call with the same variables cannot
    // show the profile of the first.
    profile->clear();
    // Indicator 2 means the profile is embedded in the block, behind the pixels at the next
    // multiple of 4. Three pixel bytes end at 515, so the profile starts at 516, and the block has
    // to end where the profile does.
    if (info->profile_indicator == 2) {
      EXPECT_EQ(info->profile_offset % 4, 0u);
      EXPECT_GE(info->profile_offset, 512 + n);
      profile->assign(b + info->profile_offset, b + info->profile_offset + info->profile_length);
      expected = info->profile_offset + info->profile_length;
    }
    EXPECT_EQ(testhost::BlockSize(block), expected) << "one block, sized for what it holds";
    for (int i = 0; i < 512; ++i) {
      // Bytes 8 to 15, 17, 20 and 23 to 35 may hold a value. The rest of the header has to be
      // zero, so a field written at the wrong offset or with the wrong width is caught here.
      bool field = (i >= 8 && i < 16) || i == 17 || i == 20 || (i >= 23 && i < 36);
      if (!field) {
        EXPECT_EQ(b[i], 0) << "header byte " << i << " is zero";
      }
    }
    testhost::Free(block);
    return true;
  }
};

TEST_F(HostImage, PngFormatsIntoHeaderAndPixels) {
  struct Case {
    const char* why;
    PngFixture fixture;
    uint8_t format;
    Bytes pixels;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"gray", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 200}}, xpshost::kPixelGray, {0, 200}});
  cases.push_back({"gray with alpha", {1, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 20, 30, 40}},
                   xpshost::kPixelGrayAlpha, {10, 20, 30, 40}});
  cases.push_back({"RGB 16-bit keeps the high bytes",
                   {1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}},
                   xpshost::kPixelRgb, {0x12, 0x56, 0x9A}});
  cases.push_back({"RGBA", {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4}},
                   xpshost::kPixelRgbAlpha, {1, 2, 3, 4}});
  // PNG packs the first pixel into the highest bit: 0xA0 is 1010 0000, so three pixels read 1, 0,
  // 1.
  cases.push_back({"1-bit gray expands to 0 and 255",
                   {3, 1, PNG_COLOR_TYPE_GRAY, 1, {0xA0}}, xpshost::kPixelGray, {255, 0, 255}});
  {
    // The indices are 1 then 0, so the second palette colour must come out first. A decoder that
    // ignored the indices would give the reverse.
    PngFixture s{2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}};
    s.palette = {{10, 20, 30}, {40, 50, 60}};
    cases.push_back({"palette", s, xpshost::kPixelRgb, {40, 50, 60, 10, 20, 30}});
    // tRNS may be shorter than the palette. The single entry gives colour 0 an alpha of 128, and
    // colour 1, which has none, is opaque.
    s.trns = {128};
    cases.push_back({"palette with tRNS gets alpha", s, xpshost::kPixelRgbAlpha,
                     {40, 50, 60, 255, 10, 20, 30, 128}});
  }
  {
    PngFixture s{3, 3, PNG_COLOR_TYPE_GRAY, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    s.interlaced = true;
    cases.push_back({"interlaced", s, xpshost::kPixelGray, {1, 2, 3, 4, 5, 6, 7, 8, 9}});
  }
  for (const Case& c : cases) {
    xpshost::ImageBlockInfo info;
    Bytes pixels, profile;
    std::string error;
    ASSERT_TRUE(Decode(EncodePng(c.fixture), &info, &pixels, &profile, &error)) << c.why << error;
    EXPECT_EQ(info.width, c.fixture.width) << c.why;
    EXPECT_EQ(info.height, c.fixture.height) << c.why;
    EXPECT_EQ(info.pixel_format, c.format) << c.why;
    EXPECT_EQ(info.drawable, 1) << c.why;
    // Exact equality works because 96 is a whole number and no conversion is involved.
    EXPECT_EQ(info.dpi_x, 96.0) << c.why << ": no pHYs means 96 dpi";
    EXPECT_EQ(info.profile_indicator, 0) << c.why;
    EXPECT_EQ(pixels, c.pixels) << c.why;
  }
}

TEST_F(HostImage, PngResolutionAndProfile) {
  PngFixture s{1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}};
  s.ppm = 11811;  // 299.9994 dpi
  s.icc = SrgbProfile();
  xpshost::ImageBlockInfo info;
  Bytes pixels, profile;
  std::string error;
  ASSERT_TRUE(Decode(EncodePng(s), &info, &pixels, &profile, &error)) << error;
  // The file stores 11811 pixels per metre, and 11811 * 0.0254 = 299.9994. The true value has to
  // survive rather than a rounded 300.
  EXPECT_NEAR(info.dpi_x, 299.9994, 0.0001);
  EXPECT_NEAR(info.dpi_y, 299.9994, 0.0001);
  EXPECT_EQ(info.profile_indicator, 2);
  EXPECT_EQ(info.profile_offset, 516u) << "after 3 pixel bytes, on a 4-byte boundary";
  EXPECT_EQ(profile, s.icc);
}

TEST_F(HostImage, JpegGrayRgbCmykAndInvertedAdobeCmyk) {
  struct Case {
    const char* why;
    JpegFixture fixture;
    uint8_t format;
    Bytes expected;  // of the first pixel
  };
  // Each image is one flat colour, so neither chroma subsampling nor quantization can smear it.
  // Checking the first pixel within a small tolerance is then enough.
  Bytes gray(16 * 16, 77), rgb(16 * 16 * 3), cmyk(16 * 16 * 4), inverted(16 * 16 * 4);
  for (size_t i = 0; i < 16 * 16; ++i) {
    rgb[i * 3] = 200, rgb[i * 3 + 1] = 100, rgb[i * 3 + 2] = 50;
    const uint8_t ink[4] = {20, 200, 120, 60};
    for (int k = 0; k < 4; ++k) {
      cmyk[i * 4 + k] = ink[k];
      // The Adobe case stores 255 minus the ink, so 20 goes in as 235 and the decoder has to turn
      // it back into 20. Both CMYK cases therefore expect the same pixel.
      inverted[i * 4 + k] = uint8_t(255 - ink[k]);
    }
  }
  std::vector<Case> cases = {
      {"gray", {16, 16, 1, JCS_GRAYSCALE, gray}, xpshost::kPixelGray, {77}},
      {"RGB", {16, 16, 3, JCS_RGB, rgb}, xpshost::kPixelRgb, {200, 100, 50}},
      {"plain CMYK", {16, 16, 4, JCS_CMYK, cmyk}, xpshost::kPixelCmyk, {20, 200, 120, 60}},
      {"Adobe CMYK is stored inverted", {16, 16, 4, JCS_CMYK, inverted, true},
       xpshost::kPixelCmyk, {20, 200, 120, 60}},
  };
  for (const Case& c : cases) {
    xpshost::ImageBlockInfo info;
    Bytes pixels, profile;
    std::string error;
    ASSERT_TRUE(Decode(EncodeJpeg(c.fixture), &info, &pixels, &profile, &error)) << c.why << error;
    EXPECT_EQ(info.width, 16u) << c.why;
    EXPECT_EQ(info.pixel_format, c.format) << c.why;
    for (size_t k = 0; k < c.expected.size(); ++k)
      EXPECT_NEAR(pixels[k], c.expected[k], 3) << c.why << " sample " << k;
  }
}

TEST_F(HostImage, JpegDensityAndProfile) {
  JpegFixture s{8, 8, 3, JCS_RGB, Bytes(8 * 8 * 3, 128)};
  s.density_unit = 2;  // dots per centimetre
  // 118 * 2.54 = 299.72 dpi, the value expected below.
  s.density = 118;
  s.icc = Profile("RGB ");
  xpshost::ImageBlockInfo info;
  Bytes pixels, profile;
  std::string error;
  ASSERT_TRUE(Decode(EncodeJpeg(s), &info, &pixels, &profile, &error)) << error;
  EXPECT_NEAR(info.dpi_x, 299.72, 0.0001);
  EXPECT_EQ(info.profile_indicator, 2);
  EXPECT_EQ(profile, s.icc);
  // A gray profile does not describe RGB pixels and is left out.
  s.icc = Profile("GRAY");
  ASSERT_TRUE(Decode(EncodeJpeg(s), &info, &pixels, &profile, &error)) << error;
  EXPECT_EQ(info.profile_indicator, 0);
  // Unit 1 is already dots per inch, so 150 must come through unchanged.
  s.density_unit = 1;
  s.density = 150;
  s.icc.clear();
  ASSERT_TRUE(Decode(EncodeJpeg(s), &info, &pixels, &profile, &error)) << error;
  EXPECT_EQ(info.dpi_x, 150.0);
  EXPECT_EQ(info.dpi_y, 150.0);
  EXPECT_EQ(info.profile_indicator, 0);
}

TEST_F(HostImage, TiffKinds) {
  struct Case {
    const char* why;
    TiffFixture fixture;
    uint8_t format;
    Bytes pixels;
  };
  std::vector<Case> cases;
  cases.push_back({"RGB",
                   {2, 1, 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, {}, {1, 2, 3, 4, 5, 6}},
                   xpshost::kPixelRgb, {1, 2, 3, 4, 5, 6}});
  // Stored as the planes 1 4, 2 5 and 3 6, which must be woven into the pixels 1 2 3 and 4 5 6.
  cases.push_back({"RGB planar",
                   {2, 1, 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, {}, {1, 4, 2, 5, 3, 6}},
                   xpshost::kPixelRgb, {1, 2, 3, 4, 5, 6}});
  cases.push_back({"CMYK",
                   {1, 1, 4, 8, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, {}, {9, 8, 7, 6}},
                   xpshost::kPixelCmyk, {9, 8, 7, 6}});
  cases.push_back({"CMYK with straight alpha",
                   {1, 1, 5, 8, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG,
                    {EXTRASAMPLE_UNASSALPHA}, {9, 8, 7, 6, 100}},
                   xpshost::kPixelCmykAlpha, {9, 8, 7, 6, 100}});
  // Straight colour is the stored value * 255 / alpha, rounded: 50 * 255 / 100 = 127.5 becomes
  // 128, and 25 * 255 / 100 = 63.75 becomes 64. Alpha itself stays at 100.
  cases.push_back({"RGB with premultiplied alpha is made straight",
                   {1, 1, 4, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, {EXTRASAMPLE_ASSOCALPHA},
                    {50, 25, 0, 100}},
                   xpshost::kPixelRgbAlpha, {128, 64, 0, 100}});
  // Samples are stored in the machine's byte order, so on a little-endian host FF F0 is 0xF0FF.
  // Its high byte is 240, and inverted that gives 15. Taking the wrong byte would give 0.
  cases.push_back({"gray 16-bit, min is white",
                   {2, 1, 1, 16, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, {},
                    {0x00, 0x00, 0xFF, 0xF0}},
                   xpshost::kPixelGray, {255, 15}});
  cases.push_back({"an unspecified extra sample is dropped",
                   {1, 1, 2, 8, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG,
                    {EXTRASAMPLE_UNSPECIFIED}, {33, 44}},
                   xpshost::kPixelGray, {33}});
  {
    // A compressed strip is read front to back only: plane after plane.
    TiffFixture s{2, 2, 4, 8, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, {EXTRASAMPLE_ASSOCALPHA},
                  {1, 4, 50, 7, 2, 5, 25, 8, 3, 6, 0, 9, 255, 255, 100, 255}};
    // With two rows per strip and a height of 2, each plane is a single strip. The third pixel,
    // stored as 50, 25, 0 with alpha 100, is the one that changes when it is made straight; the
    // others are opaque.
    s.rows_per_strip = 2;
    s.compression = COMPRESSION_ADOBE_DEFLATE;
    cases.push_back({"RGB planar with premultiplied alpha, one deflate strip a plane", s,
                     xpshost::kPixelRgbAlpha,
                     {1, 2, 3, 255, 4, 5, 6, 255, 128, 64, 0, 100, 7, 8, 9, 255}});
  }
  {
    TiffFixture s{2, 1, 1, 8, PHOTOMETRIC_PALETTE, PLANARCONFIG_CONTIG, {}, {1, 0}};
    s.colormap.assign(3 * 256, 0);
    // Colour map entries are 16 bits wide and keep their high byte: 0x1000 becomes 16 and 0xFF00
    // becomes 255. The offsets 0, 256 and 512 are the red, green and blue entries of colour 0.
    // Index 1 comes first in the data, so its colour leads the result.
    s.colormap[0] = 0x1000, s.colormap[256] = 0x2000, s.colormap[512] = 0x3000;
    s.colormap[1] = 0xFF00, s.colormap[257] = 0x8000, s.colormap[513] = 0x0000;
    cases.push_back({"palette through the RGBA reader", s, xpshost::kPixelRgb,
                     {255, 128, 0, 16, 32, 48}});
  }
  for (const Case& c : cases) {
    xpshost::ImageBlockInfo info;
    Bytes pixels, profile;
    std::string error;
    ASSERT_TRUE(Decode(EncodeTiff(c.fixture), &info, &pixels, &profile, &error)) << c.why << error;
    EXPECT_EQ(info.width, c.fixture.width) << c.why;
    EXPECT_EQ(info.pixel_format, c.format) << c.why;
    EXPECT_EQ(info.dpi_x, 96.0) << c.why;
    EXPECT_EQ(pixels, c.pixels) << c.why;
  }
}

TEST_F(HostImage, TiffResolutionAndProfile) {
  TiffFixture s{1, 1, 4, 8, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, {}, {1, 2, 3, 4}};
  s.resolution = 100;
  s.unit = RESUNIT_CENTIMETER;
  s.icc = Profile("CMYK");
  xpshost::ImageBlockInfo info;
  Bytes pixels, profile;
  std::string error;
  ASSERT_TRUE(Decode(EncodeTiff(s), &info, &pixels, &profile, &error)) << error;
  // 100 dots per centimetre are 254 dpi. The tolerance is one step of the 1/65536 fraction the
  // header keeps.
  EXPECT_NEAR(info.dpi_x, 254.0, 1.0 / 65536);
  EXPECT_EQ(info.profile_indicator, 2);
  // Four pixel bytes end at 516, already a multiple of 4, so no padding is added.
  EXPECT_EQ(info.profile_offset, 516u);
  EXPECT_EQ(profile, s.icc);
  s.resolution = 72.5f;
  s.unit = RESUNIT_INCH;
  ASSERT_TRUE(Decode(EncodeTiff(s), &info, &pixels, &profile, &error)) << error;
  // 72.5 is exact both as a float and in steps of 1/65536, so it can be compared without a
  // tolerance.
  EXPECT_EQ(info.dpi_x, 72.5) << "the fraction is kept in 1/65536";
}

TEST_F(HostImage, JpegXr) {
  Bytes rgb(4 * 2 * 3);
  // The samples run from 0 to 230 and all differ, so swapped channels or rows would go past the
  // tolerance of 2.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 10);
  Bytes file = EncodeJpegXr(4, 2, GUID_PKPixelFormat24bppRGB, rgb, 12, 200.0f);
  ASSERT_GT(file.size(), 16u);
  EXPECT_EQ(xpshost::SniffImageFormat(file.data(), file.size()), xpshost::ImageFormat::kJpegXr);
  xpshost::ImageBlockInfo info;
  Bytes pixels, profile;
  std::string error;
  ASSERT_TRUE(Decode(file, &info, &pixels, &profile, &error)) << error;
  EXPECT_EQ(info.width, 4u);
  EXPECT_EQ(info.height, 2u);
  EXPECT_EQ(info.pixel_format, xpshost::kPixelRgb);
  EXPECT_EQ(info.dpi_x, 200.0);
  for (size_t i = 0; i < rgb.size(); ++i) EXPECT_NEAR(pixels[i], rgb[i], 2) << i;

  Bytes gray = {0, 64, 128, 255};
  file = EncodeJpegXr(4, 1, GUID_PKPixelFormat8bppGray, gray, 4, 96.0f);
  ASSERT_TRUE(Decode(file, &info, &pixels, &profile, &error)) << error;
  EXPECT_EQ(info.pixel_format, xpshost::kPixelGray);
  for (size_t i = 0; i < gray.size(); ++i) EXPECT_NEAR(pixels[i], gray[i], 2) << i;
}

// The JPEG XR codec stops the process on some corrupt headers (a failed
// assertion); such an image fails alone, the host carries on.
TEST_F(HostImage, JpegXrThatStopsTheCodecFailsCleanly) {
  Bytes gray = {0, 64, 128, 255};
  Bytes file = EncodeJpegXr(4, 1, GUID_PKPixelFormat8bppGray, gray, 4, 96.0f);
  // Reads a little-endian 16-bit value, the byte order this file uses for its directory.
  auto u16 = [&](size_t at) { return uint32_t(file[at] | file[at + 1] << 8); };
  ASSERT_GT(file.size(), 8u);
  // Bytes 4 to 7 hold the directory's offset, put together from two 16-bit halves with the low
  // half first.
  size_t ifd = u16(4) | u16(6) << 16;
  ASSERT_LT(ifd + 2, file.size());
  bool patched = false;
  // The directory is a 16-bit count followed by entries of 12 bytes. The second condition demands
  // that the whole entry lies inside the file, so a wrong count cannot lead the loop past the end.
  for (uint32_t i = 0, n = u16(ifd); i < n && ifd + 2 + 12 * (i + 1) <= file.size(); ++i) {
    size_t entry = ifd + 2 + 12 * i;
    if (u16(entry) == 0xBC02) {  // the image transformation: a value far out of range
      // An entry holds tag, type and count in its first 8 bytes and its value in the last 4. Byte
      // 9 is the second lowest byte of the value, so 0x84 there raises it to at least 0x8400, or
      // 33792.
      file[entry + 9] = 0x84;
      patched = true;
    }
  }
  // Without this check, a file whose layout had changed would go to the decoder undamaged, and the
  // failure expected below would test nothing.
  ASSERT_TRUE(patched);
  xpshost::ImageBlockInfo info;
  Bytes pixels, profile;
  std::string error;
  EXPECT_FALSE(Decode(file, &info, &pixels, &profile, &error));
  // The message has to name the format, so that the failed image can be traced to its codec.
  EXPECT_NE(error.find("JPEG XR"), std::string::npos) << error;
  // The next image decodes as usual.
  file = EncodeJpegXr(4, 1, GUID_PKPixelFormat8bppGray, gray, 4, 96.0f);
  ASSERT_TRUE(Decode(file, &info, &pixels, &profile, &error)) << error;
  for (size_t i = 0; i < gray.size(); ++i) EXPECT_NEAR(pixels[i], gray[i], 2) << i;
}

// Compressed text chunks inflate to far more than their size, and the image
// needs none of them: they are skipped, not kept in memory.
TEST_F(HostImage, PngTextChunksAreNotInflatedIntoMemory) {
  PngFixture s{1, 1, PNG_COLOR_TYPE_GRAY, 8, {42}};
  {
    // 32 MB of one letter. The swap hands the buffer over instead of copying it, and the inner
    // block ends the life of the string it was built in.
    std::string text(32u << 20, 'a');
    s.text.swap(text);
  }
  Bytes file = EncodePng(s);
  s.text.clear();
  s.text.shrink_to_fit();
  // The zTXt chunk (length, type, data, CRC) seven times more: 256 MB of text.
  size_t at = 8;
  // Starts behind the 8-byte signature and steps from chunk to chunk. A chunk is a 4-byte
  // big-endian length, a 4-byte type, the data and a 4-byte CRC, so the step is 12 plus the
  // length.
  while (at + 8 <= file.size() && std::memcmp(&file[at + 4], "zTXt", 4) != 0)
    at += 12 + (size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 |
                file[at + 3]);
  ASSERT_LE(at + 8, file.size());
  size_t length = 12 + (size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 |
                        size_t(file[at + 2]) << 8 | file[at + 3]);
  // Copied out first, because inserting into file may move its storage and would invalidate
  // iterators into it. The CRC covers just the chunk's type and data, so the copies stay valid
  // wherever they are placed.
  Bytes chunk(file.begin() + long(at), file.begin() + long(at + length));
  for (int i = 0; i < 7; ++i) file.insert(file.begin() + long(at), chunk.begin(), chunk.end());
  // Confirms that the text is small while compressed, so the size of the file itself cannot
  // explain a rise in memory.
  ASSERT_LT(file.size(), 4u << 20);
  auto peak_kb = [] {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this in kilobytes. It is a high-water mark that does not fall, so the memory
    // used to build the fixture is already part of the first reading.
    return long(usage.ru_maxrss);
  };
  long before = peak_kb();
  xpshost::ImageBlockInfo info;
  Bytes pixels, profile;
  std::string error;
  ASSERT_TRUE(Decode(file, &info, &pixels, &profile, &error)) << error;
  EXPECT_EQ(pixels, Bytes{42});
  // The limit is 64 MB. Holding all eight texts would take 8 * 32 = 256 MB.
  EXPECT_LT(peak_kb() - before, 64 * 1024) << "kilobytes more at the peak, for 256 MB of text";
}

TEST_F(HostImage, BadImagesFailCleanly) {
  // The three valid files are the source of the truncated cases below: the cuts keep each format's
  // opening bytes, so the refusal has to come from that format's own decoder.
  Bytes png = EncodePng({4, 4, PNG_COLOR_TYPE_RGB, 8, Bytes(48, 9)});
  Bytes jpeg = EncodeJpeg({16, 16, 3, JCS_RGB, Bytes(16 * 16 * 3, 9)});
  Bytes tiff = EncodeTiff({4, 4, 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, {}, Bytes(48, 9)});
  struct Case { const char* why; Bytes bytes; };
  std::vector<Case> cases = {
      {"empty", {}},
      {"unknown format", {'G', 'I', 'F', '8', '9', 'a'}},
      {"PNG cut inside its pixels", Bytes(png.begin(), png.begin() + long(png.size() / 2))},
      {"PNG header only", Bytes(png.begin(), png.begin() + 8)},
      {"JPEG header only", Bytes(jpeg.begin(), jpeg.begin() + 20)},
      {"TIFF header only", Bytes(tiff.begin(), tiff.begin() + 8)},
      {"JPEG XR magic only", {'I', 'I', 0xBC, 0x01, 0, 0, 0, 0}},
  };
  // A PNG claiming 70000 x 1 pixels exceeds the 16-bit header field.
  Bytes wide = png;
  wide[16] = 0, wide[17] = 1, wide[18] = 0x11, wide[19] = 0x70;  // IHDR width 70000
  cases.push_back({"wider than 65535", wide});
  for (const Case& c : cases) {
    std::string error;
    void* block = xpshost::DecodeImageBlock(c.bytes.data(), c.bytes.size(), testhost::Allocate,
                                            testhost::Free, &error);
    EXPECT_EQ(block, nullptr) << c.why;
    EXPECT_FALSE(error.empty()) << c.why;
    // Frees a block that should not exist, so that one wrong success is not reported a second time
    // as a leak in TearDown.
    if (block) testhost::Free(block);
  }
  // An allocation failure is reported, nothing stays allocated.
  testhost::FailAttempt(1);
  std::string error;
  // The PNG is a valid one, so this refusal has to come from the failed allocation and not from
  // the image data.
  EXPECT_EQ(xpshost::DecodeImageBlock(png.data(), png.size(), testhost::Allocate, testhost::Free,
                                      &error),
            nullptr);
  EXPECT_NE(error.find("out of memory"), std::string::npos) << error;
}

}  // namespace

namespace {

// A progressive JPEG holds the whole image's coefficients while it decodes,
// so a small file that claims a huge size must be refused from its header,
// before the decoder sets out to buffer gigabytes.
TEST_F(HostImage, HugeProgressiveJpegIsRefusedFromItsHeader) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = 16;
  c.image_height = 16;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  // Has to follow jpeg_set_defaults, which would otherwise put the sequential mode back.
  // EncodeJpeg has no setting for this, so the file is built here.
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // One row of 16 pixels is written 16 times. The content does not matter, just the frame header
  // it produces.
  Bytes rgb(16 * 3, 7);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = rgb.data();
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes file(buffer, buffer + size);
  std::free(buffer);
  // The SOF2 frame header: FF C2, length, precision, height, width.
  size_t sof = 2;
  while (sof + 9 < file.size() && !(file[sof] == 0xFF && file[sof + 1] == 0xC2)) ++sof;
  // Fails if no frame header was found, and guarantees that the bytes patched below, up to sof +
  // 8, lie inside the file.
  ASSERT_LT(sof + 9, file.size());
  // 65500 is the largest side libjpeg accepts, and it fits the 16-bit size fields, so neither side
  // is refused by itself. The total is what counts: 65500 * 65500 * 3 is about 12.9 GB of pixels.
  file[sof + 5] = 0xFF, file[sof + 6] = 0xDC;  // height 65500
  file[sof + 7] = 0xFF, file[sof + 8] = 0xDC;  // width 65500
  std::string error;
  void* block = xpshost::DecodeImageBlock(file.data(), file.size(), testhost::Allocate,
                                          testhost::Free, &error);
  EXPECT_EQ(block, nullptr);
  if (block) testhost::Free(block);
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  // Counts calls to the allocate callback, so zero shows that the size was judged before the
  // output block was requested.
  EXPECT_EQ(testhost::Ledger().attempts, 0u) << "refused before any block is asked for";
}

}  // namespace
