// The CFF scan converter: flattened 16.16 contours -> a one-bit GlyphBitmap.
// The row pass takes, for every pixel row, the contours' crossings with the
// row's centre line (1/16 pixel), pairs them by the fill rule and sets the
// pixels whose centres lie inside; a span too thin to hold a pixel centre is
// resolved by the dropout rule. Glyphs under 100 rows get a column pass over
// the transposed outline that adds the end pixels of every column span, so
// thin horizontal strokes survive.

#include <algorithm>
#include <cstring>

#include "fonts/cff/cff_internal.h"

namespace {

constexpr uint32_t kMaxCandidates = 32;
constexpr int32_t kDropped = -2;   // a reversed span the dropout rule removed
constexpr int32_t kNoCandidate = -1;
constexpr int32_t kMaxBitmapSide = 32767;  // the header's i16
// Crossings of one pass. Real glyphs stay far below (a glyph 32000 rows tall
// with 40 crossings a row has 1.3 million), while 6000 path elements zigzagging
// over 32000 rows would make 190 million: about 2 GB of crossings and spans
// and seconds of sorting for one glyph.
constexpr uint64_t kMaxPassCrossings = 1u << 23;
constexpr int kTooManyCrossings = -105;

struct Span {
  int32_t x0, x1, cand;  // cand: index in the candidate list, kNoCandidate or kDropped
};

int32_t Round16(int64_t v) { return static_cast<int32_t>((v + 32768) >> 16); }

struct Pass {
  // Scan lines [lo, hi) of the pass's scan axis; columns [clo, chi) across.
  int32_t lo, hi, clo, chi;
  bool small;
  uint32_t* rowStart;  // hi - lo + 1 entries into spans
  Span* spans;
  uint32_t candCount;
  int32_t cand[kMaxCandidates];
  uint32_t crossings;
};

// Walks the flattened contours' segments; transposed swaps x and y.
template <class Fn>
void ForEachSegment(const CffWordBuffer& flat, bool transposed, Fn fn) {
  const uint32_t* w = flat.words;
  uint32_t i = 0;
  while (i < flat.used) {
    uint32_t n = w[i++];
    if (n == 0) break;
    const int32_t* p = reinterpret_cast<const int32_t*>(w + i);
    for (uint32_t k = 0; k + 1 < n; ++k) {
      int64_t u0 = p[2 * k], v0 = p[2 * k + 1], u1 = p[2 * k + 2], v1 = p[2 * k + 3];
      if (transposed) {
        std::swap(u0, v0);
        std::swap(u1, v1);
      }
      fn(u0, v0, u1, v1);
    }
    i += 2 * n;
  }
}

// Crossings of the scan lines r + 0.5 in [round(v_low), round(v_high)).
void SegmentRows(int64_t v0, int64_t v1, int32_t* r0, int32_t* r1) {
  if (v0 < v1) {
    *r0 = Round16(v0);
    *r1 = Round16(v1);
  } else {
    *r0 = Round16(v1);
    *r1 = Round16(v0);
  }
}

// Crossings of one pass, bucketed by scan line and sorted by position: each
// is (u in 1/16 pixel) * 2 + (1 when the segment runs towards larger v).
int ComputeRowCrossings(const CffOutlineRecord* o, CffScanState* scan, bool transposed,
                        Pass* pass, ConversionContext* ctx) {
  uint32_t lines = static_cast<uint32_t>(pass->hi - pass->lo);
  uint64_t total = 0;
  ForEachSegment(o->flat, transposed, [&](int64_t, int64_t v0, int64_t, int64_t v1) {
    if (v0 == v1) return;
    int32_t r0, r1;
    SegmentRows(v0, v1, &r0, &r1);
    total += static_cast<uint32_t>(r1 - r0);
  });
  if (total > kMaxPassCrossings) return kTooManyCrossings;
  pass->crossings = static_cast<uint32_t>(total);
  // Per line: a count, then the start (lines + 1 words), then the crossings.
  uint64_t need = uint64_t(lines) + 1 + total;
  uint32_t initial = static_cast<uint32_t>(
      (std::max(scan->rows / 100, scan->width / 100) + 1) * 1024);
  if (scan->crossings.capacity == 0 && !GrowCffWords(&scan->crossings, initial, 0, ctx))
    return -102;
  if (!GrowCffWords(&scan->crossings, need, 1024 + lines, ctx)) return -104;
  uint32_t* start = scan->crossings.words;
  int32_t* cross = reinterpret_cast<int32_t*>(start + lines + 1);
  std::memset(start, 0, (uint64_t(lines) + 1) * 4);
  ForEachSegment(o->flat, transposed, [&](int64_t, int64_t v0, int64_t, int64_t v1) {
    if (v0 == v1) return;
    int32_t r0, r1;
    SegmentRows(v0, v1, &r0, &r1);
    for (int32_t r = r0; r < r1; ++r) ++start[r - pass->lo + 1];
  });
  for (uint32_t l = 0; l < lines; ++l) start[l + 1] += start[l];
  // start[l] is now the first slot of line l; fill moves it to the next.
  ForEachSegment(o->flat, transposed, [&](int64_t u0, int64_t v0, int64_t u1, int64_t v1) {
    if (v0 == v1) return;
    int32_t r0, r1;
    SegmentRows(v0, v1, &r0, &r1);
    int32_t dir = v1 > v0 ? 1 : 0;
    for (int32_t r = r0; r < r1; ++r) {
      int64_t vc = int64_t(r) * 65536 + 32768;
      int64_t u = u0 + (u1 - u0) * (vc - v0) / (v1 - v0);
      int32_t u16 = static_cast<int32_t>(u >> 12);
      cross[start[r - pass->lo]++] = static_cast<int32_t>(static_cast<uint32_t>(u16) * 2u) | dir;
    }
  });
  // Restore the starts.
  for (uint32_t l = lines; l > 0; --l) start[l] = start[l - 1];
  start[0] = 0;
  for (uint32_t l = 0; l < lines; ++l) {
    int32_t* a = cross + start[l];
    uint32_t n = start[l + 1] - start[l];
    if (n <= 16) {
      for (uint32_t i = 1; i < n; ++i) {
        int32_t v = a[i];
        uint32_t j = i;
        for (; j > 0 && a[j - 1] > v; --j) a[j] = a[j - 1];
        a[j] = v;
      }
    } else {
      std::sort(a, a + n);
    }
  }
  return 0;
}

// Pairs one pass's crossings into spans by the fill rule.
int SweepRows(const CffOutlineRecord* o, CffScanState* scan, Pass* pass, ConversionContext* ctx) {
  uint32_t lines = static_cast<uint32_t>(pass->hi - pass->lo);
  const uint32_t* start = scan->crossings.words;
  const int32_t* cross = reinterpret_cast<const int32_t*>(start + lines + 1);
  uint64_t need = uint64_t(lines) + 1 + 3ull * (pass->crossings / 2 + 1);
  if (scan->spans.capacity == 0 && !GrowCffWords(&scan->spans, need, 0, ctx))
    return o->fillRule ? -112 : -111;
  if (!GrowCffWords(&scan->spans, need, 1024, ctx)) return o->fillRule ? -112 : -111;
  pass->rowStart = scan->spans.words;
  pass->spans = reinterpret_cast<Span*>(scan->spans.words + lines + 1);
  pass->candCount = 0;
  uint32_t count = 0;
  for (uint32_t l = 0; l < lines; ++l) {
    pass->rowStart[l] = count;
    int32_t winding = 0;
    int32_t xl = 0;
    uint32_t parity = 0;
    for (uint32_t i = start[l]; i < start[l + 1]; ++i) {
      int32_t u = cross[i] >> 1;
      bool closes;
      if (o->fillRule == 0) {
        int32_t before = winding;
        winding += (cross[i] & 1) ? 1 : -1;
        if (before == 0) {
          xl = u;
          continue;
        }
        closes = winding == 0;
      } else {
        parity ^= 1;
        if (parity) {
          xl = u;
          continue;
        }
        closes = true;
      }
      if (!closes) continue;
      Span sp{(xl + 8) >> 4, (u - 8) >> 4, kNoCandidate};
      if (sp.x0 > sp.x1) {
        int32_t c = (xl + u) >> 5;
        c = std::clamp(c, pass->clo, pass->chi - 1);
        if (pass->candCount < kMaxCandidates) {
          sp.cand = static_cast<int32_t>(pass->candCount);
          pass->cand[pass->candCount++] = c;
        } else {
          sp.x0 = sp.x1 = c;  // the list is full: the candidate pixel at once
        }
      }
      pass->spans[count++] = sp;
    }
    if (o->fillRule == 0 && winding != 0) return -1111;
    if (o->fillRule == 1 && parity) return -1011;
  }
  pass->rowStart[lines] = count;
  return 0;
}

bool IsReversed(const Span& s) { return s.cand >= 0 && s.x0 > s.x1; }

// Resolves the reversed span `sp` of line l (in the pass's coordinates).
void DecideDropoutPixel(Pass* pass, uint32_t l, Span* sp) {
  int32_t x0 = sp->x0, x1 = sp->x1;
  uint32_t k = static_cast<uint32_t>(sp->cand);
  int32_t own = pass->cand[k];
  // The 32nd candidate has no successor in the list.
  bool hasNext = k + 1 < pass->candCount;
  int32_t next = hasNext ? pass->cand[k + 1] : 0;
  int up0 = 0, up1 = 0, down0 = 0, down1 = 0;
  bool nextTouch = false;
  uint32_t lines = static_cast<uint32_t>(pass->hi - pass->lo);
  // The row above is already decided; the row below is as the sweep made it,
  // so its reversed spans take part with their raw ends too.
  auto touches = [&](uint32_t row, int* c0, int* c1, bool below) {
    for (uint32_t i = pass->rowStart[row]; i < pass->rowStart[row + 1]; ++i) {
      const Span& o = pass->spans[i];
      if (o.cand == kDropped) continue;
      if (o.x0 < x1 && x0 < o.x1) {
        ++*c0;
        ++*c1;
        return;
      }
      *c0 += (o.x0 == x0) + (o.x1 == x0);
      *c1 += (o.x0 == x1) + (o.x1 == x1);
      if (below && IsReversed(o) && hasNext && (next == x0 || next == x1)) {
        ++*(next == x0 ? c0 : c1);
        nextTouch = true;
        return;
      }
    }
  };
  if (l > 0) touches(l - 1, &up0, &up1, false);
  if (l + 1 < lines) touches(l + 1, &down0, &down1, true);
  bool diagonal = (up0 && down1) || (up1 && down0);
  if (pass->small) {
    if (nextTouch) x0 = x1 = next;
    else if (!diagonal && up0 && down0) x1 = x0;
    else if (!diagonal && up1 && down1) x0 = x1;
    else x0 = x1 = own;
  } else {
    bool bothSides = (up0 && up1) || (down0 && down1);
    if (!diagonal && up0 && down0) x1 = x0;
    else if (!diagonal && up1 && down1) x0 = x1;
    else if (bothSides || diagonal) x0 = x1 = own;
    else if (up0 >= 2 || down0 >= 2) x1 = x0;
    else if (up1 >= 2 || down1 >= 2) x0 = x1;
    else {
      sp->cand = kDropped;
      return;
    }
  }
  sp->x0 = x0;
  sp->x1 = x1;
  sp->cand = kNoCandidate;
}

void SetRowPixels(uint32_t* row, int32_t a, int32_t b) {
  uint32_t wa = static_cast<uint32_t>(a) >> 5, wb = static_cast<uint32_t>(b) >> 5;
  uint32_t ma = 0xFFFFFFFFu >> (a & 31), mb = 0xFFFFFFFFu << (31 - (b & 31));
  if (wa == wb) {
    row[wa] |= ma & mb;
    return;
  }
  row[wa] |= ma;
  for (uint32_t w = wa + 1; w < wb; ++w) row[w] = 0xFFFFFFFFu;
  row[wb] |= mb;
}

uint32_t* BitmapRow(CffOutlineRecord* o, const CffScanState* scan, int32_t r) {
  return reinterpret_cast<uint32_t*>(o->bitmap + 1) + int64_t(r) * scan->words;
}

// Row pass: every span's pixels, reversed spans through the dropout rule.
void FillBitmapRows(CffOutlineRecord* o, CffScanState* scan, Pass* pass) {
  uint32_t lines = static_cast<uint32_t>(pass->hi - pass->lo);
  for (uint32_t l = 0; l < lines; ++l) {
    uint32_t* row = BitmapRow(o, scan, pass->lo - scan->top + static_cast<int32_t>(l));
    for (uint32_t i = pass->rowStart[l]; i < pass->rowStart[l + 1]; ++i) {
      Span* sp = &pass->spans[i];
      if (IsReversed(*sp)) DecideDropoutPixel(pass, l, sp);
      if (sp->cand == kDropped) continue;
      int32_t a = std::max(sp->x0 - scan->left, 0);
      int32_t b = std::min(sp->x1 - scan->left, scan->width - 1);
      if (a <= b) SetRowPixels(row, a, b);
    }
  }
}

// Column pass: the two end pixels of every column span.
void MarkTransposedDropouts(CffOutlineRecord* o, CffScanState* scan, Pass* pass) {
  uint32_t lines = static_cast<uint32_t>(pass->hi - pass->lo);
  for (uint32_t l = 0; l < lines; ++l) {
    int32_t c = pass->lo + static_cast<int32_t>(l) - scan->left;
    if (c < 0 || c >= scan->width) continue;
    uint32_t bit = 0x80000000u >> (c & 31);
    for (uint32_t i = pass->rowStart[l]; i < pass->rowStart[l + 1]; ++i) {
      Span* sp = &pass->spans[i];
      if (IsReversed(*sp)) DecideDropoutPixel(pass, l, sp);
      if (sp->cand == kDropped) continue;
      int32_t ends[2] = {sp->x0 - scan->top, sp->x1 - scan->top};
      for (int32_t r : ends) {
        r = std::clamp(r, 0, scan->rows - 1);
        BitmapRow(o, scan, r)[c >> 5] |= bit;
      }
    }
  }
}

int RunPass(CffOutlineRecord* o, CffScanState* scan, bool transposed, ConversionContext* ctx,
            uint32_t* crossings) {
  Pass pass{};
  if (transposed) {
    pass.lo = scan->left;
    pass.hi = scan->right;
    pass.clo = scan->top;
    pass.chi = scan->bottom;
  } else {
    pass.lo = scan->top;
    pass.hi = scan->bottom;
    pass.clo = scan->left;
    pass.chi = scan->right;
  }
  pass.small = scan->width <= 32 && scan->rows <= 32;
  int r = ComputeRowCrossings(o, scan, transposed, &pass, ctx);
  if (r) return r;
  *crossings = pass.crossings;
  if (pass.crossings == 0) return 0;
  r = SweepRows(o, scan, &pass, ctx);
  if (r) return r;
  if (transposed) MarkTransposedDropouts(o, scan, &pass);
  else FillBitmapRows(o, scan, &pass);
  return 0;
}

int AllocateGlyphOutput(CffOutlineRecord* o, int32_t top, int32_t rows, int32_t left,
                        int32_t width, int32_t words, ConversionContext* ctx) {
  uint64_t bytes = 8 + uint64_t(rows) * uint32_t(words) * 4;
  GlyphBitmap* g = static_cast<GlyphBitmap*>(HostAllocateZeroed(bytes, ctx));
  if (!g) return -31;
  g->top = static_cast<int16_t>(top);
  g->rows = static_cast<int16_t>(rows);
  g->left = static_cast<int16_t>(left);
  g->width = static_cast<int16_t>(width);
  o->bitmap = g;
  o->bitmapSize = static_cast<uint32_t>(bytes);
  o->outputKind = 15;
  return 0;
}

int MakeEmptyGlyphOutput(CffOutlineRecord* o, ConversionContext* ctx) {
  return AllocateGlyphOutput(o, 0, 0, 0, 0, 0, ctx) ? -33 : 0;
}

}  // namespace

