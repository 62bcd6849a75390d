// The painter table and the solid-colour painters. Every painter is one
// instantiation of PaintShape<walk, paint>, the paint carrying its sampler and
// compositing class; the table names each listed (shape, paint, kind, class)
// and holds its function, null for the families not built yet.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "painters/brush_painters.h"
#include "painters/painters.h"
#include "painters/shape_walks.h"

using painters_internal::WalkShape;

void BlendOpaqueRun(uint8_t* d, size_t n, uint32_t src, uint32_t sa) {
  const uint32_t base = src * sa, inv = 255u - sa;
  size_t i = 0;
#if defined(__SSE2__)
  // 16 samples at a time in 16-bit lanes: base + d * inv <= 255 * 255, and
  // the exact division x / 255 = (x + 1 + (x >> 8)) >> 8 stays below 65536.
  const __m128i vbase = _mm_set1_epi16(static_cast<short>(base + 1));
  const __m128i vinv = _mm_set1_epi16(static_cast<short>(inv));
  const __m128i zero = _mm_setzero_si128();
  auto blend16 = [&](__m128i v) {
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), vinv), vbase);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), vinv), vbase);
    lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(_mm_sub_epi16(lo, _mm_set1_epi16(1)), 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(_mm_sub_epi16(hi, _mm_set1_epi16(1)), 8)), 8);
    return _mm_packus_epi16(lo, hi);
  };
  if (n >= 16) {
    // The last 16 samples are loaded before the body runs: blending them from
    // the original values gives the overlapped lanes the very bytes the body
    // writes there, so one more store finishes the run.
    __m128i* last = reinterpret_cast<__m128i*>(d + n - 16);
    const __m128i tail = blend16(_mm_loadu_si128(last));
    for (; i + 16 <= n; i += 16) {
      __m128i* at = reinterpret_cast<__m128i*>(d + i);
      _mm_storeu_si128(at, blend16(_mm_loadu_si128(at)));
    }
    _mm_storeu_si128(last, tail);
    i = n;
  } else if (n >= 4) {  // short runs through a 16-byte copy
    uint8_t tail[16] = {};
    std::memcpy(tail, d + i, n - i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(tail),
                     blend16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tail))));
    std::memcpy(d + i, tail, n - i);
    i = n;
  }
#endif
  for (; i < n; ++i) d[i] = static_cast<uint8_t>(Div255(base + d[i] * inv));
}

size_t RunLength(const uint8_t* a, size_t n, uint8_t v) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i vv = _mm_set1_epi8(static_cast<char>(v));
  for (; i + 16 <= n; i += 16) {
    const int same = _mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), vv));
    if (same != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~same & 0xFFFF));
  }
#endif
  while (i < n && a[i] == v) ++i;
  return i;
}

namespace {

// The current solid colour by the rule of class C.
template <PainterClass C>
struct SolidPaint {
  uint8_t src[kMaxTargetPlanes];
  uint32_t planes;
  uint8_t sa;
  const RasterTarget* t;

  explicit SolidPaint(const PainterCall& call) : planes(call.Target->PlaneCount), t(call.Target) {
    for (uint32_t p = 0; p < planes; ++p) src[p] = static_cast<uint8_t>(t->ColorValues[p]);
    sa = static_cast<uint8_t>(t->ColorAlpha);
  }

  // The rows below are painted next (rectangles, spans): start fetching
  // them, as planes a row width apart defeat the hardware prefetcher. Only
  // an address is formed (as an integer: it may lie past the planes); a
  // prefetch never faults.
  void PrefetchRowsBelow(uint64_t off, int32_t x0, int32_t x1) const {
#if defined(__SSE2__)
    for (uint32_t p = 0; p <= planes; ++p) {
      const uintptr_t row = reinterpret_cast<uintptr_t>(p < planes ? t->Planes[p] : t->AlphaPlane) +
                            static_cast<uintptr_t>(off + 2 * t->RowPitch);
      _mm_prefetch(reinterpret_cast<const char*>(row + uintptr_t(x0)), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(row + uintptr_t(x1)), _MM_HINT_T0);
    }
#else
    (void)off, (void)x0, (void)x1;
#endif
  }

