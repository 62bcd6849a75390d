// What the image and tile painters share: the shape walk that hands a
// sampler every row of a job and, within it, the shape's runs in target
// columns as the record lists them (not clipped: a tile stream moves over
// pixels outside the planes too), and the writer that puts a run of one
// brush sample, or of consecutive samples, into the planes by the rule of
// one class.
#pragma once

#include <cstring>

#include "painters/painters.h"

namespace painters_internal {

// Sampler: int BeginRow(k, row_offset) (1 paint, 0 pass the row, -1 stop the
// walk), void Run(a, b) for target columns a..b inclusive, void EndRow().
template <ShapeKind S, class Sampler>
inline void WalkBrushShape(const ShapeJob& job, const RasterTarget& t, Sampler& s) {
  uint64_t off = job.RowOffset;
  const int64_t xo = job.XOffset;
  if constexpr (S == SHAPE_RECT) {
    const int64_t a = LoadI16(job.Shape + 4) + xo, b = LoadI16(job.Shape + 6) + xo;
    for (uint32_t k = 0; k < job.RowCount; ++k, off += t.RowPitch) {
      const int go = s.BeginRow(k, off);
      if (go < 0) return;
      if (go && a <= b) s.Run(a, b);
      s.EndRow();
    }
  } else if constexpr (S == SHAPE_SPAN) {
    const uint8_t* span = job.Shape;
    for (uint32_t k = 0; k < job.RowCount; ++k, off += t.RowPitch, span += 4) {
      const int go = s.BeginRow(k, off);
      if (go < 0) return;
      const int64_t a = LoadI16(span) + xo, b = LoadI16(span + 2) + xo;
      if (go && a <= b) s.Run(a, b);
      s.EndRow();
    }
  } else if constexpr (S == SHAPE_SPAN_LIST) {
    uint32_t n = job.SpanList.SpansPerRow, m = job.SpanList.BandRowsLeft;
    const uint8_t* p = job.SpanList.NextSpan;
    for (uint32_t k = 0; k < job.RowCount;) {
      if (m == 0) {  // next band header
        n = LoadU16(p);
        m = LoadU16(p + 2);
        p += 4;
        continue;
      }
      const int go = s.BeginRow(k, off);
      if (go < 0) return;
      if (go)
        for (uint32_t j = 0; j < n; ++j) {
          const int64_t a = LoadI16(p + 4 * j) + xo, b = LoadI16(p + 4 * j + 2) + xo;
          if (a <= b) s.Run(a, b);
        }
      s.EndRow();
      p += size_t(n) * 4;
      --m;
      ++k;
      off += t.RowPitch;
    }
  } else {
    static_assert(S == SHAPE_BITMAP);
    const uint8_t* word = job.Shape;
    for (uint32_t k = 0; k < job.RowCount; ++k, off += t.RowPitch, word += size_t(job.WordsPerRow) * 4) {
      const int go = s.BeginRow(k, off);
      if (go < 0) return;
      if (go) {
        int64_t start = -1;  // bit index where the current run of set bits began
        for (uint32_t w = 0; w < job.WordsPerRow; ++w) {
          const uint32_t v = LoadU32(word + 4 * size_t(w));
          const int64_t base = int64_t(w) * 32;
          uint32_t pos = 0;
          while (pos < 32) {
            uint32_t rest = v << pos;
            if (start < 0) {
              if (rest == 0) break;
              pos += static_cast<uint32_t>(__builtin_clz(rest));
              start = base + pos;
              rest = v << pos;
            }
            pos += rest == 0xFFFFFFFFu ? 32 : static_cast<uint32_t>(__builtin_clz(~rest));
            if (pos >= 32) break;  // the run goes on into the next word
            s.Run(start + xo, base + pos - 1 + xo);
            start = -1;
          }
        }
        if (start >= 0) s.Run(start + xo, int64_t(job.WordsPerRow) * 32 - 1 + xo);
      }
      s.EndRow();
    }
  }
}

// n bytes of v from d: short runs (a scaled brush's columns) without a call.
inline void SetRun(uint8_t* d, uint8_t v, size_t n) {
  if (n >= 16) {
    std::memset(d, v, n);
  } else if (n >= 4) {
    const uint32_t w = 0x01010101u * v;
    if (n >= 8) {
      const uint64_t w8 = uint64_t(w) << 32 | w;
      std::memcpy(d, &w8, 8);
      std::memcpy(d + n - 8, &w8, 8);
    } else {
      std::memcpy(d, &w, 4);
      std::memcpy(d + n - 4, &w, 4);
    }
  } else {
    for (size_t i = 0; i < n; ++i) d[i] = v;
  }
}

// Writes brush samples into one row of the target by the rule of class C.
// `src[p]` is the sample row feeding colour plane p (for CLASS_PLAIN only
// src[plane] is read); columns are target columns inside the row.
template <PainterClass C>
struct BrushRunWriter {
  const RasterTarget* t;
  uint32_t planes;
  uint32_t plane;  // CLASS_PLAIN: the plane of the call
  uint8_t sa;
  uint8_t* row[kMaxTargetPlanes];
  uint8_t* alpha;

