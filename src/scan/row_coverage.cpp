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

// The clipped columns of the rows of a RowSpanList being written, as
// int16 pairs. Clipping and saturating are monotone, so the clipped column
// range of a row is the range of its clipped points' columns: each point
// met is clipped on arrival and the row's pair only widened.
struct ClippedRows {
  uint8_t* at;  // the first row's pair
  int32_t first;
  uint32_t rows;
  int32_t clip_x0, clip_x1;

  void Widen(int32_t row, int32_t lo, int32_t hi) const {
    const uint32_t k = static_cast<uint32_t>(row - first);
    if (k >= rows) return;
    int16_t s[2];
    std::memcpy(s, at + 4ull * k, 4);
    s[0] = std::min(s[0], SaturateToInt16(std::max(lo, clip_x0)));
    s[1] = std::max(s[1], SaturateToInt16(std::min(hi, clip_x1)));
    std::memcpy(at + 4ull * k, s, 4);
  }
};

// Widens the rows a y-monotone chain touches by the columns it touches
// there (see the top of the file), segment by segment: each vertex in its
// own row, and where a segment crosses the line between rows m - 1 and m,
// the column it leaves row m - 1 at and the one it enters row m at. The
// rows come in order, so a row's range is gathered whole before it widens
// the pair. Down a segment the crossing's x numerator grows by the same
// step each row, so its quotient and remainder are carried on rather than
// divided again.
static void WidenByChain(const ClippedRows& out, const FixedPoint* v, int64_t stride, uint32_t n) {
  if (n == 0) return;
  FixedPoint a = v[0];
  int32_t row = a.y >> 8, lo = a.x >> 8, hi = lo;
  for (uint32_t i = 1; i < n; ++i) {
    const FixedPoint b = v[static_cast<int64_t>(i) * stride];
    const int32_t m0 = (a.y >> 8) + 1, m1 = b.y >> 8;  // the lines y = 256 m with a.y < y <= b.y
    if (m0 <= m1) {
      if (b.x == a.x) {
        for (int32_t m = m0; m <= m1; ++m) {
          out.Widen(row, lo, hi);
          row = m;
          lo = hi = a.x >> 8;
        }
      } else {
        const int64_t den = (int64_t(b.y) - a.y) * 256;
        const __int128 num = SegmentXNumerator(a, b, int64_t(m0) * 256);
        int64_t q = FloorDiv64(num, den);  // the crossing's x numerator is q * den + r, 0 <= r < den
        int64_t r = static_cast<int64_t>(num - static_cast<__int128>(q) * den);
        int64_t step_q = 0, step_r = 0;
        if (m1 > m0) {
          const int64_t step = (int64_t(b.x) - a.x) * 256;
          step_q = FloorDiv64(step, den);
          step_r = step - step_q * den;
        }
        const bool rightward = b.x > a.x;
        for (int32_t m = m0;; ++m) {
          const int32_t c = static_cast<int32_t>(q);
          if (rightward)  // leaving at floor((numerator - 1) / den)
            hi = std::max(hi, static_cast<int32_t>(r == 0 ? q - 1 : q));
          else
            lo = std::min(lo, c);
          out.Widen(row, lo, hi);
          row = m;
          lo = hi = c;
          if (m == m1) break;
          q += step_q;
          r += step_r;
          if (r >= den) {
            ++q;
            r -= den;
          }
        }
      }
    }
    lo = std::min(lo, b.x >> 8);
    hi = std::max(hi, b.x >> 8);
    a = b;
  }
  out.Widen(row, lo, hi);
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
  const int16_t none[2] = {INT16_MAX, INT16_MIN};
  for (uint64_t k = 0; k < rows; ++k) std::memcpy(out + 4 + 4 * k, none, 4);
  const ClippedRows clipped{out + 4, first, static_cast<uint32_t>(rows), clip_x0, clip_x1};
  WidenByChain(clipped, v, 1, p);
  WidenByChain(clipped, v + (count - 1), -1, q);
  // The forward chain touches the rows from the first to its last vertex's,
  // the backward one those from its first vertex's to its last's; rows
  // between the two, if any, take the first vertex's column. Not reached
  // for a monotone polygon.
  const int32_t fwd_last = v[p - 1].y >> 8, bwd_first = v[count - 1].y >> 8;
  for (int64_t row = int64_t(fwd_last) + 1; row < bwd_first; ++row) {
    const int32_t c = std::max(std::min(v[0].x >> 8, clip_x1), clip_x0);
    const int16_t s[2] = {SaturateToInt16(std::max(c, clip_x0)), SaturateToInt16(std::min(c, clip_x1))};
    std::memcpy(out + 4 + 4 * uint64_t(row - first), s, 4);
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
