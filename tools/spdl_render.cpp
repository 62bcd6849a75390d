// spdl-render FILE OUT.png [--band N]: draws a page file as the library draws
// off-screen content: the library's own display-list interpreter renders the
// records into bands of N rows (default 512) on opaque white paper, in gray
// or RGB as the M header line's colour mode says, written as a PNG. The
// decoder checks the header and the framing first; a page it refuses is
// named on stderr and still drawn as far as the renderer reads it (exit 1).
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/context.h"
#include "offscreen/offscreen.h"
#include "spdl_decode.h"

namespace {

void* Allocate(uint32_t size) { return std::malloc(size); }
void Free(void* block) { std::free(block); }
void* Reallocate(void* block, uint32_t size) { return std::realloc(block, size); }

bool WritePng(const char* path, int width, int height, uint32_t planes,
              const std::vector<uint8_t>& image) {
  FILE* out = std::fopen(path, "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               planes == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<uint8_t*>(&image[size_t(y) * width * planes]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}

int Usage() {
  std::fprintf(stderr, "usage: spdl-render FILE OUT.png [--band N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) return Usage();
  long band_rows = 512;
  if (argc == 5) {
    if (std::strcmp(argv[3], "--band") != 0) return Usage();
    char* end = nullptr;
    band_rows = std::strtol(argv[4], &end, 10);
    if (!end || *end || band_rows < 1 || band_rows > 32767) return Usage();
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "spdl-render: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string header;
  size_t at = 0;
  if (!spdl::SplitFile(file, &header, &at)) {
    std::fprintf(stderr, "spdl-render: %s: unterminated header line\n", argv[1]);
    return 1;
  }
  int width = 0, height = 0, xres = 0, yres = 0, mode = 0;
  if (std::sscanf(header.c_str(), "M %d %d %d %d %d", &width, &height, &xres, &yres, &mode) != 5 ||
      width <= 0 || height <= 0 || width > 32767 || height > 32767) {
    std::fprintf(stderr, "spdl-render: %s: no usable M header line\n", argv[1]);
    return 1;
  }
  int status = 0;
  {
    std::vector<spdl::Record> records;
    std::string error;
    if (!spdl::ParseRecords(file.data() + at, file.size() - at, &records, &error)) {
      std::fprintf(stderr, "spdl-render: %s: %s (drawn as far as it reads)\n", argv[1], error.c_str());
      status = 1;
    }
  }
  const uint32_t planes = mode - 100 == 1 ? 1 : 3;  // the M line holds the colour mode + 100

  ConversionContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  ctx.HostAllocate = Allocate;
  ctx.HostFree = Free;
  ctx.HostReallocate = Reallocate;
  BlockTableEntry table[2] = {{file.data() + at, file.size() - at}, {nullptr, 0}};
  if (file.size() == at) table[0] = {nullptr, 0};

  const size_t pitch = size_t(planes + 1) * width;
  std::vector<uint8_t> band(pitch * size_t(band_rows));
  std::vector<uint8_t> image(size_t(width) * height * planes);
  for (int top = 0; top < height; top += static_cast<int>(band_rows)) {
    const uint32_t rows = static_cast<uint32_t>(height - top < band_rows ? height - top : band_rows);
    BandRaster b{band.data(), top, rows, static_cast<uint32_t>(width), planes, 1};
    RenderDisplayListToBand(table, b, &ctx);
    for (uint32_t y = 0; y < rows; ++y) {
      const uint8_t* src = band.data() + y * pitch;
      uint8_t* dst = &image[(size_t(top) + y) * width * planes];
      for (int x = 0; x < width; ++x)
        for (uint32_t p = 0; p < planes; ++p) dst[size_t(x) * planes + p] = src[p * size_t(width) + x];
    }
  }
  if (!WritePng(argv[2], width, height, planes, image)) {
    std::fprintf(stderr, "spdl-render: cannot write %s\n", argv[2]);
    return 1;
  }
  return status;
}