  BrushRunWriter(const PainterCall& call)
      : t(call.Target), planes(call.Target->PlaneCount), plane(call.Plane),
        sa(static_cast<uint8_t>(call.Target->ColorAlpha)) {}

  void SetRow(uint64_t off) {
    if constexpr (C == CLASS_PLAIN) {
      row[0] = t->Planes[plane] + off;
    } else {
      for (uint32_t p = 0; p < planes; ++p) row[p] = t->Planes[p] + off;
      alpha = t->AlphaPlane + off;
    }
  }

  // n pixels from column x, all of sample j.
  void Fill(int64_t x, size_t n, const uint8_t* const* src, size_t j) {
    if constexpr (C == CLASS_PLAIN) {
      SetRun(row[0] + x, src[plane][j], n);
    } else if constexpr (C == CLASS_OPAQUE || C == CLASS_REPLACE) {
      for (uint32_t p = 0; p < planes; ++p) SetRun(row[p] + x, src[p][j], n);
      SetRun(alpha + x, C == CLASS_OPAQUE ? 255 : sa, n);
    } else {
      static_assert(C == CLASS_BLEND);
      uint8_t s[kMaxTargetPlanes];
      for (uint32_t p = 0; p < planes; ++p) s[p] = src[p][j];
      if (n < 8) {
        for (size_t i = 0; i < n; ++i) BlendPixel(row, alpha, size_t(x) + i, s, sa, planes);
        return;
      }
      // Runs of one backdrop alpha: opaque and transparent ones plane by plane.
      size_t at = size_t(x);
      const size_t end = at + n;
      while (at < end) {
        const uint8_t da = alpha[at];
        size_t stop = at + 1;
        if (da == 255 || da == 0) stop += RunLength(alpha + stop, end - stop, da);
        if (da == 255) {
          for (uint32_t p = 0; p < planes; ++p) BlendOpaqueRun(row[p] + at, stop - at, s[p], sa);
        } else if (da == 0) {
          for (uint32_t p = 0; p < planes; ++p) std::memset(row[p] + at, s[p], stop - at);
          std::memset(alpha + at, sa, stop - at);
        } else {
          BlendPixel(row, alpha, at, s, sa, planes);
        }
        at = stop;
      }
    }
  }

  // Copies columns lo..hi of the row at `from` into the current row: a row
  // that repeats the one above (classes that do not read the target).
  void CopyRow(uint64_t from, uint64_t to, int64_t lo, int64_t hi) {
    const size_t n = size_t(hi - lo + 1);
    if constexpr (C == CLASS_PLAIN) {
      std::memcpy(t->Planes[plane] + to + lo, t->Planes[plane] + from + lo, n);
    } else {
      for (uint32_t p = 0; p < planes; ++p) std::memcpy(t->Planes[p] + to + lo, t->Planes[p] + from + lo, n);
      std::memcpy(t->AlphaPlane + to + lo, t->AlphaPlane + from + lo, n);
    }
  }

  // n pixels from column x taking samples j, j + 1, ... (one column each).
  void Copy(int64_t x, size_t n, const uint8_t* const* src, size_t j) {
    if constexpr (C == CLASS_PLAIN) {
      std::memcpy(row[0] + x, src[plane] + j, n);
    } else if constexpr (C == CLASS_OPAQUE || C == CLASS_REPLACE) {
      for (uint32_t p = 0; p < planes; ++p) std::memcpy(row[p] + x, src[p] + j, n);
      std::memset(alpha + x, C == CLASS_OPAQUE ? 255 : sa, n);
    } else {
      uint8_t s[kMaxTargetPlanes];
      for (size_t i = 0; i < n; ++i) {
        for (uint32_t p = 0; p < planes; ++p) s[p] = src[p][j + i];
        BlendPixel(row, alpha, size_t(x) + i, s, sa, planes);
      }
    }
  }
};

}  // namespace painters_internal
