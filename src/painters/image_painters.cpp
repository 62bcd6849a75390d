// Image brush painters (paints 11 and 13, kinds 0 and 4; 13 with an alpha
// plane after the colour planes): an untiled raster placed
// on the device grid, each source column covering ColumnRepeats device
// columns and each source row RowRepeats device rows; a kind-4 raster paints
// in each source row only the columns RowFirstColumn .. + RowColumnCount.
// Only pixels of the shape inside the brush and inside the row are written.
#include <algorithm>

#include "painters/brush_painters.h"
#include "painters/brush_walk.h"
#include "painters/lattice.h"

using namespace painters_internal;

namespace {

// A position on the brush's column grid: column j, `left` pixels of it from
// target column `pos` on. The grid is the same in every row, so a cursor
// from one row serves the next from its position on.
struct ColumnCursor {
  uint32_t j;
  uint32_t left;
  int64_t pos;
};

template <ShapeKind S, PainterClass C, bool Rows, bool Alpha>
struct ImageSampler {
  BrushRunWriter<C, Alpha> w;
  const BrushView& v;
  const uint8_t* counts;  // ColumnRepeats
  RepeatIndex columns;    // of them
  uint32_t sc, sr;
  const uint8_t* src[kMaxTargetPlanes];
  uint32_t nsrc;  // colour planes, and the alpha plane after them
  int64_t left_edge;  // target column of brush position 0
  int64_t row_end;    // RowWidth
  uint32_t first_k = 0, end_k = 0;
  uint32_t row = 0, count = 0;  // current source row and device rows left in it
  bool stop = false;
  bool in_row = false;  // a painted row is open
  // Kind 4: columns of the current source row and where they begin.
  uint32_t range_first = 0, range_end = 0;
  int64_t range_left = 0;
  bool range_valid = false;
  // Per row.
  int64_t carry = 0;
  bool first_run = true;
  ColumnCursor cur{}, saved{};
  bool have_saved = false;
  static constexpr int64_t kNearby = 256;
  // A rectangle row of the same source row as the row painted before it is
  // a copy of that row (classes that do not read the target).
  static constexpr bool kCopyRows =
      S == SHAPE_RECT && (C == CLASS_REPLACE || (C == CLASS_OPAQUE && !Alpha));
  uint64_t last_off = 0;
  int64_t last_lo = 0, last_hi = -1;
  int64_t last_row = -1;
  // A brush of at most kExpandBytes device columns that repeats its columns:
  // the current source row's range expanded per plane once, each run then
  // copied from it.
  static constexpr int64_t kExpandBytes = 2048;
  bool expand = false;
  int64_t expanded_row = -1, range_right = 0;
  uint8_t expanded[kMaxTargetPlanes][kExpandBytes];
  const uint8_t* expanded_rows[kMaxTargetPlanes];

  explicit ImageSampler(const PainterCall& call)
      : w(call), v(*call.Image->View), counts(v.ColumnRepeats), sc(v.SourceColumns),
        sr(v.SourceRows) {
    const ShapeJob& job = *call.Job;
    const RasterTarget& t = *call.Target;
    const ImageBrushCursor& c = *call.Image;
    nsrc = t.PlaneCount + (Alpha ? 1 : 0);
    for (uint32_t p = 0; p < nsrc; ++p) src[p] = c.PlaneRows[p];
    left_edge = c.OriginX;
    row_end = t.RowWidth;
    columns.Build(counts, sc);
    const int64_t width = columns.Total();
    expand = width <= kExpandBytes && width > sc;
    for (uint32_t p = 0; p < kMaxTargetPlanes; ++p) expanded_rows[p] = expanded[p];
    if constexpr (S == SHAPE_BITMAP) {
      const int64_t d = int64_t(c.OriginX) - job.XOffset;
      if (d < 0 ? int64_t(c.Width) <= -d : d >= int64_t(job.WordsPerRow) * 32) return;
    }
    row = static_cast<uint32_t>((c.NextRowRepeat - v.RowRepeats) / 2) - 1;
    count = c.RepeatLeft;
    if (count == 0 && !NextSourceRow()) return;
    const int64_t lead = int64_t(c.OriginY) - job.FirstBandRow - t.BandTop;
    int64_t n;
    if (lead > 0) {
      n = int64_t(job.RowCount) - lead;
      if (c.RowsLeft < n) n = c.RowsLeft;
      first_k = static_cast<uint32_t>(lead < job.RowCount ? lead : job.RowCount);
    } else {
      n = int64_t(c.RowsLeft) + lead;
      if (job.RowCount < n) n = job.RowCount;
      if (n <= 0) return;
      int64_t pass = -lead;  // brush rows above the shape's first row
      while (pass >= count) {
        pass -= count;
        if (!NextSourceRow()) return;
      }
      count -= static_cast<uint32_t>(pass);
    }
    if (n <= 0) return;
    end_k = first_k + static_cast<uint32_t>(n);
  }

