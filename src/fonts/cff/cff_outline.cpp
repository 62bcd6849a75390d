// Path elements -> 16.16 outline points -> flattened contours. Every contour
// of the flattened form is a point count followed by (x, y) pairs, its first
// point repeated at its end; a count of 0 ends the sequence. Arithmetic on
// 16.16 values is done in 64 bits, so midpoints and chord products never
// overflow.

#include <cstdlib>

#include "fonts/cff/cff_internal.h"

namespace {

// 2^21 in 26.6 is 32768 pixels: shifted into 16.16 it still fits an i32.
constexpr int32_t kMaxPathCoordinate = 1 << 21;

// Must not be 0: FlattenCffOutline reserves this many words before it writes its first count.
constexpr uint32_t kFlatInitialWords = 2000;  // 8000 bytes
constexpr uint32_t kFlatGrowWords = 2000;
// Limits both the split depth and the stack in FlattenCubic. Each level leaves one second half
// waiting, so at most 16 waiting pieces plus the current one are held.
constexpr uint32_t kMaxPendingHalves = 16;

// The error is sticky: after a failed growth Put writes nothing more, so callers can emit a run of
// points and test error once.
struct FlatWriter {
  CffWordBuffer* b;
  ConversionContext* ctx;
  int error;
  int Put(int64_t x, int64_t y) {
    if (error) return 0;
    if (b->used + 2 > b->capacity &&
        !GrowCffWords(b, uint64_t(b->used) + 2, kFlatGrowWords, ctx)) {
      // A failed GrowCffWords leaves the buffer as it was, so the capacity still tells a failed
      // first allocation (-300) from a failed growth (-301).
      error = b->capacity == 0 ? -300 : -301;
      return 0;
    }
    b->words[b->used++] = static_cast<uint32_t>(static_cast<int32_t>(x));
    b->words[b->used++] = static_cast<uint32_t>(static_cast<int32_t>(y));
    return 1;
  }
};

// Length without a square root: the longer side plus half the shorter. It is never below the true
// length, give or take the rounding of the half, and at most about 12% above it; (300, 400) gives
// 550 for 500.
int64_t Estimate(int64_t dx, int64_t dy) {
  dx = dx < 0 ? -dx : dx;
  dy = dy < 0 ? -dy : dy;
  return dx > dy ? dx + dy / 2 : dy + dx / 2;
}

// p holds the four points as x, y pairs in 16.16; the chord runs from the first to the last.
bool IsFlat(const int64_t* p) {
  int64_t dx = p[6] - p[0], dy = p[7] - p[1];
  int64_t len = Estimate(dx, dy);
  // A chord estimated under one pixel counts as flat wherever the control points lie.
  if (len < 65536) return true;
  // Control points within a quarter pixel of the chord, in 1/256 pixel.
  int64_t cx = dx >> 8, cy = dy >> 8, len256 = len >> 8;
  // The cross product is the chord length times the distance from the chord, so no division is
  // needed. For a level chord of 10 pixels, len256 is 2560 and the limit 163840: a control point
  // 64/256 pixel off still passes, one 65/256 off forces a split.
  for (int i = 2; i <= 4; i += 2) {
    int64_t ox = (p[i] - p[0]) >> 8, oy = (p[i + 1] - p[1]) >> 8;
    int64_t cross = ox * cy - oy * cx;
    if ((cross < 0 ? -cross : cross) > 64 * len256) return false;
  }
  return true;
}

// Writes the end point of each flat piece in curve order. The start point is not written, so the
// caller must have put it already.
void FlattenCubic(FlatWriter* w, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2,
                  int64_t y2, int64_t x3, int64_t y3) {
  struct Piece {
    int64_t p[8];
    uint32_t level;
  };
  Piece stack[kMaxPendingHalves + 1];
  uint32_t top = 0;
  stack[top++] = {{x0, y0, x1, y1, x2, y2, x3, y3}, 0};
  while (top > 0 && !w->error) {
    Piece c = stack[--top];
    if (c.level >= kMaxPendingHalves || IsFlat(c.p)) {
      w->Put(c.p[6], c.p[7]);
      continue;
    }
    const int64_t* p = c.p;
    Piece a, b;
    // Halves the curve at its middle by repeated midpoints, x for k = 0 and y for k = 1. For 0, 0,
    // 100, 100 the outer midpoints are 0 and 100, the next ones 25 and 75, and both halves meet at
    // 50.
    for (int k = 0; k < 2; ++k) {
      int64_t p01 = (p[k] + p[2 + k]) >> 1, p12 = (p[2 + k] + p[4 + k]) >> 1;
      int64_t p23 = (p[4 + k] + p[6 + k]) >> 1;
      int64_t p012 = (p01 + p12) >> 1, p123 = (p12 + p23) >> 1;
      int64_t mid = (p012 + p123) >> 1;
      a.p[k] = p[k];
      a.p[2 + k] = p01;
      a.p[4 + k] = p012;
      a.p[6 + k] = mid;
      b.p[k] = mid;
      b.p[2 + k] = p123;
      b.p[4 + k] = p23;
      b.p[6 + k] = p[6 + k];
    }
    a.level = b.level = c.level + 1;
    stack[top++] = b;  // the second half waits for the first
    stack[top++] = a;
  }
}

}  // namespace

