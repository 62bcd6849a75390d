// The reference painter's brushes, from the record definitions alone: an
// image pixel's sample from prefix sums of the repeat counts, a tile pixel's
// by replaying the tile stream and the row steps pixel by pixel.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace offtest {

// One shape row: the shape row, where its stream starts (shape column) and
// the runs of shape columns it lists, in order.
struct RefShapeRow {
  int32_t y;
  int64_t c0;
  std::vector<std::pair<int64_t, int64_t>> runs;
};
// The rows of a shape record (15, 20, 30, 40); false when it is not one.
bool RefShapeRows(uint32_t opcode, const uint8_t* p, size_t size, std::vector<RefShapeRow>* rows,
                  int32_t* bitmap_words);

// Hands every pixel a brush (paints 11 to 14, payload `brush`) paints of the
// shape rows inside the band to `pixel(y, x, samples)` (samples per target
// plane, for paints 13 and 14 then the alpha sample), columns 0 to
// width - 1. An alpha brush that does not list exactly the target's planes
// and its alpha plane paints nothing.
using RefPixel = std::function<void(int32_t y, int64_t x, const uint8_t* samples)>;
void RefPaintBrush(uint32_t paint, const std::vector<uint8_t>& brush, uint32_t target_planes,
                   uint32_t shape_opcode, const std::vector<RefShapeRow>& rows,
                   int32_t bitmap_words, int32_t band_top, uint32_t band_rows, uint32_t width,
                   const RefPixel& pixel);

}  // namespace offtest
