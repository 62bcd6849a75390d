// Display lists for the off-screen renderer's tests: a builder of records,
// a renderer entry for a list split into chunks, and a reference painter
// written from the record definitions alone (pixel sets from the decoder in
// tools/, one compositing formula per class, groups on planes of their own).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "xps2spdl.h"

namespace offtest {

using Span = std::pair<int16_t, int16_t>;

// A brush payload (records 11 to 14, 111 and 112), field by field.
struct BrushSpec {
  int16_t y = 0, rows = 0, x = 0;
  uint16_t width = 0;
  std::vector<uint8_t> plane_index = {0};  // P entries
  uint16_t kind = 0, fraction_x = 0, fraction_y = 0;
  int32_t skew_x = 0, skew_y = 0, skew_y_source = 0;  // kinds 2 and 3
  uint16_t columns = 0, source_rows = 0;
  std::vector<uint16_t> column_repeats, row_repeats;
  std::vector<uint16_t> first_column, column_count;  // kind 4
  std::vector<uint8_t> mask;                         // kinds 1 and 3
  std::vector<uint8_t> samples;                      // the planes, one after the other
};
std::vector<uint8_t> BrushPayload(const BrushSpec& s);

struct ListBuilder {
  std::vector<uint8_t> bytes;

  void Record(uint32_t opcode, const std::vector<uint8_t>& payload);
  void Color(const std::vector<uint8_t>& values);                 // code n, alpha 255
  void ColorAlpha(const std::vector<uint8_t>& values, uint8_t a);  // code 100 + n
  void Rect(int16_t y0, int16_t rows, int16_t x0, int16_t x1);
  void Spans(int16_t y0, const std::vector<Span>& spans, bool prefix = false);
  // Bands of {spans per row, rows}; each row lists its spans.
  void SpanList(int16_t first, const std::vector<std::vector<std::vector<Span>>>& bands);
  // rows of bit strings ('1' set), leftmost first.
  void Bitmap(int16_t top, int16_t left, int16_t width, const std::vector<std::string>& rows);
  // A record 90 of one span block.
  void SpanBlock(int16_t y0, const std::vector<std::vector<Span>>& rows);
  // A record 90 of one polygon block with one polygon: chains in 24.8.
  void Polygon(int16_t y0, int16_t rows, const std::vector<std::pair<int32_t, int32_t>>& left,
               const std::vector<std::pair<int32_t, int32_t>>& right);
  void BeginGroup(bool replace = false);
  void EndGroup(uint16_t alpha);
  void Brush(uint32_t opcode, const BrushSpec& s) { Record(opcode, BrushPayload(s)); }
  // 111 (image mask) or 112 (tile mask).
  void EndGroupMask(uint32_t opcode, const BrushSpec& s) { Record(opcode, BrushPayload(s)); }
};

struct Raster {
  uint32_t planes = 3, width = 0, rows = 0;
  std::vector<uint8_t> samples;  // rows x (planes + 1) x width, interleaved
  uint8_t& At(uint32_t plane, uint32_t y, uint32_t x) {
    return samples[(size_t(y) * (planes + 1) + plane) * width + x];
  }
};

// Renders chunks through RenderDisplayListToBand: rows first_row ..
// first_row + rows - 1 of a width-column raster; paper transparent.
Raster RenderBand(ConversionContext* ctx, const std::vector<std::vector<uint8_t>>& chunks,
                  uint32_t planes, uint32_t width, int32_t first_row, uint32_t rows);
// The whole raster, cut into bands of band_rows rows, joined.
Raster RenderInBands(ConversionContext* ctx, const std::vector<uint8_t>& list, uint32_t planes,
                     uint32_t width, uint32_t rows, uint32_t band_rows);

// The reference: same layout, same paper. Brushes restart their per-call
// state (a tile's row phase and fraction count) at every band of band_rows
// rows, as the renderer's painters do (0: one band).
Raster ReferencePaint(const std::vector<uint8_t>& list, uint32_t planes, uint32_t width,
                      uint32_t rows, uint32_t band_rows = 0);

}  // namespace offtest