// Moves the words to a new block, so pointers into the old one go stale. On failure the old block
// and its contents stay valid. Capacity 2000, need 2001 and step 2000 give 4000.
int GrowCffWords(CffWordBuffer* b, uint64_t need, uint32_t step, ConversionContext* ctx) {
  if (need <= b->capacity) return 1;
  uint64_t want = uint64_t(b->capacity) + step;
  if (want < need) want = need;
  uint32_t* bigger = HostAllocateArray<uint32_t>(want, ctx);
  if (!bigger) return 0;
  if (b->used) __builtin_memcpy(bigger, b->words, uint64_t(b->used) * 4);
  HostFreeBlock(b->words, ctx);
  b->words = bigger;
  b->capacity = static_cast<uint32_t>(want);
  return 1;
}

// Returns 0 for an overflowed path, too many points or a coordinate out of range; pointCount is
// then left unset.
int BuildOutlinePoints(CffOutlineRecord* o, const CharstringState* s) {
  if (s->pathOverflow || s->elementCount > kMaxPathElements) return 0;
  uint32_t n = 0, start = 0, curve = 0;
  auto closeContour = [&]() {
    if (n == start) return;
    // A repeated first point is dropped, never the only point of a contour.
    if (n - start > 1 && o->x[n - 1] == o->x[start] && o->y[n - 1] == o->y[start]) --n;
    // When the dropped point was the end of a curve, the mark lands on a control point.
    // FlattenCffOutline recognises that pattern and ends the curve on the first point.
    o->flags[n - 1] |= PT_CONTOUR_END;
    start = n;
  };
  for (uint32_t i = 0; i < s->elementCount; ++i) {
    const PathElement& e = s->elements[i];
    if (e.kind == PATH_CLOSE || e.kind == PATH_END) {
      closeContour();
      curve = 0;
      continue;
    }
    if (e.kind == PATH_MOVETO) closeContour();
    if (e.x >= kMaxPathCoordinate || e.x <= -kMaxPathCoordinate ||
        e.y >= kMaxPathCoordinate || e.y <= -kMaxPathCoordinate)
      return 0;
    if (n >= kMaxOutlinePoints) return 0;
    uint32_t flag = PT_ON;
    if (e.kind == PATH_CURVE) {
      // Three PATH_CURVE elements in a row make one cubic: two control points, then its end.
      flag = curve == 2 ? PT_CURVE_END : PT_CONTROL;
      curve = (curve + 1) % 3;
    } else {
      curve = 0;
    }
    // 26.6 to 16.16, so 64 becomes 65536. The shift is done unsigned because shifting a negative
    // signed value left was undefined before C++20.
    o->x[n] = static_cast<int32_t>(static_cast<uint32_t>(e.x) << 10);
    o->y[n] = static_cast<int32_t>(static_cast<uint32_t>(e.y) << 10);
    o->flags[n] = flag;
    ++n;
  }
  closeContour();
  o->pointCount = n;
  return 1;
}

int FlattenCffOutline(CffOutlineRecord* o, CffScanState*, ConversionContext* ctx) {
  if (o->size != sizeof(CffOutlineRecord)) return -300;
  CffWordBuffer* b = &o->flat;
  b->used = 0;
  if (b->capacity < kFlatInitialWords && !GrowCffWords(b, kFlatInitialWords, 0, ctx)) return -300;
  FlatWriter w{b, ctx, 0};
  uint32_t i = 0;
  while (i < o->pointCount) {
    uint32_t end = i;
    while (end < o->pointCount && !(o->flags[end] & PT_CONTOUR_END)) ++end;
    // No end mark was found, so the contour runs to the last point.
    if (end == o->pointCount) --end;
    // Reserve the count word.
    if (b->used + 1 > b->capacity && !GrowCffWords(b, uint64_t(b->used) + 1, kFlatGrowWords, ctx))
      return -301;
    // Kept as an index, since the writes below may move the buffer.
    uint32_t countAt = b->used++;
    uint32_t before = b->used;
    int64_t fx = o->x[i], fy = o->y[i];
    w.Put(fx, fy);
    int64_t px = fx, py = fy;
    bool closedByCurve = false;
    uint32_t j = i + 1;
    while (j <= end && !w.error) {
      // Drops the contour end bit, so the last point is compared by its kind alone.
      uint32_t f = o->flags[j] & 7;
      if (f == PT_CONTROL && j + 2 <= end && (o->flags[j + 2] & PT_CURVE_END)) {
        FlattenCubic(&w, px, py, o->x[j], o->y[j], o->x[j + 1], o->y[j + 1], o->x[j + 2], o->y[j + 2]);
        px = o->x[j + 2];
        py = o->y[j + 2];
        j += 3;
      } else if (f == PT_CONTROL && j + 1 == end && (o->flags[end] & PT_CONTROL)) {
        // The curve that closes the contour ends on its first point.
        FlattenCubic(&w, px, py, o->x[j], o->y[j], o->x[j + 1], o->y[j + 1], fx, fy);
        closedByCurve = true;
        j += 2;
      } else {
        px = o->x[j];
        py = o->y[j];
        w.Put(px, py);
        ++j;
      }
    }
    if (!closedByCurve) w.Put(fx, fy);
    if (w.error) return w.error;
    // Counts pairs, closing point included: a square gives 5. Even a single point is written
    // twice, so a contour never has the count 0 that ends the sequence.
    b->words[countAt] = (b->used - before) / 2;
    i = end + 1;
  }
  if (b->used + 1 > b->capacity && !GrowCffWords(b, uint64_t(b->used) + 1, kFlatGrowWords, ctx))
    return -301;
  b->words[b->used++] = 0;
  return 0;
}
