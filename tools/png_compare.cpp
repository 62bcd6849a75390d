// png-compare A.png B.png: prints the share of pixels (0 to 1) that differ
// between two images after a one-pixel tolerance: a pixel matches when some
// pixel of the other image within its 3x3 window is within 16 of it in every
// channel; it is counted when it fails that test in either direction. Images
// of different sizes are compared over their common part, the rest counted
// as differing. Exit 1 when an image cannot be read.
// png-compare --size A.png: prints the image's width and height.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

bool Read(const char* path, Image* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  png_color white = {255, 255, 255};
  if (!png_image_finish_read(&image, &white, out->rgb.data(), 0, nullptr)) return false;
  return true;
}

bool Close(const uint8_t* a, const uint8_t* b) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(int(a[c]) - int(b[c])) > 16) return false;
  return true;
}

bool MatchesNear(const Image& a, const Image& b, int x, int y, int w, int h) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      int u = x + dx, v = y + dy;
      if (u < 0 || v < 0 || u >= w || v >= h) continue;
      if (Close(a.At(x, y), b.At(u, v))) return true;
    }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--size") == 0) {
    Image a;
    if (!Read(argv[2], &a)) return 1;
    std::printf("%d %d\n", a.width, a.height);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: png-compare A.png B.png | --size A.png\n");
    return 2;
  }
  Image a, b;
  if (!Read(argv[1], &a) || !Read(argv[2], &b)) {
    std::fprintf(stderr, "png-compare: cannot read %s\n", !a.width ? argv[1] : argv[2]);
    return 1;
  }
  const int w = a.width < b.width ? a.width : b.width;
  const int h = a.height < b.height ? a.height : b.height;
  const double total = double(a.width > b.width ? a.width : b.width) *
                       double(a.height > b.height ? a.height : b.height);
  double differing = total - double(w) * h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!MatchesNear(a, b, x, y, w, h) || !MatchesNear(b, a, x, y, w, h)) differing += 1;
  std::printf("%.6f\n", total > 0 ? differing / total : 0.0);
  return 0;
}
