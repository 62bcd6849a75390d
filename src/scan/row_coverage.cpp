// Exact row coverage of y-monotone chains of 24.8 vertices, and the two
// writers of a single y-monotone polygon: one span per row (RowSpanList) or
// one EdgeChainPolygon (the compact payload of DL_FILL_POLYGONS).
//
// A chain touches column c in row r when one of its points (x, y) has
// x >> 8 == c and y >> 8 == r. Its points in a row form one connected piece,
// so the touched columns are one range: the columns of the vertices inside
// the row plus those of the piece's two ends, where the end at the bottom of
// the row (y = 256r + 256) belongs to the next row and is approached from
// above only.
#include <algorithm>
#include <cstring>

#include "scan/scan.h"
#include "scan/scan_internal.h"

int ChainRowColumnsStrided(const FixedPoint* v, int64_t stride, uint32_t n, uint32_t* cursor,
                           int32_t row, int32_t* c0, int32_t* c1) {
  if (n == 0) return 0;
  auto at = [&](uint32_t i) { return v[static_cast<int64_t>(i) * stride]; };
  const int64_t y0 = int64_t(row) * 256, y1 = y0 + 256;
  if (at(0).y >= y1 || at(n - 1).y < y0) return 0;
  uint32_t i = *cursor < n ? *cursor : 0;
  while (i + 1 < n && at(i + 1).y < y0) ++i;
  int32_t lo, hi;
  FixedPoint p = at(i);
  if (p.y >= y0) {
    lo = hi = p.x >> 8;
  } else {  // the segment i -> i+1 enters the row through its top
    const FixedPoint q = at(i + 1);
    lo = hi = static_cast<int32_t>(
        FloorDiv64(SegmentXNumerator(p, q, y0), (int64_t(q.y) - p.y) * 256));
  }
  uint32_t j = i + 1;
  while (j < n && at(j).y < y1) {
    int32_t c = at(j).x >> 8;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
    ++j;
  }
  if (j < n) {  // the segment j-1 -> j leaves through the bottom
    FixedPoint a = at(j - 1), b = at(j);
    if (b.x != a.x) {
      const __int128 num = SegmentXNumerator(a, b, y1);
      const int64_t den = (int64_t(b.y) - a.y) * 256;
      if (b.x > a.x)
        hi = std::max(hi, static_cast<int32_t>(FloorDiv64(num - 1, den)));
      else
        lo = std::min(lo, static_cast<int32_t>(FloorDiv64(num, den)));
    }
  }
  *cursor = j - 1;
  *c0 = lo;
  *c1 = hi;
  return 1;
}

int ChainRowColumns(const FixedPoint* v, uint32_t n, uint32_t* cursor, int32_t row, int32_t* c0,
                    int32_t* c1) {
  return ChainRowColumnsStrided(v, 1, n, cursor, row, c0, c1);
}

// The forward chain is v[0..p) and the backward chain v[count-1], v[count-2],
// ... (q vertices), each while y does not go back up.
static void SplitMonotone(const FixedPoint* v, uint32_t count, uint32_t* p, uint32_t* q) {
  uint32_t a = 1;
  while (a < count && v[a].y >= v[a - 1].y) ++a;
  uint32_t b = 1;
  while (b < count && v[count - 1 - b].y >= v[count - b].y) ++b;
  *p = a;
  *q = b;
}


static void MonotoneRows(const FixedPoint* v, uint32_t count, uint32_t p, uint32_t q,
                         int32_t* first, int32_t* last) {
  *first = v[0].y >> 8;
  *last = std::max(v[p - 1].y >> 8, v[count - q].y >> 8);
}

uint64_t MeasureConvexPolygonRows(const FixedPoint* v, uint32_t count) {
  if (count == 0) return 0;
  uint32_t p, q;
  SplitMonotone(v, count, &p, &q);
  int32_t first, last;
  MonotoneRows(v, count, p, q, &first, &last);
  return 4 + 4ull * (uint64_t(int64_t(last) - first) + 1);
}