void ReleaseCffScanBuffers(CffScanState* scan, ConversionContext* ctx) {
  HostFreeBlock(scan->crossings.words, ctx);
  HostFreeBlock(scan->spans.words, ctx);
  scan->crossings = scan->spans = CffWordBuffer{};
}

int RasterizeCffOutline(CffOutlineRecord* o, CffScanState* scan, ConversionContext* ctx) {
  o->bitmap = nullptr;
  o->bitmapSize = 0;
  int64_t minx = 0, maxx = 0, miny = 0, maxy = 0;
  bool any = false;
  ForEachSegment(o->flat, false, [&](int64_t u0, int64_t v0, int64_t u1, int64_t v1) {
    if (!any) {
      minx = maxx = u0;
      miny = maxy = v0;
      any = true;
    }
    minx = std::min({minx, u0, u1});
    maxx = std::max({maxx, u0, u1});
    miny = std::min({miny, v0, v1});
    maxy = std::max({maxy, v0, v1});
  });
  scan->left = Round16(minx);
  scan->right = Round16(maxx);
  scan->top = Round16(miny);
  scan->bottom = Round16(maxy);
  if (!any || !(scan->left < scan->right && scan->top < scan->bottom))
    return MakeEmptyGlyphOutput(o, ctx);
  scan->width = scan->right - scan->left;
  scan->rows = scan->bottom - scan->top;
  // The header holds i16 sizes and positions.
  if (scan->width > kMaxBitmapSide || scan->rows > kMaxBitmapSide || scan->left < -32768 ||
      scan->right > kMaxBitmapSide || scan->top < -32768 || scan->bottom > kMaxBitmapSide)
    return -31;
  scan->words = ((scan->width - 1) >> 5) + 1;
  int r = AllocateGlyphOutput(o, scan->top, scan->rows, scan->left, scan->width, scan->words, ctx);
  if (r) return r;
  uint32_t rowCrossings = 0, columnCrossings = 0;
  r = RunPass(o, scan, false, ctx, &rowCrossings);
  if (r == 0 && (o->dropoutMode == 1 || scan->rows < 100))
    r = RunPass(o, scan, true, ctx, &columnCrossings);
  if (r) {
    HostFreeBlock(o->bitmap, ctx);
    o->bitmap = nullptr;
    return r;
  }
  if (rowCrossings == 0 && columnCrossings == 0) {
    // Nothing crossed a pixel centre line: one pixel at the box's corner.
    HostFreeBlock(o->bitmap, ctx);
    o->bitmap = nullptr;
    r = AllocateGlyphOutput(o, scan->top, 1, scan->left, 1, 1, ctx);
    if (r) return -35;
    *reinterpret_cast<uint32_t*>(o->bitmap + 1) = 0x80000000u;
  }
  return 0;
}

