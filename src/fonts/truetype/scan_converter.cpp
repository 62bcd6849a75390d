// The TrueType scan converter: a hinted outline (26.6, y up) becomes a one-bit
// bitmap through crossing lists. Every flattened edge records, at each pixel
// centre row strictly between its ends, the first column whose centre lies at
// (upward edges) or beyond (downward edges) its crossing; vertices lying on a
// row centre are settled by a vertex rule. Rows are filled by the nonzero
// winding rule; with dropout control, column lists built the same way find
// the places where a part of the glyph passes between two pixel centres.
//
// Memory: the bitmap and the row and column lists are the scaler's areas 5-7,
// sized from the glyph's bounds and direction reversals.
#include <cstring>

#include "fonts/truetype/truetype_internal.h"

namespace {

struct Point {
  int32_t x, y;
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

// A line of crossings: slot 0 counts the front list that follows it, the last
// slot counts the back list stored from the end towards the front.
struct CrossingLines {
  int16_t* base;
  uint32_t slots;
  int32_t first;  // the row (column) number of line 0
  uint32_t count;
  int16_t* Line(int32_t n) const { return base + static_cast<uint32_t>(n - first) * slots; }
  bool Has(int32_t n) const { return n >= first && n < first + static_cast<int32_t>(count); }
};

struct ScanJob {
  const ScanBitmapDescription* desc;
  CrossingLines rows;
  CrossingLines columns;  // base null without dropout control
  bool overflow;
  // Walk state of the current contour.
  Point first, second, a, b;
  uint32_t count;
};

int16_t Clamp16(int64_t v, int32_t lo, int32_t hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return static_cast<int16_t>(v);
}

void Append(ScanJob* job, const CrossingLines& lines, int32_t line, int16_t value, bool front) {
  if (!lines.Has(line)) return;
  int16_t* l = lines.Line(line);
  const uint32_t fc = static_cast<uint16_t>(l[0]), bc = static_cast<uint16_t>(l[lines.slots - 1]);
  // Reversal counts bound the lists; a full list means they were wrong.
  if (fc + bc >= lines.slots - 2) {
    job->overflow = true;
    return;
  }
  if (front) {
    l[1 + fc] = value;
    l[0] = static_cast<int16_t>(fc + 1);
  } else {
    l[lines.slots - 2 - bc] = value;
    l[lines.slots - 1] = static_cast<int16_t>(bc + 1);
  }
}

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  if ((a % b) != 0 && a < 0) --q;
  return q;
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// First pixel centre strictly above v (26.6): the n with 64n + 32 > v.
int32_t FirstCentreAbove(int32_t v) { return static_cast<int32_t>(FloorDiv(int64_t{v} - 32, 64) + 1); }
// Last pixel centre strictly below v.
int32_t LastCentreBelow(int32_t v) { return static_cast<int32_t>(CeilDiv(int64_t{v} - 32, 64) - 1); }

// Records the edge (a0, b0) -> (a1, b1) in the lines numbered along a: at
// each line centre strictly between a0 and a1, the first b centre at or
// beyond the crossing (front edges) or strictly beyond it (back edges). Rows
// take a = y, b = x with upward edges in front; columns take a = x, b = y
// with leftward edges in front.
void RecordCrossings(ScanJob* job, const CrossingLines& lines, int32_t a0, int32_t b0, int32_t a1,
                     int32_t b1, bool front_when_increasing, int32_t line_max, int32_t value_min,
                     int32_t value_max) {
  const int64_t da = int64_t{a1} - a0, db = int64_t{b1} - b0;
  if (da == 0) return;
  const bool increasing = da > 0;
  const bool front = increasing == front_when_increasing;
  int32_t first = FirstCentreAbove(increasing ? a0 : a1), last = LastCentreBelow(increasing ? a1 : a0);
  if (first < lines.first) first = lines.first;
  if (last > line_max - 1) last = line_max - 1;
  const int64_t ada = increasing ? da : -da;
  for (int32_t line = first; line <= last; ++line) {
    const int64_t centre = int64_t{line} * 64 + 32;
    const int64_t num = (centre - a0) * db * (increasing ? 1 : -1) + (int64_t{b0} - 32) * ada;
    const int64_t value = front ? CeilDiv(num, 64 * ada) : FloorDiv(num, 64 * ada) + 1;
    Append(job, lines, line, Clamp16(value, value_min, value_max), front);
  }
}

// The vertex V between edges P->V and V->N, then the edge V->N.
void ProcessVertexAndEdge(ScanJob* job, Point p, Point v, Point n) {
  const int64_t dx = int64_t{n.x} - v.x, dy = int64_t{n.y} - v.y;
  int quadrant;
  if (dx >= 1 && dy >= 0) quadrant = 1;
  else if (dx <= 0 && dy > 0) quadrant = 2;
  else if (dx < 0 && dy <= 0) quadrant = 4;
  else quadrant = 8;
  const bool cw = (int64_t{v.x} - p.x) * dy < (int64_t{v.y} - p.y) * dx;
  const bool level = p.y == v.y && v.y == n.y;
  const bool plumb = p.x == v.x && v.x == n.x;
  const ScanBitmapDescription* d = job->desc;
  if ((v.y & 63) == 32) {
    const int32_t row = v.y >> 6;
    const int32_t j = (v.x + 31) >> 6;
    const int32_t j2 = (v.x & 63) == 32 ? j + 1 : j;
    const bool up = quadrant == 1 || quadrant == 2, down = !up;
    const int16_t cj = Clamp16(j, d->xMin, d->xMax), cj2 = Clamp16(j2, d->xMin, d->xMax);
    if ((cw || plumb) && ((p.y > v.y && up) || (p.y < v.y && down))) {
      Append(job, job->rows, row, cj, true);
      Append(job, job->rows, row, cj2, false);
    } else if ((cw && up) || (p.y < v.y && v.y < n.y) || (level && p.x > v.x && quadrant == 1)) {
      Append(job, job->rows, row, cj, true);
    } else if ((cw && down) || (n.y < v.y && v.y < p.y) ||
               (level && p.x < v.x && quadrant == 4)) {
      Append(job, job->rows, row, cj2, false);
    }
  }
  if (job->columns.base && (v.x & 63) == 32) {
    const int32_t column = v.x >> 6;
    const int32_t r = (v.y + 31) >> 6;
    const int32_t r2 = (v.y & 63) == 32 ? r + 1 : r;
    const bool right = quadrant == 1 || quadrant == 8, left = !right;
    const int16_t cr = Clamp16(r, d->yMin, d->yMax), cr2 = Clamp16(r2, d->yMin, d->yMax);
    if ((cw || level) && ((p.x > v.x && right) || (p.x < v.x && left))) {
      Append(job, job->columns, column, cr, true);
      Append(job, job->columns, column, cr2, false);
    } else if ((cw && left) || (n.x < v.x && v.x < p.x) || (plumb && p.y > v.y && quadrant == 2)) {
      Append(job, job->columns, column, cr, true);
    } else if ((cw && right) || (p.x < v.x && v.x < n.x) ||
               (plumb && v.y > p.y && quadrant == 8)) {
      Append(job, job->columns, column, cr2, false);
    }
  }
  RecordCrossings(job, job->rows, v.y, v.x, n.y, n.x, true, d->yMax, d->xMin, d->xMax);
  if (job->columns.base)
    RecordCrossings(job, job->columns, v.x, v.y, n.x, n.y, false, d->xMax, d->yMin, d->yMax);
}

void EmitPoint(ScanJob* job, Point q) {
  if (job->count && q == job->b) return;  // zero-length edges are skipped
  if (job->count == 0) {
    job->first = job->b = q;
  } else if (job->count == 1) {
    job->second = q;
    job->a = job->b;
    job->b = q;
  } else {
    ProcessVertexAndEdge(job, job->a, job->b, q);
    job->a = job->b;
    job->b = q;
  }
  ++job->count;
}

void CloseContour(ScanJob* job) {
  if (job->count < 2) return;
  if (job->b == job->first) {
    // The last edge already ended on the first point.
    ProcessVertexAndEdge(job, job->a, job->first, job->second);
  } else {
    ProcessVertexAndEdge(job, job->a, job->b, job->first);
    ProcessVertexAndEdge(job, job->b, job->first, job->second);
  }
}

Point Midpoint(Point a, Point b) {
  return {static_cast<int32_t>((int64_t{a.x} + b.x + 1) >> 1),
          static_cast<int32_t>((int64_t{a.y} + b.y + 1) >> 1)};
}

void FlattenLevel(ScanJob* job, Point p0, Point p1, Point p2, int level) {
  if (level > 5) {
    const Point a = Midpoint(p0, p1), b = Midpoint(p1, p2);
    const Point centre = {static_cast<int32_t>((int64_t{p0.x} + 2 * int64_t{p1.x} + p2.x + 2) >> 2),
                          static_cast<int32_t>((int64_t{p0.y} + 2 * int64_t{p1.y} + p2.y + 2) >> 2)};
    FlattenLevel(job, p0, a, centre, level - 1);
    FlattenLevel(job, centre, b, p2, level - 1);
    return;
  }
  const int64_t steps = int64_t{1} << level, scale = int64_t{1} << (2 * level);
  const int64_t bx = (int64_t{p1.x} - p0.x) * 2 * steps, by = (int64_t{p1.y} - p0.y) * 2 * steps;
  const int64_t ax = int64_t{p0.x} - 2 * int64_t{p1.x} + p2.x;
  const int64_t ay = int64_t{p0.y} - 2 * int64_t{p1.y} + p2.y;
  for (int64_t k = 1; k < steps; ++k) {
    const int64_t x = (int64_t{p0.x} * scale + k * bx + k * k * ax + scale / 2) >> (2 * level);
    const int64_t y = (int64_t{p0.y} * scale + k * by + k * k * ay + scale / 2) >> (2 * level);
    EmitPoint(job, {static_cast<int32_t>(x), static_cast<int32_t>(y)});
  }
  EmitPoint(job, p2);
}

void FlattenQuadraticSpline(ScanJob* job, Point p0, Point p1, Point p2) {
  int64_t ddx = int64_t{p0.x} - 2 * int64_t{p1.x} + p2.x;
  int64_t ddy = int64_t{p0.y} - 2 * int64_t{p1.y} + p2.y;
  if (ddx < 0) ddx = -ddx;
  if (ddy < 0) ddy = -ddy;
  int64_t dd = ddx > ddy ? 2 * ddx + ddy : ddx + 2 * ddy;
  int level = 1;
  while (dd > 128 && level < 8) {
    dd >>= 2;
    ++level;
  }
  FlattenLevel(job, p0, p1, p2, level);
}

void WalkContour(ScanJob* job, const GlyphElement* o, uint32_t first, uint32_t last) {
  auto at = [o](uint32_t i) { return Point{o->x[i], o->y[i]}; };
  auto on = [o](uint32_t i) { return (o->flags[i] & kOnCurve) != 0; };
  job->count = 0;
  Point start;
  uint32_t begin, end;  // the points walked after the start, in order
  if (on(first)) {
    start = at(first);
    begin = first + 1;
    end = last;
  } else if (on(last)) {
    start = at(last);
    begin = first;
    end = last - 1;
  } else {
    start = Midpoint(at(last), at(first));
    begin = first;
    end = last;
  }
  EmitPoint(job, start);
  Point current = start, control{};
  bool pending = false;
  for (uint32_t i = begin; i <= end && i >= begin; ++i) {
    const Point q = at(i);
    if (on(i)) {
      if (pending) FlattenQuadraticSpline(job, current, control, q);
      else EmitPoint(job, q);
      pending = false;
      current = q;
    } else {
      if (pending) {
        const Point mid = Midpoint(control, q);
        FlattenQuadraticSpline(job, current, control, mid);
        current = mid;
      }
      control = q;
      pending = true;
    }
  }
  if (pending) FlattenQuadraticSpline(job, current, control, start);
  CloseContour(job);
}

void SortAscending(int16_t* v, uint32_t n) {
  for (uint32_t i = 1; i < n; ++i) {
    const int16_t x = v[i];
    uint32_t k = i;
    while (k > 0 && v[k - 1] > x) {
      v[k] = v[k - 1];
      --k;
    }
    v[k] = x;
  }
}

struct LineView {
  const int16_t* front;
  uint32_t frontCount;
  const int16_t* back;  // ascending
  uint32_t backCount;
};

LineView ViewLine(const CrossingLines& lines, int32_t n) {
  const int16_t* l = lines.Line(n);
  LineView v;
  v.frontCount = static_cast<uint16_t>(l[0]);
  v.backCount = static_cast<uint16_t>(l[lines.slots - 1]);
  v.front = l + 1;
  v.back = l + lines.slots - 1 - v.backCount;
  return v;
}

void SortLines(const CrossingLines& lines) {
  for (uint32_t i = 0; i < lines.count; ++i) {
    int16_t* l = lines.base + i * lines.slots;
    const uint32_t fc = static_cast<uint16_t>(l[0]), bc = static_cast<uint16_t>(l[lines.slots - 1]);
    SortAscending(l + 1, fc);
    SortAscending(l + lines.slots - 1 - bc, bc);
  }
}

uint32_t* RowWords(const ScanBitmapDescription* d, int32_t row) {
  return d->bitmap + static_cast<uint32_t>(d->yMax - 1 - row) * d->rowWords;
}

void SetSpan(uint32_t* words, int32_t from, int32_t to) {  // bit offsets [from, to)
  while (from < to) {
    const int32_t w = from >> 5, bit = from & 31;
    const int32_t n = (to - from) < (32 - bit) ? (to - from) : (32 - bit);
    const uint32_t mask = (n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1) << (32 - bit - n));
    words[w] |= mask;
    from += n;
  }
}

bool PixelOn(const ScanBitmapDescription* d, int32_t column, int32_t row) {
  if (column < d->xMin || column >= d->xMax || row < d->yMin || row >= d->yMax) return false;
  const int32_t k = column - d->xMin;
  return (RowWords(d, row)[k >> 5] >> (31 - (k & 31))) & 1;
}
void SetPixel(const ScanBitmapDescription* d, int32_t column, int32_t row) {
  if (column < d->xMin || column >= d->xMax || row < d->yMin || row >= d->yMax) return;
  const int32_t k = column - d->xMin;
  RowWords(d, row)[k >> 5] |= 0x80000000u >> (k & 31);
}

void FillRowsFromCrossings(const ScanJob* job) {
  const ScanBitmapDescription* d = job->desc;
  for (int32_t row = d->yMax - 1; row >= d->yMin; --row) {
    const LineView v = ViewLine(job->rows, row);
    uint32_t* words = RowWords(d, row);
    uint32_t i = 0, k = 0;
    int32_t winding = 0, start = 0;
    while (i < v.frontCount || k < v.backCount) {
      const int32_t column = (k >= v.backCount || (i < v.frontCount && v.front[i] <= v.back[k]))
                                 ? v.front[i]
                                 : v.back[k];
      int32_t change = 0;
      while (i < v.frontCount && v.front[i] == column) ++change, ++i;
      while (k < v.backCount && v.back[k] == column) --change, ++k;
      const int32_t before = winding;
      winding += change;
      if (before == 0 && winding != 0) start = column;
      else if (before != 0 && winding == 0) {
        int32_t a = start < d->xMin ? d->xMin : start, b = column > d->xMax ? d->xMax : column;
        if (a < b) SetSpan(words, a - d->xMin, b - d->xMin);
      }
    }
  }
}

// 1 for a match of `value` in the front list of `line`, 1 more in its back.
int CountNeighbourCrossing(const CrossingLines& lines, int32_t line, int32_t value) {
  if (!lines.base || !lines.Has(line)) return 0;
  const LineView v = ViewLine(lines, line);
  int n = 0;
  for (uint32_t i = 0; i < v.frontCount && v.front[i] <= value; ++i)
    if (v.front[i] == value) {
      ++n;
      break;
    }
  for (uint32_t i = v.backCount; i > 0 && v.back[i - 1] >= value; --i)
    if (v.back[i - 1] == value) {
      ++n;
      break;
    }
  return n;
}

template <class Visit>
void ForEachDropout(const CrossingLines& lines, int32_t line, Visit visit) {
  const LineView v = ViewLine(lines, line);
  uint32_t i = 0, k = 0;
  while (i < v.frontCount && k < v.backCount) {
    if (v.front[i] == v.back[k]) {
      visit(static_cast<int32_t>(v.front[i]));
      ++i, ++k;
    } else if (v.front[i] < v.back[k]) {
      ++i;
    } else {
      ++k;
    }
  }
}

void ApplyDropoutControl(const ScanJob* job, bool skip_stubs) {
  const ScanBitmapDescription* d = job->desc;
  const CrossingLines& rows = job->rows;
  const CrossingLines& cols = job->columns;
  for (int32_t row = d->yMin; row < d->yMax; ++row) {
    ForEachDropout(rows, row, [&](int32_t j) {
      if (skip_stubs) {
        const int above = CountNeighbourCrossing(rows, row + 1, j) +
                          CountNeighbourCrossing(cols, j - 1, row + 1) +
                          CountNeighbourCrossing(cols, j, row + 1);
        const int below = CountNeighbourCrossing(rows, row - 1, j) +
                          CountNeighbourCrossing(cols, j - 1, row) + CountNeighbourCrossing(cols, j, row);
        if (above < 2 || below < 2) return;
      }
      if (j >= d->xMax) SetPixel(d, d->xMax - 1, row);
      else if (j <= d->xMin) SetPixel(d, d->xMin, row);
      else if (!PixelOn(d, j, row)) SetPixel(d, j - 1, row);
    });
  }
  for (int32_t x = d->xMin; x < d->xMax; ++x) {
    ForEachDropout(cols, x, [&](int32_t r) {
      if (skip_stubs) {
        const int right = CountNeighbourCrossing(cols, x + 1, r) +
                          CountNeighbourCrossing(rows, r - 1, x + 1) +
                          CountNeighbourCrossing(rows, r, x + 1);
        const int left = CountNeighbourCrossing(cols, x - 1, r) + CountNeighbourCrossing(rows, r - 1, x) +
                         CountNeighbourCrossing(rows, r, x);
        if (right < 2 || left < 2) return;
      }
      if (r <= d->yMin) SetPixel(d, x, d->yMin);
      else if (r >= d->yMax) SetPixel(d, x, d->yMax - 1);
      else if (!PixelOn(d, x, r)) SetPixel(d, x, r - 1);
    });
  }
}

void ClearLines(const CrossingLines& lines) {
  for (uint32_t i = 0; i < lines.count; ++i) {
    int16_t* l = lines.base + i * lines.slots;
    l[0] = 0;
    l[lines.slots - 1] = 0;
  }
}

}  // namespace