// ChainRowColumnsStrided for the rows of one chain in turn. Where the chain
// leaves a row through its bottom it enters the next through its top at the
// same x, so that row's first column is kept. And where it leaves row after
// row through the same segment, the bottom's x numerator grows by the same
// step each row: its quotient and remainder are carried on (one division for
// the step, then additions) instead of divided again.
struct RowWalk {
  const FixedPoint* v;
  int64_t stride;
  uint32_t n;
  uint32_t cursor;
  int64_t entry_row;  // the row whose top entry column is known (on segment entry_seg)
  uint32_t entry_seg;
  int32_t entry_col;
  int64_t exit_row;  // the row whose bottom exit on segment exit_seg is exit_q * den + exit_r
  uint32_t exit_seg;
  int64_t exit_q, exit_r;
  int step_known;  // the segment's step of one row, as step_q * den + step_r
  int64_t step_q, step_r;
};

static void BeginRowWalk(RowWalk* w, const FixedPoint* v, int64_t stride, uint32_t n) {
  *w = RowWalk{};
  w->v = v;
  w->stride = stride;
  w->n = n;
  w->entry_row = w->exit_row = INT64_MIN;
}

static int WalkRowColumns(RowWalk* w, int32_t row, int32_t* c0, int32_t* c1) {
  const uint32_t n = w->n;
  if (n == 0) return 0;
  auto at = [w](uint32_t i) { return w->v[static_cast<int64_t>(i) * w->stride]; };
  const int64_t y0 = int64_t(row) * 256, y1 = y0 + 256;
  if (at(0).y >= y1 || at(n - 1).y < y0) return 0;
  uint32_t i = w->cursor < n ? w->cursor : 0;
  while (i + 1 < n && at(i + 1).y < y0) ++i;
  int32_t lo, hi;
  FixedPoint p = at(i);
  if (p.y >= y0) {
    lo = hi = p.x >> 8;
  } else if (w->entry_row == row && w->entry_seg == i) {
    lo = hi = w->entry_col;
  } else {  // the segment i -> i+1 enters the row through its top
    const FixedPoint q = at(i + 1);
    lo = hi = static_cast<int32_t>(
        FloorDiv64(SegmentXNumerator(p, q, y0), (int64_t(q.y) - p.y) * 256));
  }
  uint32_t j = i + 1;
  while (j < n && at(j).y < y1) {
    int32_t c = at(j).x >> 8;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
    ++j;
  }
  if (j < n) {  // the segment j-1 -> j leaves through the bottom
    FixedPoint a = at(j - 1), b = at(j);
    w->entry_row = int64_t(row) + 1;
    w->entry_seg = j - 1;
    if (b.x != a.x) {
      const int64_t den = (int64_t(b.y) - a.y) * 256;
      int64_t q, r;  // the bottom's x numerator is q * den + r, 0 <= r < den
      if (w->exit_row == int64_t(row) - 1 && w->exit_seg == j - 1) {
        if (!w->step_known) {
          const int64_t step = (int64_t(b.x) - a.x) * 256;
          w->step_q = FloorDiv64(step, den);
          w->step_r = step - w->step_q * den;
          w->step_known = 1;
        }
        q = w->exit_q + w->step_q;
        r = w->exit_r + w->step_r;
        if (r >= den) {
          ++q;
          r -= den;
        }
      } else {
        const __int128 num = SegmentXNumerator(a, b, y1);
        q = FloorDiv64(num, den);
        r = static_cast<int64_t>(num - static_cast<__int128>(q) * den);
        w->step_known = 0;
      }
      w->exit_row = row;
      w->exit_seg = j - 1;
      w->exit_q = q;
      w->exit_r = r;
      w->entry_col = static_cast<int32_t>(q);
      if (b.x > a.x)  // floor((numerator - 1) / den)
        hi = std::max(hi, static_cast<int32_t>(r == 0 ? q - 1 : q));
      else
        lo = std::min(lo, static_cast<int32_t>(q));
    } else {
      w->entry_col = a.x >> 8;  // floor(a.x * dy / (256 * dy))
    }
  }
  w->cursor = j - 1;
  *c0 = lo;
  *c1 = hi;
  return 1;
}