  void Run(uint32_t, uint64_t off, int32_t x0, int32_t x1) const {
    const size_t n = static_cast<size_t>(x1 - x0) + 1;
    if constexpr (C == CLASS_OPAQUE || C == CLASS_REPLACE) {
      for (uint32_t p = 0; p < planes; ++p) std::memset(t->Planes[p] + off + x0, src[p], n);
      std::memset(t->AlphaPlane + off + x0, C == CLASS_OPAQUE ? 255 : sa, n);
    } else {
      static_assert(C == CLASS_BLEND);
      uint8_t* alpha = t->AlphaPlane + off;
      if (x1 - x0 < 8) {  // short runs (glyph bits): pixel by pixel is cheaper
        uint8_t* rows[kMaxTargetPlanes];
        for (uint32_t p = 0; p < planes; ++p) rows[p] = t->Planes[p] + off;
        for (int32_t x = x0; x <= x1; ++x) BlendPixel(rows, alpha, size_t(x), src, sa, planes);
        return;
      }
      PrefetchRowsBelow(off, x0, x1);
      // Runs of one destination alpha case: opaque and transparent runs are
      // plane by plane (vectorisable); partial alpha pixel by pixel.
      int32_t x = x0;
      while (x <= x1) {
        const uint8_t da = alpha[x];
        int32_t end = x + 1;
        if (da == 255 || da == 0)
          end += static_cast<int32_t>(RunLength(alpha + end, static_cast<size_t>(x1 + 1 - end), da));
        const size_t at = static_cast<size_t>(x), n = static_cast<size_t>(end - x);
        if (da == 255) {
          for (uint32_t p = 0; p < planes; ++p) BlendOpaqueRun(t->Planes[p] + off + at, n, src[p], sa);
        } else if (da == 0) {
          for (uint32_t p = 0; p < planes; ++p) std::memset(t->Planes[p] + off + at, src[p], n);
          std::memset(alpha + at, sa, n);
        } else {
          uint8_t* rows[kMaxTargetPlanes];
          for (uint32_t p = 0; p < planes; ++p) rows[p] = t->Planes[p] + off;
          BlendPixel(rows, alpha, at, src, sa, planes);
        }
        x = end;
      }
    }
  }
};

template <ShapeKind S, class Paint>
void PaintShape(const PainterCall& call) {
  const Paint paint(call);
  WalkShape<S>(*call.Job, *call.Target,
               [&](uint32_t k, uint64_t off, int32_t x0, int32_t x1) { paint.Run(k, off, x0, x1); });
}

}  // namespace

#define SHAPE_ID_Rect SHAPE_RECT
#define SHAPE_ID_Span SHAPE_SPAN
#define SHAPE_ID_SpanList SHAPE_SPAN_LIST
#define SHAPE_ID_Bitmap SHAPE_BITMAP
#define CLASS_ID_Blend CLASS_BLEND
#define CLASS_ID_Opaque CLASS_OPAQUE
#define CLASS_ID_Replace CLASS_REPLACE
#define CLASS_ID_Plane CLASS_PLAIN

