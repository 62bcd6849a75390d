// Glyph bitmaps under the element clip: the box test, the crop to the clip
// box, the region mask, and the recording of what is visible as record 15.
#include <cstring>

#include "displaylist/displaylist.h"
#include "geometry/geometry.h"
#include "scan/scan.h"
#include "text/text.h"

namespace {

// Reduces a glyph bitmap to the pixels its clip shows and records the result. StoreGlyphBitmap
// drives the rest: it tests the bitmap's box against the clip box, then copies a bitmap wholly
// inside a rectangle unchanged, or crops it straight into a display list record. A region clip
// also masks the cropped rows, which must come after the crop because the mask reads the position
// and size the crop wrote. Rows are 32-bit words with the leftmost pixel in the highest bit, and
// boxes are compared in 64 bits so sums cannot overflow.
struct PixelBox {
  int64_t x0, y0, x1, y1;  // inclusive
};

// Clip edges carry 8 fraction bits. The shift rounds down, so -1 becomes pixel -1, where a
// division by 256 would give 0.
PixelBox ClipPixels(const int32_t clip[4]) {
  return {clip[0] >> 8, clip[1] >> 8, clip[2] >> 8, clip[3] >> 8};
}

inline int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }

// Clears the bits at and after `width` in the last word of a row.
inline uint32_t LastWordMask(uint32_t width) {
  const uint32_t used = width & 31;
  // Width 37 leaves 5 used bits and gives 0xF8000000. A multiple of 32 needs its own case, since
  // the formula would clear a full word.
  return used == 0 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> used);
}

}  // namespace

// Returns 1 only for a partial overlap, with the cropped bits' byte count in *size. On 0, *size
// tells the cases apart: 100 is just a nonzero marker for inside, 0 means outside.
int TestBitmapAgainstClip(const GlyphBitmap* b, int32_t left, int32_t top, const int32_t clip[4],
                          uint32_t* size) {
  const PixelBox c = ClipPixels(clip);
  const int64_t right = int64_t(left) + b->width - 1, bottom = int64_t(top) + b->rows - 1;
  if (c.x0 <= left && right <= c.x1 && c.y0 <= top && bottom <= c.y1) {
    *size = 100;
    return 0;
  }
  if (right >= c.x0 && c.x1 >= left && bottom >= c.y0 && c.y1 >= top) {
    // Rounds the visible columns up to words: columns 10 to 41 give 63 >> 5 = 1, columns 10 to 42
    // give 64 >> 5 = 2.
    const int64_t words = (Min(right, c.x1) - Max(left, c.x0) + 32) >> 5;
    const int64_t rows = Min(bottom, c.y1) - Max(top, c.y0) + 1;
    *size = static_cast<uint32_t>(words * rows * 4);  // at most 1024 x 32767 x 4
    return 1;
  }
  *size = 0;
  return 0;
}

// The caller provides `out` with room for the header and the cropped rows; an empty overlap writes
// only the header.
void CropBitmapToClipBox(const GlyphBitmap* b, int32_t left, int32_t top, const int32_t clip[4],
                         GlyphBitmap* out) {
  const PixelBox c = ClipPixels(clip);
  const int64_t right = int64_t(left) + b->width - 1, bottom = int64_t(top) + b->rows - 1;
  const int64_t l = Max(left, c.x0), t = Max(top, c.y0);
  int64_t width = Min(right, c.x1) - l + 1, rows = Min(bottom, c.y1) - t + 1;
  if (width < 0) width = 0;
  if (rows < 0) rows = 0;
  out->top = static_cast<int16_t>(t);
  out->rows = static_cast<int16_t>(rows);
  out->left = static_cast<int16_t>(l);
  out->width = static_cast<int16_t>(width);
  if (width == 0 || rows == 0) return;
  const uint32_t src_words = GlyphRowWords(b->width);
  const uint32_t out_words = GlyphRowWords(int32_t(width));
  const uint32_t d = static_cast<uint32_t>(l - left);
  // With left 10 and a clip starting at 45, d is 35: output starts in source word 1, shifted by 3
  // bits.
  const uint32_t first = d >> 5, shift = d & 31;
  const uint32_t mask = LastWordMask(uint32_t(width));
  const uint32_t* src_rows = GlyphBitmapWords(b);
  uint32_t* out_rows = GlyphBitmapWords(out);
  for (int64_t i = 0; i < rows; ++i) {
    const uint32_t* src = src_rows + uint64_t(t - top + i) * src_words;
    uint32_t* dst = out_rows + uint64_t(i) * out_words;
    for (uint32_t k = 0; k < out_words; ++k) {
      const uint32_t at = first + k;  // < src_words: the crop lies inside the row
      uint32_t w = src[at] << shift;
      // A zero shift must skip this, as shifting by 32 is undefined; the bound keeps the read
      // inside this row.
      if (shift && at + 1 < src_words) w |= src[at + 1] >> (32 - shift);
      dst[k] = w;
    }
    // The last word may have picked up source pixels right of the clip.
    dst[out_words - 1] &= mask;
  }
}