  // Moves to the next source row; false past the last one.
  bool NextSourceRow() {
    if (row + 1 >= sr) return false;
    ++row;
    for (uint32_t p = 0; p < nsrc; ++p) src[p] += sc;
    count = LoadU16(v.RowRepeats + 2 * size_t(row));
    range_valid = false;
    return true;
  }

  void SetRange() {
    if constexpr (Rows) {
      if (range_valid) return;
      range_valid = true;
      const uint32_t a = LoadU16(v.RowFirstColumn + 2 * size_t(row));
      const uint32_t b = LoadU16(v.RowColumnCount + 2 * size_t(row));
      range_first = a < sc ? a : sc;
      range_end = a + b < sc ? a + b : sc;  // a range past the row ends there
      range_left = left_edge + columns.Before(range_first);
    } else {
      range_first = 0;
      range_end = sc;
      range_left = left_edge;
    }
  }

  int BeginRow(uint32_t k, uint64_t off) {
    if (stop || k >= end_k) return -1;
    if (k < first_k) return 0;
    in_row = true;
    if constexpr (kCopyRows) {
      if (last_row == int64_t(row)) {
        if (last_lo <= last_hi) w.CopyRow(last_off, off, last_lo, last_hi);
        return 0;
      }
      last_row = row;
      last_off = off;
      last_lo = 0;
      last_hi = -1;
    }
    SetRange();
    w.SetRow(off);
    carry = left_edge;
    first_run = true;
    return 1;
  }

  void EndRow() {
    if (!in_row) return;
    in_row = false;
    if (--count == 0 && !NextSourceRow()) stop = true;
  }

  // Moves the cursor to target column `to` >= its position; false when that
  // lies past the brush's last column.
  bool Advance(int64_t to) {
    int64_t d = to - cur.pos;
    while (d >= cur.left) {
      d -= cur.left;
      cur.pos += cur.left;
      if (++cur.j >= sc) return false;
      cur.left = LoadU16(counts + 2 * size_t(cur.j));
    }
    cur.left -= static_cast<uint32_t>(d);
    cur.pos = to;
    return true;
  }

  void Expand() {
    expanded_row = row;
    int64_t at = range_left - left_edge;
    for (uint32_t j = range_first; j < range_end; ++j) {
      const uint32_t n = LoadU16(counts + 2 * size_t(j));
      for (uint32_t p = 0; p < nsrc; ++p) SetRun(expanded[p] + at, src[p][j], n);
      at += n;
    }
    range_right = left_edge + at;
  }

