// Helpers of the CFF engine's tests: Debian font files, their 'CFF ' table,
// rendering through the engine into a plain pixel grid.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cff_builder.h"
#include "fonts/cff/cff_internal.h"

namespace cfftest {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  return cffbuild::ReadFileBytes(path.c_str());
}
inline std::vector<uint8_t> CffTable(const std::vector<uint8_t>& font) {
  return cffbuild::CffTableOf(font);
}

// The matrix the glyph run gives for an upright glyph of `em` pixels.
inline void UprightMatrix(float em, float k[6]) {
  k[0] = 0.064f * em;
  k[1] = 0;
  k[2] = 0;
  k[3] = -0.064f * em;
  k[4] = 0;
  k[5] = 0;
}

// A rendered glyph as absolute pixels (relative to the pen), row-major.
struct Grid {
  int top = 0, left = 0, rows = 0, width = 0;
  std::vector<uint8_t> px;
  int32_t advance_x = 0, advance_y = 0, origin[2] = {0, 0};
  std::vector<uint8_t> raw;  // the bitmap bytes as returned
  bool At(int x, int y) const {
    x -= left;
    y -= top;
    if (x < 0 || y < 0 || x >= width || y >= rows) return false;
    return px[size_t(y) * width + x] != 0;
  }
  size_t Ink() const {
    size_t n = 0;
    for (uint8_t v : px) n += v;
    return n;
  }
};

inline Grid FromBitmap(const GlyphBitmap* g) {
  Grid out;
  out.top = g->top;
  out.left = g->left;
  out.rows = g->rows;
  out.width = g->width;
  out.px.assign(size_t(g->rows) * (g->width > 0 ? g->width : 0), 0);
  uint32_t words = g->width > 0 ? (uint32_t(g->width) + 31) >> 5 : 0;
  const uint32_t* bits = reinterpret_cast<const uint32_t*>(g + 1);
  for (int y = 0; y < g->rows; ++y)
    for (int x = 0; x < g->width; ++x)
      out.px[size_t(y) * g->width + x] = (bits[y * words + (x >> 5)] >> (31 - (x & 31))) & 1;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(g);
  out.raw.assign(b, b + 8 + size_t(g->rows) * words * 4);
  return out;
}

// Renders through RenderCffGlyph; false when it returns 0.
inline bool Render(const std::vector<uint8_t>& cff, uint16_t glyph, const float* k,
                   ConversionContext* ctx, Grid* out) {
  GlyphBitmap* g = nullptr;
  Grid r;
  if (!RenderCffGlyph(cff.data(), glyph, 1, ctx, uint32_t(cff.size()), k, 12, &g, &r.advance_x,
                      &r.advance_y, r.origin))
    return false;
  Grid grid = FromBitmap(g);
  grid.advance_x = r.advance_x;
  grid.advance_y = r.advance_y;
  grid.origin[0] = r.origin[0];
  grid.origin[1] = r.origin[1];
  HostFreeBlock(g, ctx);
  *out = grid;
  return true;
}

inline std::string Ascii(const Grid& g) {
  std::string s;
  for (int y = 0; y < g.rows; ++y) {
    for (int x = 0; x < g.width; ++x) s += g.px[size_t(y) * g.width + x] ? '#' : '.';
    s += '\n';
  }
  return s;
}

}  // namespace cfftest
