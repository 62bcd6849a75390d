// Synthetic bold: dilation of one-bit glyph bitmaps. Rows are shifted right
// across word boundaries (bit 0 of a word moves into bit 31 of the next); a
// pass that needs more bits than the last word has spare writes one more word
// per row. The result is re-centred on the original bitmap.
#include <cstring>

#include "text/text.h"

namespace {

constexpr int32_t kMaxBitmapExtent = 32767;  // the i16 fields of the header

// Walks a row of `words` words word by word, words past its end reading as
// 0, keeping the word before: Shifted(k) is word i of row >> k (bit 0 of a
// word moves into bit 32 - k of the next), Spread() word i of
// r | r >> 1 | r >> 2. A null row reads as all 0.
class RowWalk {
 public:
  RowWalk(const uint32_t* row, uint32_t words) : row_(row), words_(row ? words : 0) {}
  void Step(uint32_t i) {
    before_ = here_;
    here_ = i < words_ ? row_[i] : 0;
  }
  uint32_t Shifted(uint32_t k) const { return k == 0 ? here_ : here_ >> k | before_ << (32 - k); }
  uint32_t Spread() const { return here_ | Shifted(1) | Shifted(2); }

 private:
  const uint32_t* row_;
  uint32_t words_;
  uint32_t here_ = 0, before_ = 0;
};

const uint32_t* SourceRow(const uint32_t* src, uint32_t words, uint32_t rows, int64_t k) {
  return k >= 0 && k < rows ? src + uint64_t(k) * words : nullptr;
}

void Dilate(uint32_t words, uint32_t rows, const uint32_t* src, uint32_t* dst, uint32_t out_words,
            bool square) {
  for (uint32_t j = 0; j < rows + 2; ++j) {
    RowWalk a(SourceRow(src, words, rows, int64_t(j) - 2), words);
    RowWalk b(SourceRow(src, words, rows, int64_t(j) - 1), words);
    RowWalk c(SourceRow(src, words, rows, j), words);
    uint32_t* out = dst + uint64_t(j) * out_words;
    for (uint32_t i = 0; i < out_words; ++i) {
      a.Step(i);
      b.Step(i);
      c.Step(i);
      const uint32_t outer = square ? a.Spread() | c.Spread() : a.Shifted(1) | c.Shifted(1);
      out[i] = b.Spread() | outer;
    }
  }
}

// One horizontal pass over every row: row | row >> 1 (| row >> 2 at reach 2).
void Widen(uint32_t words, uint32_t rows, const uint32_t* src, uint32_t* dst, uint32_t out_words,
           uint32_t reach) {
  for (uint32_t j = 0; j < rows; ++j) {
    RowWalk row(src + uint64_t(j) * words, words);
    uint32_t* out = dst + uint64_t(j) * out_words;
    for (uint32_t i = 0; i < out_words; ++i) {
      row.Step(i);
      out[i] = reach == 2 ? row.Spread() : row.Shifted(0) | row.Shifted(1);
    }
  }
}

// Shape of the bitmap between passes.
struct PassShape {
  uint32_t words, rows, spare;
};

// A pass growing the width by `grow` bits: one more word when the spare bits
// do not hold them.
PassShape Grow(PassShape s, uint32_t grow, uint32_t add_rows) {
  if (s.spare >= grow) {
    s.spare -= grow;
  } else {
    s.words += 1;
    s.spare = s.spare + 32 - grow;
  }
  s.rows += add_rows;
  return s;
}

}  // namespace

void DilateBitmapSquare(uint32_t words, uint32_t rows, const uint32_t* src, uint32_t* dst) {
  Dilate(words, rows, src, dst, words, true);
}
void DilateBitmapSquareWiden(uint32_t words, uint32_t rows, const uint32_t* src, uint32_t* dst) {
  Dilate(words, rows, src, dst, words + 1, true);
}
void DilateBitmapPlus(uint32_t words, uint32_t rows, const uint32_t* src, uint32_t* dst) {
  Dilate(words, rows, src, dst, words, false);
}
void DilateBitmapPlusWiden(uint32_t words, uint32_t rows, const uint32_t* src, uint32_t* dst) {
  Dilate(words, rows, src, dst, words + 1, false);
}

