// The one-bit glyph image that both font engines hand to the glyph run and
// that a DL_FILL_BITMAP record carries.
#pragma once

#include <cstdint>

// Little-endian header, then `rows` rows of (width + 31) >> 5 u32 words, top
// to bottom; bit 31 of a word is its leftmost pixel, 1 = ink, bits past the
// last pixel are 0. From an engine, top and left are relative to the pen.
struct GlyphBitmap {
  int16_t top, rows, left, width;
};
static_assert(sizeof(GlyphBitmap) == 8);