int BuildRunList(const GlyphBitmap* g, CffWordBuffer* out, ConversionContext* ctx) {
  out->used = 0;
  uint32_t words = g->width > 0 ? (static_cast<uint32_t>(g->width) + 31) >> 5 : 0;
  const uint32_t* bits = reinterpret_cast<const uint32_t*>(g + 1);
  uint32_t blockAt = 0, blockSpans = 0xFFFFFFFFu;
  auto put = [&](uint32_t v) {
    if (out->used + 1 > out->capacity && !GrowCffWords(out, uint64_t(out->used) + 1, 1024, ctx))
      return 0;
    out->words[out->used++] = v;
    return 1;
  };
  for (int32_t r = 0; r < g->rows; ++r) {
    const uint32_t* row = bits + uint64_t(r) * words;
    // Count the row's spans first.
    uint32_t spans = 0;
    bool inside = false;
    for (int32_t x = 0; x < g->width; ++x) {
      bool set = (row[x >> 5] >> (31 - (x & 31))) & 1;
      if (set && !inside) ++spans;
      inside = set;
    }
    if (spans != blockSpans) {
      blockAt = out->used;
      if (!put(spans) || !put(0)) return -21;
      blockSpans = spans;
    }
    ++out->words[blockAt + 1];
    inside = false;
    int32_t begin = 0;
    for (int32_t x = 0; x <= g->width; ++x) {
      bool set = x < g->width && ((row[x >> 5] >> (31 - (x & 31))) & 1);
      if (set && !inside) begin = x;
      if (!set && inside) {
        if (!put(static_cast<uint32_t>(g->left + begin)) || !put(static_cast<uint32_t>(g->left + x - 1)))
          return -21;
      }
      inside = set;
    }
  }
  if (!put(0) || !put(0)) return -21;
  return 0;
}
