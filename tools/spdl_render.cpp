// spdl-render FILE OUT.png [--band N] [--pnm] [--time]: draws a page file as
// the library draws off-screen content: the library's own display-list
// interpreter renders the records into bands of N rows (default 512) on opaque
// white paper, in gray or RGB as the M header line's colour mode says, written
// as a PNG, or with --pnm as binary PNM (P5 gray, P6 RGB) without compression,
// each band written as soon as it is drawn. --time prints the wall time spent in the band renderer on stderr. The
// decoder checks the header and the framing first; a page it refuses is named
// on stderr and still drawn as far as the renderer reads it (exit 1).
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// One RGB row from the band's planes.
void Interleave(const uint8_t* __restrict red, const uint8_t* __restrict green,
                const uint8_t* __restrict blue, size_t width, uint8_t* __restrict out) {
  for (size_t x = 0; x < width; ++x) {
    out[3 * x] = red[x];
    out[3 * x + 1] = green[x];
    out[3 * x + 2] = blue[x];
  }
}

int Usage() {
  std::fprintf(stderr, "usage: spdl-render FILE OUT.png [--band N] [--pnm] [--time]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  long band_rows = 512;
  bool pnm = false, timed = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pnm") == 0) {
      pnm = true;
    } else if (std::strcmp(argv[i], "--time") == 0) {
      timed = true;
    } else if (std::strcmp(argv[i], "--band") == 0 && i + 1 < argc) {
      char* end = nullptr;
      band_rows = std::strtol(argv[++i], &end, 10);
      if (!end || *end || band_rows < 1 || band_rows > 32767) return Usage();
    } else {
      return Usage();
    }
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "spdl-render: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> file;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    file.insert(file.end(), chunk, chunk + in.gcount());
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

  // A PNG is written from the whole page; a PNM band by band.
  FILE* pnm_out = nullptr;
  if (pnm) {
    pnm_out = std::fopen(argv[2], "wb");
    if (!pnm_out || std::fprintf(pnm_out, "P%c\n%d %d\n255\n", planes == 1 ? '5' : '6', width,
                                 height) < 0) {
      if (pnm_out) std::fclose(pnm_out);
      std::fprintf(stderr, "spdl-render: cannot write %s\n", argv[2]);
      return 1;
    }
  }
  const size_t pitch = size_t(planes + 1) * width;
  const size_t row_bytes = size_t(width) * planes;
  std::vector<uint8_t> band(pitch * size_t(band_rows));
  std::vector<uint8_t> image(row_bytes * size_t(pnm ? band_rows : height));
  std::chrono::steady_clock::duration rendering{};
  bool written = true;
  for (int top = 0; top < height; top += static_cast<int>(band_rows)) {
    const uint32_t rows = static_cast<uint32_t>(height - top < band_rows ? height - top : band_rows);
    BandRaster b{band.data(), top, rows, static_cast<uint32_t>(width), planes, 1};
    const auto start = std::chrono::steady_clock::now();
    RenderDisplayListToBand(table, b, &ctx);
    rendering += std::chrono::steady_clock::now() - start;
    uint8_t* rows_out = &image[pnm ? 0 : size_t(top) * row_bytes];
    for (uint32_t y = 0; y < rows; ++y) {
      const uint8_t* src = band.data() + y * pitch;
      uint8_t* dst = rows_out + y * row_bytes;
      if (planes == 1) {
        std::memcpy(dst, src, size_t(width));
        continue;
      }
      Interleave(src, src + width, src + 2 * size_t(width), size_t(width), dst);
    }
    if (pnm_out) written = written && std::fwrite(rows_out, row_bytes, rows, pnm_out) == rows;
  }
  if (timed)
    std::fprintf(stderr, "spdl-render: band rendering %.6f s\n",
                 std::chrono::duration<double>(rendering).count());
  if (pnm_out) written = std::fclose(pnm_out) == 0 && written;
  else written = WritePng(argv[2], width, height, planes, image);
  if (!written) {
    std::fprintf(stderr, "spdl-render: cannot write %s\n", argv[2]);
    return 1;
  }
  return status;
}
