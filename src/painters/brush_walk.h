// What the image and tile painters share: the shape walk that hands a
// sampler every row of a job and, within it, the shape's runs in target
// columns as the record lists them (not clipped: a tile stream moves over
// pixels outside the planes too), and the writer that puts a run of one
// brush sample, or of consecutive samples, into the planes by the rule of
// one class.
#pragma once

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  } else {  // 0 to 3 bytes, stored without a loop (a loop becomes a memset call)
    const uint16_t w2 = uint16_t(0x0101u * v);
    if (n & 2) std::memcpy(d, &w2, 2);
    if (n & 1) d[n - 1] = v;
  }
}

// The over rule on an opaque run with a sample per pixel:
// d[i] := (s[i] * sa + d[i] * (255 - sa)) / 255 (SSE2 where available).
inline void BlendSamplesOpaqueRun(uint8_t* d, const uint8_t* s, size_t n, uint32_t sa) {
  const uint32_t inv = 255 - sa;
  size_t i = 0;
#if defined(__SSE2__)
  // 16-bit lanes: s * sa + d * inv <= 255 * 255, and with y = x + 1 the
  // exact x / 255 = (y + ((y - 1) >> 8)) >> 8 stays below 65536.
  const __m128i vsa = _mm_set1_epi16(static_cast<short>(sa));
  const __m128i vinv = _mm_set1_epi16(static_cast<short>(inv));
  const __m128i one = _mm_set1_epi16(1), zero = _mm_setzero_si128();
  auto half = [&](__m128i sv, __m128i dv) {
    __m128i y = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sv, vsa), _mm_mullo_epi16(dv, vinv)), one);
    return _mm_srli_epi16(_mm_add_epi16(y, _mm_srli_epi16(_mm_sub_epi16(y, one), 8)), 8);
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i lo = half(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) d[i] = static_cast<uint8_t>(Div255(s[i] * sa + d[i] * inv));
}

