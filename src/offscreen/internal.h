// Helpers shared by the files of offscreen/: a little-endian store for the
// raster header and pass buffers, and the row preset.
#pragma once

#include <cstring>

#include "base/base.h"
#include "offscreen/offscreen.h"

namespace offscreen_internal {

inline void StoreU16(uint8_t* p, uint32_t v) {
  uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}

// Presets `rows` interleaved rows: `planes` colour rows of 255, then one
// alpha row of `alpha`.
inline void PresetRows(uint8_t* at, uint32_t rows, uint32_t width, uint32_t planes, uint8_t alpha) {
  for (uint32_t r = 0; r < rows; ++r) {
    std::memset(at, 255, size_t(planes) * width);
    at += size_t(planes) * width;
    std::memset(at, alpha, width);
    at += width;
  }
}

// The target over a whole interleaved raster of `rows` x `width`, shape row
// `first_row` at its top, with the interpreter at the table's first block.
void InitRasterTarget(RasterTarget* t, uint8_t* samples, int32_t first_row, uint32_t rows,
                      uint32_t width, uint32_t planes, const BlockTableEntry* table,
                      ConversionContext* ctx);

}  // namespace offscreen_internal
