// spdl-render FILE OUT.png: paints a page's shape records (20, 30, 40, 90)
// with the current solid colour (record 10) onto a white page, for looking at
// what a page draws. Brushes, glyph bitmaps and groups are not painted: the
// shapes under a brush show in the brush's last solid colour.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "spdl_decode.h"

namespace {

uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Record 10: a code (channel count mod 10, alpha when >= 100), then the values.
Rgba ColorOf(const spdl::Record& r) {
  Rgba c;
  size_t payload = r.length - 8;
  if (payload < 2) return c;
  uint16_t code = U16(r.payload);
  size_t channels = code % 10;
  size_t count = channels + (code >= 100 ? 1 : 0);
  if (payload < 2 * (count + 1)) return c;
  auto value = [&](size_t i) { return static_cast<uint8_t>(U16(r.payload + 2 + 2 * i)); };
  if (channels == 1) {
    c.r = c.g = c.b = value(0);
  } else if (channels >= 3) {
    c.r = value(0);
    c.g = value(1);
    c.b = value(2);
  }
  if (code >= 100) c.a = value(channels);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: spdl-render FILE OUT.png\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "spdl-render: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string header;
  size_t at = 0;
  std::vector<spdl::Record> records;
  std::string error;
  if (!spdl::SplitFile(file, &header, &at)) {
    std::fprintf(stderr, "spdl-render: %s: unterminated header line\n", argv[1]);
    return 1;
  }
  if (!spdl::ParseRecords(file.data() + at, file.size() - at, &records, &error)) {
    std::fprintf(stderr, "spdl-render: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  int width = 0, height = 0;
  if (std::sscanf(header.c_str(), "M %d %d", &width, &height) != 2 || width <= 0 || height <= 0 ||
      width > 20000 || height > 20000) {
    std::fprintf(stderr, "spdl-render: %s: no usable M header line\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, 255);
  Rgba color;
  for (const spdl::Record& r : records) {
    if (r.opcode == 10) {
      color = ColorOf(r);
      continue;
    }
    if (r.opcode != 15 && r.opcode != 20 && r.opcode != 30 && r.opcode != 40 && r.opcode != 90)
      continue;
    spdl::ShapePixels px;
    if (!spdl::DecodeShapePixels(r, &px, &error)) continue;
    for (const auto& [y, spans] : px.rows) {
      if (y < 0 || y >= height) continue;
      for (const auto& [x0, x1] : spans) {
        for (int x = x0 < 0 ? 0 : x0; x <= x1 && x < width; ++x) {
          uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
          p[0] = static_cast<uint8_t>((color.r * color.a + p[0] * (255 - color.a)) / 255);
          p[1] = static_cast<uint8_t>((color.g * color.a + p[1] * (255 - color.a)) / 255);
          p[2] = static_cast<uint8_t>((color.b * color.a + p[2] * (255 - color.a)) / 255);
        }
      }
    }
  }
  FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::fprintf(stderr, "spdl-render: cannot write %s\n", argv[2]);
    return 1;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return 1;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, &rgb[static_cast<size_t>(y) * width * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
  return 0;
}