uint64_t ConvexPolygonToRows(const FixedPoint* v, uint32_t count, uint8_t* out, uint64_t capacity,
                             int32_t clip_x0, int32_t clip_x1) {
  if (count == 0) return 0;
  uint32_t p, q;
  SplitMonotone(v, count, &p, &q);
  int32_t first, last;
  MonotoneRows(v, count, p, q, &first, &last);
  uint64_t rows = uint64_t(int64_t(last) - first) + 1;
  uint64_t bytes = 4 + 4 * rows;
  if (rows > 65535 || bytes > capacity) return 0;
  int16_t head[2] = {SaturateToInt16(first), static_cast<int16_t>(static_cast<uint16_t>(rows))};
  std::memcpy(out, head, 4);
  RowWalk fwd, bwd;
  BeginRowWalk(&fwd, v, 1, p);
  BeginRowWalk(&bwd, v + (count - 1), -1, q);
  for (uint64_t k = 0; k < rows; ++k) {
    int32_t row = first + static_cast<int32_t>(k);
    int32_t lo = INT32_MAX, hi = INT32_MIN, a0, a1;
    if (WalkRowColumns(&fwd, row, &a0, &a1)) {
      lo = std::min(lo, a0);
      hi = std::max(hi, a1);
    }
    if (WalkRowColumns(&bwd, row, &a0, &a1)) {
      lo = std::min(lo, a0);
      hi = std::max(hi, a1);
    }
    if (lo > hi) lo = hi = std::max(std::min(v[0].x >> 8, clip_x1), clip_x0);  // not reached for a monotone polygon
    int16_t s[2] = {SaturateToInt16(std::max(lo, clip_x0)), SaturateToInt16(std::min(hi, clip_x1))};
    std::memcpy(out + 4 + 4 * k, s, 4);
  }
  return bytes;
}

uint64_t MeasureConvexPolygonChains(const FixedPoint* v, uint32_t count) {
  if (count == 0) return 0;
  uint32_t p, q;
  SplitMonotone(v, count, &p, &q);
  if (p > 65535 || q > 65535) return 0;
  return 8 + 4 + 2ull * kChainWalkStateBytes + 8ull * (p + q);
}

uint64_t ConvexPolygonToChains(const FixedPoint* v, uint32_t count, uint8_t* out,
                               uint64_t capacity) {
  uint64_t bytes = MeasureConvexPolygonChains(v, count);
  if (bytes == 0 || bytes > capacity) return 0;
  uint32_t p, q;
  SplitMonotone(v, count, &p, &q);
  int32_t first, last;
  MonotoneRows(v, count, p, q, &first, &last);
  int64_t rows = int64_t(last) - first + 1;
  if (rows > 65535) return 0;
  uint16_t head[6] = {static_cast<uint16_t>(SaturateToInt16(first)), static_cast<uint16_t>(rows), 65534,
                      static_cast<uint16_t>(rows), static_cast<uint16_t>(p),
                      static_cast<uint16_t>(q)};
  std::memcpy(out, head, sizeof head);
  uint8_t* at = out + sizeof head;
  std::memset(at, 0, kChainWalkStateBytes);  // the renderer's walk state starts zeroed
  at += kChainWalkStateBytes;
  std::memcpy(at, v, 8ull * p);
  at += 8ull * p;
  std::memset(at, 0, kChainWalkStateBytes);
  at += kChainWalkStateBytes;
  for (uint32_t k = 0; k < q; ++k) {
    std::memcpy(at, &v[count - 1 - k], 8);
    at += 8;
  }
  return bytes;
}