// The same with an alpha per pixel: d[i] := (s[i] * a[i] + d[i] * (255 -
// a[i])) / 255, the over rule on an opaque backdrop for every a[i] from 0 to
// 255.
inline void BlendSamplesAlphaRun(uint8_t* d, const uint8_t* s, const uint8_t* a, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i one = _mm_set1_epi16(1), full = _mm_set1_epi16(255), zero = _mm_setzero_si128();
  auto half = [&](__m128i sv, __m128i dv, __m128i av) {
    const __m128i inv = _mm_sub_epi16(full, av);
    __m128i y = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sv, av), _mm_mullo_epi16(dv, inv)), one);
    return _mm_srli_epi16(_mm_add_epi16(y, _mm_srli_epi16(_mm_sub_epi16(y, one), 8)), 8);
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i lo = half(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(av, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(av, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) d[i] = static_cast<uint8_t>(Div255(s[i] * a[i] + d[i] * (255u - a[i])));
}

// How many of the counts from `counts` (at most n) are 1, four at a time.
inline uint32_t UnitCounts(const uint8_t* counts, uint32_t n) {
  uint32_t m = 0;
  for (; m + 4 <= n; m += 4) {
    uint64_t v;
    std::memcpy(&v, counts + 2 * size_t(m), 8);
    if (v != 0x0001000100010001ull) break;
  }
  while (m < n && LoadU16(counts + 2 * size_t(m)) == 1) ++m;
  return m;
}

// Writes brush samples into one row of the target by the rule of class C.
// `src[p]` is the sample row feeding colour plane p (for CLASS_PLAIN only
// src[plane] is read); columns are target columns inside the row. With
// Alpha (paints 13 and 14) src[planes] is the brush's alpha row and every
// pixel is composited with its own effective alpha: (s * ColorAlpha) / 255,
// or s in CLASS_OPAQUE; CLASS_REPLACE writes it, also when it is 0.
template <PainterClass C, bool Alpha = false>
struct BrushRunWriter {
  static_assert(!Alpha || C != CLASS_PLAIN);
  const RasterTarget* t;
  uint32_t planes;
  uint32_t plane;  // CLASS_PLAIN: the plane of the call
  uint8_t sa;
  uint8_t* row[kMaxTargetPlanes];
  uint8_t* alpha;

  // CLASS_BLEND gathers a row's samples first and blends them as runs of
  // one backdrop alpha (opaque ones vectorised).
  static constexpr bool kStaged = C == CLASS_BLEND && !Alpha;
  static constexpr size_t kStage = kStaged ? 256 : 1;
  uint8_t stage[kMaxTargetPlanes][kStage];
  int64_t stage_x = 0;
  size_t stage_n = 0;

  BrushRunWriter(const PainterCall& call)
      : t(call.Target), planes(call.Target->PlaneCount), plane(call.Plane),
        sa(static_cast<uint8_t>(call.Target->ColorAlpha)) {}
  ~BrushRunWriter() { Flush(); }
  BrushRunWriter(const BrushRunWriter&) = delete;
  BrushRunWriter& operator=(const BrushRunWriter&) = delete;

  void Flush() {
    if constexpr (kStaged) {
      size_t i = 0;
      while (i < stage_n) {
        const size_t at = size_t(stage_x) + i;
        const uint8_t da = alpha[at];
        size_t len = 1;
        if (da == 255 || da == 0) len += RunLength(alpha + at + 1, stage_n - i - 1, da);
        if (da == 255) {
          for (uint32_t p = 0; p < planes; ++p) BlendSamplesOpaqueRun(row[p] + at, stage[p] + i, len, sa);
        } else if (da == 0) {
          for (uint32_t p = 0; p < planes; ++p) std::memcpy(row[p] + at, stage[p] + i, len);
          std::memset(alpha + at, sa, len);
        } else {
          uint8_t colour[kMaxTargetPlanes];
          for (uint32_t p = 0; p < planes; ++p) colour[p] = stage[p][i];
          BlendPixel(row, alpha, at, colour, sa, planes);
        }
        i += len;
      }
      stage_n = 0;
    }
  }

  // Makes room for n staged pixels from column x; how many fit.
  size_t Stage(int64_t x, size_t n) {
    if (stage_n && (x != stage_x + int64_t(stage_n) || stage_n == kStage)) Flush();
    if (stage_n == 0) stage_x = x;
    return n < kStage - stage_n ? n : kStage - stage_n;
  }

  void SetRow(uint64_t off) {
    Flush();
    if constexpr (C == CLASS_PLAIN) {
      row[0] = t->Planes[plane] + off;
    } else {
      for (uint32_t p = 0; p < planes; ++p) row[p] = t->Planes[p] + off;
      alpha = t->AlphaPlane + off;
    }
  }

  // The effective alpha of alpha sample s.
  uint32_t Effective(uint32_t s) const { return C == CLASS_OPAQUE ? s : Div255(s * sa); }

  // The over rule for n pixels from column x of one colour s[] at alpha a
  // (1 to 254): runs of one backdrop alpha, opaque and transparent ones plane
  // by plane.
  void BlendRun(int64_t x, size_t n, const uint8_t* s, uint32_t a) {
    size_t at = size_t(x);
    const size_t end = at + n;
    while (at < end) {
      const uint8_t da = alpha[at];
      size_t stop = at + 1;
      if (da == 255 || da == 0) stop += RunLength(alpha + stop, end - stop, da);
      if (da == 255) {
        for (uint32_t p = 0; p < planes; ++p) BlendOpaqueRun(row[p] + at, stop - at, s[p], a);
      } else if (da == 0) {
        for (uint32_t p = 0; p < planes; ++p) std::memset(row[p] + at, s[p], stop - at);
        std::memset(alpha + at, static_cast<uint8_t>(a), stop - at);
      } else {
        BlendPixel(row, alpha, at, s, a, planes);
      }
      at = stop;
    }
  }

  // n pixels from column x, all of sample j.
  void Fill(int64_t x, size_t n, const uint8_t* const* src, size_t j) {
    if constexpr (Alpha) {
      const uint32_t a = Effective(src[planes][j]);
      if (C != CLASS_REPLACE && a == 0) return;
      for (uint32_t p = 0; p < planes; ++p)
        if (C == CLASS_REPLACE || a == 255) SetRun(row[p] + x, src[p][j], n);
      if (C == CLASS_REPLACE || a == 255) {
        SetRun(alpha + x, static_cast<uint8_t>(a), n);
        return;
      }
      uint8_t s[kMaxTargetPlanes];
      for (uint32_t p = 0; p < planes; ++p) s[p] = src[p][j];
      BlendRun(x, n, s, a);
    } else if constexpr (C == CLASS_PLAIN) {
      SetRun(row[0] + x, src[plane][j], n);
    } else if constexpr (C == CLASS_OPAQUE || C == CLASS_REPLACE) {
      for (uint32_t p = 0; p < planes; ++p) SetRun(row[p] + x, src[p][j], n);
      SetRun(alpha + x, C == CLASS_OPAQUE ? 255 : sa, n);
    } else if (n < 32) {
      while (n > 0) {
        const size_t m = Stage(x, n);
        for (uint32_t p = 0; p < planes; ++p) SetRun(stage[p] + stage_n, src[p][j], m);
        stage_n += m;
        x += int64_t(m);
        n -= m;
      }
    } else {
      static_assert(C == CLASS_BLEND);
      Flush();
      uint8_t s[kMaxTargetPlanes];
      for (uint32_t p = 0; p < planes; ++p) s[p] = src[p][j];
      BlendRun(x, n, s, sa);
    }
  }

  // Copies columns lo..hi of the row at `from` into the current row: a row
  // that repeats the one above (classes that do not read the target).
  void CopyRow(uint64_t from, uint64_t to, int64_t lo, int64_t hi) {
    Flush();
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
    if constexpr (Alpha) {
      const uint8_t* as = src[planes] + j;
      if constexpr (C == CLASS_REPLACE) {
        for (uint32_t p = 0; p < planes; ++p) std::memcpy(row[p] + x, src[p] + j, n);
        if (sa == 255) {
          std::memcpy(alpha + x, as, n);
        } else {
          for (size_t i = 0; i < n; ++i) alpha[size_t(x) + i] = static_cast<uint8_t>(Div255(as[i] * sa));
        }
      } else {
        // Over an opaque backdrop the colours blend as runs (any a keeps
        // b at 255); elsewhere transparent samples are passed over and
        // opaque ones copied.
        size_t i = 0;
        while (i < n) {
          if (alpha[size_t(x) + i] == 255) {
            size_t len = 1 + RunLength(alpha + size_t(x) + i + 1, n - i - 1, 255);
            while (len > 0) {
              uint8_t ea[256];
              const size_t m = len < 256 ? len : 256;
              for (size_t q = 0; q < m; ++q) ea[q] = static_cast<uint8_t>(Effective(as[i + q]));
              for (uint32_t p = 0; p < planes; ++p)
                BlendSamplesAlphaRun(row[p] + size_t(x) + i, src[p] + j + i, ea, m);
              i += m;
              len -= m;
            }
            continue;
          }
          const uint32_t a = Effective(as[i]);
          if (a == 0) {
            ++i;
            continue;
          }
          if (a == 255) {
            const size_t m = 1 + RunLength(as + i + 1, n - i - 1, 255);
            for (uint32_t p = 0; p < planes; ++p) std::memcpy(row[p] + x + i, src[p] + j + i, m);
            std::memset(alpha + x + i, 255, m);
            i += m;
            continue;
          }
          uint8_t s[kMaxTargetPlanes];
          for (uint32_t p = 0; p < planes; ++p) s[p] = src[p][j + i];
          BlendPixel(row, alpha, size_t(x) + i, s, a, planes);
          ++i;
        }
      }
    } else if constexpr (C == CLASS_PLAIN) {
      std::memcpy(row[0] + x, src[plane] + j, n);
    } else if constexpr (C == CLASS_OPAQUE || C == CLASS_REPLACE) {
      for (uint32_t p = 0; p < planes; ++p) std::memcpy(row[p] + x, src[p] + j, n);
      std::memset(alpha + x, C == CLASS_OPAQUE ? 255 : sa, n);
    } else {
      while (n > 0) {
        const size_t m = Stage(x, n);
        for (uint32_t p = 0; p < planes; ++p) std::memcpy(stage[p] + stage_n, src[p] + j, m);
        stage_n += m;
        x += int64_t(m);
        j += m;
        n -= m;
      }
    }
  }
};

}  // namespace painters_internal
