// Helpers of the raster placement tests: a source raster with a converter,
// a clip geometry, one PaintTransformedRaster call whose records are read
// back from the store, the expansion of a brush record into device pixels,
// and a test-side inverse-mapping sampler in double precision.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "brush/raster.h"
#include "displaylist/displaylist.h"
#include "geometry/geometry.h"
#include "spdl_decode.h"

namespace rastertest {

// Every record of the current store, copied out (the store is then freed).
inline std::vector<std::vector<uint8_t>> TakeRecords(ConversionContext* ctx) {
  std::vector<std::vector<uint8_t>> out;
  DisplayListStore* s = ctx->CurrentStore;
  if (!s) return out;
  for (DisplayListChunk* c = s->FirstChunk; c; c = c->Next) {
    if (!c->Data) continue;
    const uint32_t used = c->Capacity - (c == s->LastChunk ? s->BytesFree : c->BytesFree);
    std::vector<spdl::Record> records;
    std::string error;
    EXPECT_TRUE(spdl::ParseRecords(c->Data, used, &records, &error)) << error;
    for (const spdl::Record& r : records)
      out.emplace_back(c->Data + r.offset, c->Data + r.offset + r.length);
  }
  FreeDisplayListStore(ctx);
  return out;
}

inline spdl::Record AsRecord(const std::vector<uint8_t>& bytes) {
  spdl::Record r;
  std::memcpy(&r.opcode, bytes.data(), 4);
  std::memcpy(&r.length, bytes.data() + 4, 4);
  r.payload = bytes.data() + 8;
  return r;
}

// An element clip: a rectangle in pixels (inclusive right and bottom).
inline GeometryObject ClipRect(int x0, int y0, int x1, int y1, uint16_t kind = CLIP_RECT) {
  GeometryObject g;
  std::memset(&g, 0, sizeof g);
  g.ClipKind = kind;
  g.ClipLeft = x0 * 256;
  g.ClipTop = y0 * 256;
  g.ClipRight = x1 * 256 + 255;
  g.ClipBottom = y1 * 256 + 255;
  return g;
}

struct Placement {
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  float dpi = 96.0f;
  uint32_t format = 8;
  uint32_t kind = COLOR_SRGB, output = OUT_RGB;
  float viewbox[4] = {0, 0, 0, 0};
  float viewport[4] = {0, 0, 0, 0};
  AffineMatrix transform = {1, 0, 0, 1, 0, 0};
  uint32_t tile_mode = TILE_NONE;
  float scale = 1.0f;
  GeometryObject clip = ClipRect(-1000, -1000, 3000, 3000);
};

struct Outcome {
  int result = 0;
  std::vector<std::vector<uint8_t>> records;
};

inline Outcome Place(const Placement& p, ConversionContext* ctx) {
  Outcome o;
  ColorConverter* cv = CreateColorConverter(SAMPLE_BYTE, ctx);
  if (!cv) return o;
  EXPECT_EQ(cv->Select(nullptr, p.kind, p.output, cv), 1);
  EXPECT_EQ(cv->Open(cv, ctx), 1);
  o.result = PaintTransformedRaster(p.pixels.data(), p.width, p.height, p.dpi, p.dpi, p.format,
                                    p.viewbox, p.viewport, &p.transform, p.tile_mode, cv, p.scale,
                                    ctx, &p.clip);
  cv->Destroy(cv, ctx);
  o.records = TakeRecords(ctx);
  return o;
}

// A source whose every sample is distinct: pixel (x, y), channel c.
inline std::vector<uint8_t> Distinct(uint32_t w, uint32_t h, uint32_t channels) {
  std::vector<uint8_t> v(size_t(w) * h * channels);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(1 + (i * 37) % 251);
  return v;
}

// Device pixels of an upright or kind-4 record (kinds 0, 1, 4): the stored
// cell each covers, or none where the mask or the run says transparent.
struct DevicePixels {
  std::map<std::pair<int, int>, std::pair<uint32_t, uint32_t>> cells;  // (x, y) -> (column, row)
};

inline DevicePixels Expand(const spdl::BrushPayload& b) {
  DevicePixels d;
  int y = b.y;
  for (uint32_t r = 0; r < b.stored_rows; ++r) {
    for (int dy = 0; dy < b.row_counts[r]; ++dy, ++y) {
      int x = b.x;
      for (uint32_t c = 0; c < b.columns; ++c) {
        bool shown = true;
        if (b.mask) shown = b.mask[size_t(r) * b.columns + c] == 1;
        if (b.kind == 4)
          shown = c >= b.row_first_column[r] && c < uint32_t(b.row_first_column[r]) + b.row_column_count[r];
        for (int dx = 0; dx < b.column_counts[c]; ++dx, ++x)
          if (shown) d.cells[{x, y}] = {c, r};
      }
    }
  }
  return d;
}

// Where the device point (x, y) falls in the source, in double precision:
// through the inverse brush transform and the viewbox-to-viewport scaling.
// Returns source coordinates relative to the viewbox's first column and row.
struct SourcePoint {
  double s, t;
};

inline SourcePoint MapToSource(const Placement& p, double x, double y) {
  const AffineMatrix& m = p.transform;
  const double det = double(m.m11) * m.m22 - double(m.m21) * m.m12;
  const double px = x - m.dx, py = y - m.dy;
  const double bx = (m.m22 * px - m.m21 * py) / det;
  const double by = (-m.m12 * px + m.m11 * py) / det;
  const double k = p.dpi / 96.0;
  const double sx = p.viewbox[2] / double(p.viewport[2]) * k;
  const double sy = p.viewbox[3] / double(p.viewport[3]) * k;
  return {(bx - p.viewport[0]) * sx, (by - p.viewport[1]) * sy};
}

}  // namespace rastertest