int32_t ScanConvertOutline(const GlyphElement* outline, ScanBitmapDescription* desc,
                           uint32_t scan_control) {
  const int32_t rows = desc->yMax - desc->yMin, columns = desc->xMax - desc->xMin;
  std::memset(desc->bitmap, 0, size_t{desc->rowWords} * 4 * static_cast<uint32_t>(rows > 0 ? rows : 1));
  if (rows <= 0 || columns <= 0) return 0;  // nothing between pixel centres: nothing drawn
  ScanJob job{};
  job.desc = desc;
  job.rows = {desc->rowLists, desc->rowSlots, desc->yMin, static_cast<uint32_t>(rows)};
  const bool dropout = scan_control != 0 && desc->columnLists;
  if (dropout) job.columns = {desc->columnLists, desc->columnSlots, desc->xMin, static_cast<uint32_t>(columns)};
  ClearLines(job.rows);
  if (dropout) ClearLines(job.columns);
  for (uint32_t c = 0; c < outline->contourCount; ++c) {
    const uint32_t first = outline->starts[c], last = outline->ends[c];
    if (first >= last || last >= outline->pointCount) continue;  // one point draws nothing
    WalkContour(&job, outline, first, last);
  }
  if (job.overflow) return kErrScanBand;
  SortLines(job.rows);
  if (dropout) SortLines(job.columns);
  FillRowsFromCrossings(&job);
  if (dropout) ApplyDropoutControl(&job, (scan_control >> 16) == 1);
  return 0;
}