// The function of a family: built ones name their template, the rest null.
#define FAMILY_FN_Solid(shape, cls) (&PaintShape<SHAPE_ID_##shape, SolidPaint<CLASS_ID_##cls>>)
#define FAMILY_FN_None(shape, cls) nullptr
#define IMAGE_FN(shape, cls, rows, alpha) (&PaintImageBrush<SHAPE_ID_##shape, CLASS_ID_##cls, rows, alpha>)
#define TILE_FN(shape, cls, skewed, masked, alpha) \
  (&PaintTileBrush<SHAPE_ID_##shape, CLASS_ID_##cls, skewed, masked, alpha>)
#define FAMILY_FN_Image(shape, cls) IMAGE_FN(shape, cls, false, false)
#define FAMILY_FN_ImageRows(shape, cls) IMAGE_FN(shape, cls, true, false)
#define FAMILY_FN_Tile(shape, cls) TILE_FN(shape, cls, false, false, false)
#define FAMILY_FN_TileMasked(shape, cls) TILE_FN(shape, cls, false, true, false)
#define FAMILY_FN_TileSkewed(shape, cls) TILE_FN(shape, cls, true, false, false)
#define FAMILY_FN_TileSkewedMasked(shape, cls) TILE_FN(shape, cls, true, true, false)
#define FAMILY_FN_ImageAlpha(shape, cls) IMAGE_FN(shape, cls, false, true)
#define FAMILY_FN_ImageAlphaRows(shape, cls) IMAGE_FN(shape, cls, true, true)
#define FAMILY_FN_TileAlpha(shape, cls) TILE_FN(shape, cls, false, false, true)
#define FAMILY_FN_TileAlphaMasked(shape, cls) TILE_FN(shape, cls, false, true, true)
#define FAMILY_FN_TileAlphaSkewed(shape, cls) TILE_FN(shape, cls, true, false, true)
#define FAMILY_FN_TileAlphaSkewedMasked(shape, cls) TILE_FN(shape, cls, true, true, true)

#define ENTRY(shape, part, cls, paint, kind, fam) \
  {"Fill" #shape #part #cls, SHAPE_ID_##shape, paint, kind, CLASS_ID_##cls, FAMILY_FN_##fam(shape, cls)}
#define CLASSES(shape, part, paint, kind, fam)                                   \
  ENTRY(shape, part, Blend, paint, kind, fam), ENTRY(shape, part, Opaque, paint, kind, fam), \
      ENTRY(shape, part, Replace, paint, kind, fam)
#define SHAPES(part, paint, kind, fam)                                             \
  CLASSES(Span, part, paint, kind, fam), CLASSES(SpanList, part, paint, kind, fam), \
      CLASSES(Bitmap, part, paint, kind, fam), CLASSES(Rect, part, paint, kind, fam)

constexpr PainterEntry kPainterTable[kPainterCount] = {
    SHAPES(Solid, PAINT_SOLID, 0, Solid),
    SHAPES(Image, PAINT_IMAGE, BRUSH_PLAIN, Image),
    SHAPES(ImageRows, PAINT_IMAGE, BRUSH_ROWS, ImageRows),
    SHAPES(Tile, PAINT_TILE, BRUSH_PLAIN, Tile),
    SHAPES(TileMasked, PAINT_TILE, BRUSH_MASKED, TileMasked),
    SHAPES(TileSkewed, PAINT_TILE, BRUSH_SKEWED, TileSkewed),
    SHAPES(TileSkewedMasked, PAINT_TILE, BRUSH_SKEWED_MASKED, TileSkewedMasked),
    SHAPES(ImageAlpha, PAINT_IMAGE_ALPHA, BRUSH_PLAIN, ImageAlpha),
    SHAPES(ImageAlphaRows, PAINT_IMAGE_ALPHA, BRUSH_ROWS, ImageAlphaRows),
    SHAPES(TileAlpha, PAINT_TILE_ALPHA, BRUSH_PLAIN, TileAlpha),
    SHAPES(TileAlphaMasked, PAINT_TILE_ALPHA, BRUSH_MASKED, TileAlphaMasked),
    SHAPES(TileAlphaSkewed, PAINT_TILE_ALPHA, BRUSH_SKEWED, TileAlphaSkewed),
    SHAPES(TileAlphaSkewedMasked, PAINT_TILE_ALPHA, BRUSH_SKEWED_MASKED, TileAlphaSkewedMasked),
    // The group mask raster: rectangles only, once per plane.
    ENTRY(Rect, Image, Plane, PAINT_IMAGE, BRUSH_PLAIN, Image),
    ENTRY(Rect, ImageRows, Plane, PAINT_IMAGE, BRUSH_ROWS, ImageRows),
    ENTRY(Rect, Tile, Plane, PAINT_TILE, BRUSH_PLAIN, Tile),
    ENTRY(Rect, TileMasked, Plane, PAINT_TILE, BRUSH_MASKED, TileMasked),
    ENTRY(Rect, TileSkewed, Plane, PAINT_TILE, BRUSH_SKEWED, TileSkewed),
    ENTRY(Rect, TileSkewedMasked, Plane, PAINT_TILE, BRUSH_SKEWED_MASKED, TileSkewedMasked),
};

#undef SHAPES
#undef CLASSES
#undef ENTRY

namespace {

constexpr uint32_t KeyOf(uint32_t shape, uint32_t paint, uint32_t kind, uint32_t cls) {
  return ((shape * uint32_t(PAINT_SLOT_COUNT) + paint) * uint32_t(BRUSH_IMAGE_KIND_COUNT) + kind) *
             uint32_t(PAINTER_CLASS_COUNT) +
         cls;
}
constexpr uint32_t kKeyCount = uint32_t(SHAPE_KIND_COUNT) * uint32_t(PAINT_SLOT_COUNT) * uint32_t(BRUSH_IMAGE_KIND_COUNT) * uint32_t(PAINTER_CLASS_COUNT);

struct PainterIndex {
  int16_t slot[kKeyCount];
};

// Key -> table row, -1 for an unlisted pair; built at compile time, which
// also proves that no two rows share a key.
constexpr PainterIndex BuildIndex() {
  PainterIndex index{};
  for (int16_t& s : index.slot) s = -1;
  for (uint32_t i = 0; i < kPainterCount; ++i) {
    const PainterEntry& e = kPainterTable[i];
    uint32_t key = KeyOf(uint32_t(e.Shape), uint32_t(e.Paint), e.Kind, uint32_t(e.Class));
    if (index.slot[key] != -1) throw "two painters share a key";
    index.slot[key] = static_cast<int16_t>(i);
  }
  return index;
}
constexpr PainterIndex kPainterIndex = BuildIndex();

}  // namespace

namespace {

template <ShapeKind S>
bool Bounds(const ShapeJob& job, const RasterTarget& t, int32_t* left, int32_t* right) {
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  WalkShape<S>(job, t, [&](uint32_t, uint64_t, int32_t x0, int32_t x1) {
    if (x0 < lo) lo = x0;
    if (x1 > hi) hi = x1;
  });
  *left = lo;
  *right = hi;
  return lo <= hi;
}

}  // namespace

bool ShapeColumnBounds(ShapeKind shape, const ShapeJob& job, const RasterTarget& t, int32_t* left,
                       int32_t* right) {
  switch (shape) {
    case SHAPE_RECT: return Bounds<SHAPE_RECT>(job, t, left, right);
    case SHAPE_SPAN: return Bounds<SHAPE_SPAN>(job, t, left, right);
    case SHAPE_SPAN_LIST: return Bounds<SHAPE_SPAN_LIST>(job, t, left, right);
    case SHAPE_BITMAP: {
      // Every bit of the rows' words, set or not.
      return painters_internal::ClipColumns(0, int64_t(job.WordsPerRow) * 32 - 1, job.XOffset,
                                            t.RowWidth, left, right);
    }
    default: return false;
  }
}

const PainterEntry* FindPainterEntry(ShapeKind shape, PaintSlot paint, uint32_t kind,
                                     PainterClass cls) {
  if (shape >= SHAPE_KIND_COUNT || paint >= PAINT_SLOT_COUNT || kind >= BRUSH_IMAGE_KIND_COUNT ||
      cls >= PAINTER_CLASS_COUNT)
    return nullptr;
  int16_t slot = kPainterIndex.slot[KeyOf(shape, paint, kind, cls)];
  return slot < 0 ? nullptr : &kPainterTable[slot];
}

SpanPainter FindPainter(ShapeKind shape, PaintSlot paint, uint32_t kind, PainterClass cls) {
  const PainterEntry* e = FindPainterEntry(shape, paint, kind, cls);
  return e ? e->Function : nullptr;
}