// Walks bitmap rows and region rows together, relying on region rows coming in ascending order.
// Rows without a region row are cleared, so an unreadable region blanks the bitmap. `mask` must
// hold one bitmap row.
int MaskBitmapWithClipRegion(const uint8_t* region, uint32_t region_size, GlyphBitmap* b,
                             uint32_t* mask) {
  if (b->rows <= 0 || b->width <= 0) return 1;
  const uint32_t words = GlyphRowWords(b->width);
  uint32_t* rows = GlyphBitmapWords(b);
  const int32_t left = b->left, right = int32_t(b->left) + b->width - 1;
  SpanRegionReader r;
  int readable = BeginRegionRead(&r, region, region_size);
  int32_t region_row = 0;
  const uint8_t* spans = nullptr;
  uint32_t count = 0;
  int have = readable ? NextRegionRow(&r, &region_row, &spans, &count) : 0;
  for (int32_t i = 0; i < b->rows; ++i) {
    const int32_t y = b->top + i;
    while (have && region_row < y) have = NextRegionRow(&r, &region_row, &spans, &count);
    uint32_t* row = rows + uint64_t(i) * words;
    if (!have || region_row != y) {
      std::memset(row, 0, uint64_t(words) * 4);
      continue;
    }
    std::memset(mask, 0, uint64_t(words) * 4);
    for (uint32_t s = 0; s < count; ++s) {
      const Span16 span = RegionSpanAt(spans, s);
      // Clamping keeps bit offsets inside the row; a span wholly outside leaves x0 > x1 and sets
      // nothing.
      const int32_t x0 = span.x0 > left ? span.x0 : left;
      const int32_t x1 = span.x1 < right ? span.x1 : right;
      for (int32_t x = x0; x <= x1;) {
        // Whole words at a time where the span allows.
        const uint32_t bit = uint32_t(x - left);
        const uint32_t w = bit >> 5, from = bit & 31;
        const uint32_t to = (uint32_t(x1 - left) >> 5) == w ? uint32_t(x1 - left) & 31 : 31;
        const uint32_t n = to - from + 1;
        // With left 0, span 5 to 40 sets 0x07FFFFFF in word 0, then 0xFF800000 in word 1. A full
        // word is separate because 1u << 32 is undefined.
        mask[w] |= (n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1) << (31 - to));
        x += int32_t(n);
      }
    }
    for (uint32_t k = 0; k < words; ++k) row[k] &= mask[k];
  }
  return readable && r.ok ? 1 : 0;
}

// Returns 1 also when nothing is visible; 0 means an allocation or the record failed. `b` stays
// the caller's to free.
int StoreGlyphBitmap(const GlyphBitmap* b, uint32_t size, const GeometryObject* clip,
                     ConversionContext* ctx) {
  if (!b || !clip) return 1;
  const uint16_t kind = clip->ClipKind;
  const bool region = kind == CLIP_REGION_NONZERO || kind == CLIP_REGION_EVENODD ||
                      kind == CLIP_REGION_INTERSECTED;
  if (kind != CLIP_RECT && !region) return 1;  // CLIP_EMPTY and unknown kinds: nothing visible
  const uint64_t bytes = GlyphBitmapBytes(b);
  if (bytes == 0 || size < bytes) return 1;  // a header its block does not hold
  const int32_t box[4] = {clip->ClipLeft, clip->ClipTop, clip->ClipRight, clip->ClipBottom};
  uint32_t estimate = 0;
  const int partly = TestBitmapAgainstClip(b, b->left, b->top, box, &estimate);
  if (!partly && estimate == 0) return 1;

  if (kind == CLIP_RECT && !partly) {
    // Inside: the engine's whole block, as it came.
    void* p = BeginWholeDisplayListRecord(DL_FILL_BITMAP, size, ctx);
    if (!p) return 0;
    std::memcpy(p, b, size);
    return 1;
  }
  if (!partly) estimate = static_cast<uint32_t>(bytes - 8);  // inside: the crop keeps it whole
  // Under a region the row mask is allocated before the record, so that a
  // failure leaves no half-made record behind.
  uint32_t* mask = nullptr;
  if (region && b->width > 0) {
    // Sized for the uncropped width, which the crop can never exceed.
    mask = HostAllocateArray<uint32_t>(GlyphRowWords(b->width), ctx);
    if (!mask) return 0;
  }
  // The 8 extra bytes are the bitmap header: 40 by 10 visible pixels take 2 x 10 x 4 + 8 = 88
  // bytes.
  auto* out = static_cast<GlyphBitmap*>(BeginDisplayListRecord(estimate + 8, ctx));
  if (!out) {
    HostFreeBlock(mask, ctx);
    return 0;
  }
  std::memset(out, 0, uint64_t(estimate) + 8);
  CropBitmapToClipBox(b, b->left, b->top, box, out);
  if (region) MaskBitmapWithClipRegion(clip->ClipRegion, clip->ClipRegionSize, out, mask);
  HostFreeBlock(mask, ctx);
  return FinishDisplayListRecord(DL_FILL_BITMAP, ctx);
}
