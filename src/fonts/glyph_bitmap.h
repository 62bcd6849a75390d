// The one-bit glyph bitmap that both font engines hand to the glyph run, and
// that travels as the payload of display-list record 15.
//
// Uses nothing.
#pragma once

#include <cstdint>

// Header of a glyph bitmap; `rows` rows of (width + 31) >> 5 u32 words follow
// it, top row first, the leftmost pixel of a row in bit 31 of its first word,
// bits right of the last pixel 0. While an engine hands it over, top and left
// are device pixels relative to the glyph origin (y grows downwards).
struct GlyphBitmap {
  int16_t top;
  int16_t rows;
  int16_t left;
  int16_t width;
};
static_assert(sizeof(GlyphBitmap) == 8, "header of 8 bytes");

inline uint32_t* GlyphBitmapWords(GlyphBitmap* bitmap) {
  return reinterpret_cast<uint32_t*>(bitmap + 1);
}
inline const uint32_t* GlyphBitmapWords(const GlyphBitmap* bitmap) {
  return reinterpret_cast<const uint32_t*>(bitmap + 1);
}