int EmboldenGlyphBitmap(GlyphBitmap** bitmap, uint32_t* size, int32_t level,
                        ConversionContext* ctx) {
  if (!bitmap || !*bitmap) return 0;
  GlyphBitmap* old = *bitmap;
  if (old->width <= 0 || old->rows <= 0) return 1;
  if (level < 0) level = 0;
  const PassShape start = {GlyphRowWords(old->width), uint32_t(old->rows),
                           GlyphRowWords(old->width) * 32 - uint32_t(old->width)};

  // Passes: level 0 and 1 widen rows; 2 is one square pass; n >= 3 (rounded
  // up to even) is n/2 - 1 square passes and one plus pass.
  uint32_t squares = 0, pluses = 0;
  if (level == 2) {
    squares = 1;
  } else if (level >= 3) {
    const uint32_t n = (uint32_t(level) + 1) & ~1u;
    squares = n / 2 - 1;
    pluses = 1;
  }
  const uint32_t passes = squares + pluses;
  // Each pass adds 2 pixels both ways: anything past the i16 header is refused
  // before sizes are computed.
  const int64_t grow = level <= 1 ? level + 1 : 2 * int64_t(passes);
  if (old->width + grow > kMaxBitmapExtent || (level >= 2 && old->rows + grow > kMaxBitmapExtent))
    return 0;

  PassShape end = start, before_last = start;
  if (level <= 1) {
    end = Grow(start, uint32_t(level) + 1, 0);
  } else {
    for (uint32_t p = 0; p < passes; ++p) {
      before_last = end;
      end = Grow(end, 2, 2);
    }
  }
  const int32_t new_width = int32_t(end.words * 32 - end.spare);
  const int32_t new_rows = int32_t(end.rows);
  const int32_t new_left = old->left - ((new_width - old->width) >> 1);
  const int32_t new_top = old->top - ((new_rows - old->rows) >> 1);
  if (new_left < -32768 || new_top < -32768) return 0;
  const uint64_t out_bytes = CheckedBlockSize(uint64_t(end.words) * end.rows, 4);
  if (out_bytes + 8 > kMaxBlockBytes) return 0;
  auto* out = static_cast<GlyphBitmap*>(HostAllocateChecked(out_bytes + 8, ctx));
  if (!out) return 0;
  const uint32_t* src = GlyphBitmapWords(old);

  if (level <= 1) {
    Widen(start.words, start.rows, src, GlyphBitmapWords(out), end.words, uint32_t(level) + 1);
  } else if (passes == 1) {
    Dilate(start.words, start.rows, src, GlyphBitmapWords(out), end.words, true);
  } else {
    // Intermediate passes alternate between a scratch block and the result so
    // that the last one lands in the result.
    // Shapes only grow: the pass before the last is the largest intermediate.
    const uint64_t scratch_bytes = uint64_t(before_last.words) * before_last.rows * 4;
    auto* scratch = static_cast<uint32_t*>(HostAllocateChecked(scratch_bytes, ctx));
    if (!scratch) {
      HostFreeBlock(out, ctx);
      return 0;
    }
    uint32_t* buffers[2] = {GlyphBitmapWords(out), scratch};
    const uint32_t* from = src;
    PassShape shape = start;
    for (uint32_t p = 0; p < passes; ++p) {
      uint32_t* to = buffers[(passes - 1 - p) & 1];
      const PassShape next = Grow(shape, 2, 2);
      Dilate(shape.words, shape.rows, from, to, next.words, p < squares);
      from = to;
      shape = next;
    }
    HostFreeBlock(scratch, ctx);
  }

  out->width = static_cast<int16_t>(new_width);
  out->rows = static_cast<int16_t>(new_rows);
  out->left = static_cast<int16_t>(new_left);
  out->top = static_cast<int16_t>(new_top);
  HostFreeBlock(old, ctx);
  *bitmap = out;
  *size = static_cast<uint32_t>(out_bytes + 8);
  return 1;
}
