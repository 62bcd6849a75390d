// The four shape walks shared by every painter family. A walk visits the rows
// of a ShapeJob from its first row down and hands each run of target columns
// to paint, left to right as the shape lists them, to a callback
// run(k, row_offset, x0, x1), columns already clipped to [0, RowWidth - 1]
// (a span reaching outside the planes would otherwise be written there).
// The dispatchers have checked that every byte a walk reads lies in its record.
#pragma once

#include <cstring>

#include "painters/painters.h"

namespace painters_internal {

// Shape columns [x0, x1] as target columns inside the row; false when none.
inline bool ClipColumns(int64_t x0, int64_t x1, int32_t x_offset, uint32_t row_width, int32_t* c0,
                        int32_t* c1) {
  int64_t a = x0 + x_offset, b = x1 + x_offset;
  if (a < 0) a = 0;
  if (b > int64_t(row_width) - 1) b = int64_t(row_width) - 1;
  if (a > b) return false;
  *c0 = static_cast<int32_t>(a);
  *c1 = static_cast<int32_t>(b);
  return true;
}

template <ShapeKind S, class Run>
inline void WalkShape(const ShapeJob& job, const RasterTarget& t, Run&& run) {
  const uint32_t width = t.RowWidth;
  uint64_t off = job.RowOffset;
  int32_t c0, c1;
  if constexpr (S == SHAPE_RECT) {
    if (!ClipColumns(LoadI16(job.Shape + 4), LoadI16(job.Shape + 6), job.XOffset, width, &c0, &c1))
      return;
    for (uint32_t k = 0; k < job.RowCount; ++k, off += t.RowPitch) run(k, off, c0, c1);
  } else if constexpr (S == SHAPE_SPAN) {
    const uint8_t* span = job.Shape;
    for (uint32_t k = 0; k < job.RowCount; ++k, off += t.RowPitch, span += 4)
      if (ClipColumns(LoadI16(span), LoadI16(span + 2), job.XOffset, width, &c0, &c1))
        run(k, off, c0, c1);
  } else if constexpr (S == SHAPE_SPAN_LIST) {
    uint32_t n = job.SpanList.SpansPerRow, m = job.SpanList.BandRowsLeft;
    const uint8_t* p = job.SpanList.NextSpan;
    uint32_t k = 0;
    while (k < job.RowCount) {
      if (m == 0) {  // next band header
        n = LoadU16(p);
        m = LoadU16(p + 2);
        p += 4;
        continue;
      }
      uint32_t rows = m < job.RowCount - k ? m : job.RowCount - k;
      for (uint32_t r = 0; r < rows; ++r, ++k, off += t.RowPitch)
        for (uint32_t j = 0; j < n; ++j, p += 4)
          if (ClipColumns(LoadI16(p), LoadI16(p + 2), job.XOffset, width, &c0, &c1))
            run(k, off, c0, c1);
      m -= rows;
    }
  } else {
    static_assert(S == SHAPE_BITMAP);
    const uint8_t* word = job.Shape;
    for (uint32_t k = 0; k < job.RowCount; ++k, off += t.RowPitch) {
      int64_t start = -1;  // shape bit index where the current run began
      auto emit = [&](int64_t last) {
        if (ClipColumns(start, last, job.XOffset, width, &c0, &c1)) run(k, off, c0, c1);
        start = -1;
      };
      for (uint32_t w = 0; w < job.WordsPerRow; ++w, word += 4) {
        const uint32_t v = LoadU32(word);
        const int64_t base = int64_t(w) * 32;
        if (v == 0xFFFFFFFFu) {
          if (start < 0) start = base;
          continue;
        }
        uint32_t pos = 0;  // bits of the word taken, from bit 31 down
        while (pos < 32) {
          if (start < 0) {
            const uint32_t rest = v << pos;
            if (rest == 0) break;
            pos += static_cast<uint32_t>(__builtin_clz(rest));
            start = base + pos;
          }
          // Set bits from pos on (the word is not all ones, so ~rest != 0).
          pos += static_cast<uint32_t>(__builtin_clz(~(v << pos)));
          if (pos >= 32) break;  // the run goes on into the next word
          emit(base + pos - 1);
        }
      }
      if (start >= 0) emit(int64_t(job.WordsPerRow) * 32 - 1);
    }
  }
}

}  // namespace painters_internal
