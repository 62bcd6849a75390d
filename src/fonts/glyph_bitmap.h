// The one-bit glyph bitmap that both font engines produce and that travels in
// the display list as the payload of record 15: i16 top, rows, left, width,
// then rows x ((width + 31) >> 5) u32 words, row after row, little-endian.
// Bit 31 of a row's first word is its leftmost pixel (column `left`); a set
// bit is ink; bits past the width are clear. Rows and width may be 0.
#pragma once

#include <cstdint>

struct GlyphBitmap {
  int16_t top;    // row of the first bitmap row, y growing downwards
  int16_t rows;
  int16_t left;   // column of every row's first pixel
  int16_t width;  // pixels per row
};
static_assert(sizeof(GlyphBitmap) == 8, "the words follow the 8-byte header");