  void Run(int64_t a, int64_t b) {
    int64_t lo = a > carry ? a : carry;
    if (b + 1 > carry) carry = b + 1;
    if (lo < range_left) lo = range_left;
    if (lo < 0) lo = 0;
    int64_t hi = b < row_end - 1 ? b : row_end - 1;
    if (lo > hi || range_first >= range_end) return;
    if (expand) {
      if (expanded_row != int64_t(row)) Expand();
      if (hi > range_right - 1) hi = range_right - 1;
      if (lo > hi) return;
      w.Copy(lo, size_t(hi - lo + 1), expanded_rows, size_t(lo - left_edge));
      if constexpr (kCopyRows) last_lo = lo, last_hi = hi;
      return;
    }
    if (first_run) {
      first_run = false;
      // From the last row's start when it lies a little left of this one,
      // else looked up (a walk from column 0 could read every count).
      if (have_saved && saved.pos <= lo && lo - saved.pos < kNearby) {
        cur = saved;
        if (!Advance(lo)) return;
      } else {
        uint32_t j, left;
        if (!columns.Locate(lo - left_edge, &j, &left)) {
          cur.j = sc;
          return;
        }
        cur = ColumnCursor{j, left, lo};
      }
      saved = cur;
      have_saved = true;
    } else if (cur.j >= sc || !Advance(lo)) {
      return;
    }
    int64_t x = lo;
    if constexpr (kCopyRows) last_lo = lo;
    while (x <= hi && cur.j < range_end) {
      const int64_t room = hi - x + 1;
      if (cur.left == 1 && room > 1) {
        // A stretch of one-pixel columns: consecutive samples.
        const int64_t most = std::min<int64_t>(room, range_end - cur.j);
        const uint32_t m = 1 + UnitCounts(counts + 2 * size_t(cur.j + 1), uint32_t(most - 1));
        w.Copy(x, m, src, cur.j);
        x += m;
        cur.j += m;
        cur.pos = x;
        if (cur.j >= sc) break;
        cur.left = LoadU16(counts + 2 * size_t(cur.j));
        continue;
      }
      const uint32_t n = cur.left < room ? cur.left : static_cast<uint32_t>(room);
      w.Fill(x, n, src, cur.j);
      x += n;
      cur.pos = x;
      cur.left -= n;
      if (cur.left == 0) {
        if (++cur.j >= sc) break;
        cur.left = LoadU16(counts + 2 * size_t(cur.j));
      }
    }
    if constexpr (kCopyRows) last_hi = x - 1;
  }
};

}  // namespace

uint64_t BrushSearchReads() { return t_search_reads; }

template <ShapeKind S, PainterClass C, bool Rows, bool Alpha>
void PaintImageBrush(const PainterCall& call) {
  if (!call.Image || !call.Image->View) return;
  if (Alpha && !AlphaPlanesListed(*call.Image->View, *call.Target)) return;
  ImageSampler<S, C, Rows, Alpha> s(call);
  if (s.first_k >= s.end_k) return;
  WalkBrushShape<S>(*call.Job, *call.Target, s);
}

#define IMAGE_INSTANCES(rows)                                                     \
  template void PaintImageBrush<SHAPE_RECT, CLASS_PLAIN, rows, false>(const PainterCall&); \
  IMAGE_SHAPES(rows, false)                                                       \
  IMAGE_SHAPES(rows, true)
#define IMAGE_SHAPES(rows, alpha)          \
  IMAGE_CLASSES(SHAPE_RECT, rows, alpha)   \
  IMAGE_CLASSES(SHAPE_SPAN, rows, alpha)   \
  IMAGE_CLASSES(SHAPE_SPAN_LIST, rows, alpha) \
  IMAGE_CLASSES(SHAPE_BITMAP, rows, alpha)
#define IMAGE_CLASSES(shape, rows, alpha)                                               \
  template void PaintImageBrush<shape, CLASS_BLEND, rows, alpha>(const PainterCall&);   \
  template void PaintImageBrush<shape, CLASS_OPAQUE, rows, alpha>(const PainterCall&);  \
  template void PaintImageBrush<shape, CLASS_REPLACE, rows, alpha>(const PainterCall&);
IMAGE_INSTANCES(false)
IMAGE_INSTANCES(true)
