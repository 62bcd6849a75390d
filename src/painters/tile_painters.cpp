// Tile brush painters (paints 12 and 14, kinds 0 to 3; 14 with an alpha
// plane after the colour planes): a source raster repeated
// over the whole plane on a lattice of 16.16 periods Px and Py, straight
// (kinds 0 and 1) or sheared (kinds 2 and 3: SkewX per device row, SkewY
// per tile column); kinds 1 and 3 skip samples whose mask byte is 0. Every
// row walks the tile as a stream of pixels from the call's anchor; pixels
// the shape passes over, or that lie outside the row, move the stream as
// painted ones do, and long passes are skipped arithmetically (whole tiles
// by division, columns through an index of the repeat counts, as is the
// anchor's column at each change of source row).
#include <cstring>

#include "painters/brush_painters.h"
#include "painters/brush_walk.h"
#include "painters/lattice.h"

using namespace painters_internal;

namespace {

constexpr int64_t kOne = 65536;

// The tile's row stream: column j with k pixels left in it, the row
// position q (16.16 source rows; kinds 2 and 3 move it by SkewYSource from
// one tile to the next) and the fraction accumulator ax.
struct TileStream {
  const uint8_t* counts;
  const RepeatIndex* index;  // of the counts
  uint32_t last;  // SourceColumns - 1
  int64_t fx, step_q, full, pass;  // FractionX, SkewYSource, SourceRows * 65536, column sum
  uint32_t j, k;
  int64_t q, ax;

  void Move() {
    if (j < last) {
      ++j;
    } else {
      j = 0;
      q = AddMod64(q, step_q, full);
    }
    k = LoadU16(counts + 2 * size_t(j));
    if (j == last) {
      ax -= fx;
      if (ax <= 0) {
        ax += kOne;
        ++k;
      }
    }
  }

  // Pixels of n whole tile passes from the end of a tile, and the extra
  // pixels the fraction pays out in them.
  int64_t Extra(int64_t n) const { return FloorDiv64(n * fx - ax, kOne) + 1; }
  int64_t Pixels(int64_t n) const { return n * pass + Extra(n); }

  // Passes over m pixels, replaying ax exactly.
  void Skip(int64_t m) {
    if (m < k) {
      k -= static_cast<uint32_t>(m);
      return;
    }
    m -= k;
    k = 0;
    if (j != last && Within(&m)) return;
    if (m >= pass) {  // whole passes
      int64_t n = m * kOne / (pass * kOne + fx);
      while (n > 0 && Pixels(n) > m) --n;
      while (Pixels(n + 1) <= m) ++n;
      const int64_t e = Extra(n);
      m -= Pixels(n);
      ax = ax - n * fx + e * kOne;
      q = AddMod64(q, MulMod64(n, step_q, full), full);
    }
    for (;;) {  // what is left ends within the next tile
      Move();
      if (m < k) {
        k -= static_cast<uint32_t>(m);
        return;
      }
      m -= k;
      k = 0;
      if (j != last && Within(&m)) return;
    }
  }

  // At the end of column j, before the last one: passes over *m pixels of
  // the columns up to the last and, if *m reaches it, onto it (the fraction
  // count's move); true when the pixels end there. The position is looked up
  // in the index, not walked column by column.
  bool Within(int64_t* m) {
    const int64_t from = index->Before(j + 1), to = index->Before(last);
    if (*m < to - from) {
      index->Locate(from + *m, &j, &k);
      return true;
    }
    *m -= to - from;
    j = last - 1;
    Move();
    if (*m < k) {
      k -= static_cast<uint32_t>(*m);
      return true;
    }
    *m -= k;
    k = 0;
    return false;
  }
};

template <ShapeKind S, PainterClass C, bool Skewed, bool Masked, bool Alpha>
struct TileSampler {
  BrushRunWriter<C, Alpha> w;
  const BrushView& v;
  uint32_t sc, sr;
  int64_t W, H, px, py, full;
  const uint8_t* planes[kMaxTargetPlanes];
  uint32_t nsrc;  // colour planes, and the alpha plane after them
  RepeatIndex columns;  // of the ColumnRepeats
  int64_t c0 = 0;
  bool ok = false, stop = false;
  // Anchor state.
  uint32_t i = 0, r = 0;  // source row (kinds 0 and 1) and device rows left in it
  int64_t ay = kOne;
  uint32_t j0 = 0, k0 = 0;
  int64_t p = 0, rx = 0, sy = 0;  // kinds 2 and 3
  TileStream anchor{};
  // Per row.
  TileStream st{};
  int64_t at = 0, carry = 0, row_end;
  int64_t cached_row = -1;
  const uint8_t* src[kMaxTargetPlanes];
  // A rectangle or span row that starts from the same anchor state as the
  // row before it, with the same columns, is a copy of that row (classes
  // that do not read the target, and no mask leaving pixels between); `same`
  // says the step down kept the anchor.
  static constexpr bool kCopyRows = (S == SHAPE_RECT || S == SHAPE_SPAN) && !Masked &&
                                     (C == CLASS_REPLACE || (C == CLASS_OPAQUE && !Alpha));
  bool same = false, painted = false;
  uint64_t last_off = 0, row_off = 0;
  int64_t last_a = 0, last_b = -1, last_lo = 0, last_hi = -1;
  // Straight tiles: one tile pass of the current source row
  // expanded per plane (and its last sample once more, for a pass that the
  // fraction widens), copied whole wherever a pass lies inside a run.
  static constexpr bool kPasses = !Skewed;
  static constexpr int64_t kPassBytes = kPasses ? 1024 : 1;
  uint8_t pass_samples[kMaxTargetPlanes][kPassBytes];
  uint8_t pass_mask[Masked ? kPassBytes : 1];  // 1 where the mask is set
  const uint8_t* pass_rows[kMaxTargetPlanes];
  int64_t pass_row = -1;
  bool use_passes = false;
  // The stream at the first painted pixel of the last row: rows from the
  // same anchor walk the same stream, so the next one starts there when it
  // starts no further left.
  TileStream saved{};
  int64_t saved_at = 0;
  bool saved_valid = false, first_run = false;

  explicit TileSampler(const PainterCall& call)
      : w(call), v(*call.Tile->View), sc(v.SourceColumns), sr(v.SourceRows) {
    const ShapeJob& job = *call.Job;
    const RasterTarget& t = *call.Target;
    const TileBrushCursor& c = *call.Tile;
    row_end = t.RowWidth;
    nsrc = t.PlaneCount + (Alpha ? 1 : 0);
    for (uint32_t pl = 0; pl < nsrc; ++pl) planes[pl] = c.PlaneRows[pl];
    W = c.TileWidth;
    H = c.TileRows;
    px = W * kOne + v.FractionX;
    py = H * kOne + v.FractionY;
    full = int64_t(sr) * kOne;
    if (sc == 0 || sr == 0 || W <= 0 || H <= 0) return;
    columns.Build(v.ColumnRepeats, sc);
    const int64_t pass = columns.Total();
    c0 = job.XOffset;
    if constexpr (S == SHAPE_RECT) c0 += LoadI16(job.Shape + 4);
    const int64_t dy = int64_t(job.FirstBandRow) + t.BandTop - c.OriginY;
    int64_t s;
    int64_t step_q = 0;
    if constexpr (!Skewed) {
      int64_t tr = Mod64(dy * kOne, py) >> 16;
      if (tr == H) tr = 0;
      if (!LocateRepeat(v.RowRepeats, sr, tr, &i, &r)) return;
      s = Mod64((c0 - c.OriginX) * kOne, px) >> 16;
      if (s == W) s = 0;
    } else {
      step_q = Mod64(v.SkewYSource, full);
      const int64_t dx = c0 - c.OriginX - FloorShift64(int64_t(v.SkewX) * dy, 16);
      const int64_t d = dx * kOne;
      const int64_t n = FloorDiv64(d, px);
      rx = d - n * px;
      const int64_t ry =
          AddMod64(Mod64(dy * kOne, py), MulMod64(n, Mod64(v.SkewY, py), py), py);
      int64_t tr = ry >> 16;
      if (tr == H) tr = H - 1;
      if (!LocateRepeat(v.RowRepeats, sr, tr, &i, &r)) return;
      p = int64_t(i) * kOne;
      s = rx >> 16;
      if (s == W) s = W - 1;
      sy = v.FractionY / H;
      ay = kOne - int64_t(uint64_t(dy * sy) & 0xFFFF);
    }
    if (!columns.Locate(s, &j0, &k0)) return;
    anchor = TileStream{v.ColumnRepeats, &columns, sc - 1, v.FractionX, step_q, full, pass, j0, k0, p, kOne};
    use_passes = kPasses && pass + 1 <= kPassBytes;
    for (uint32_t pl = 0; pl < kMaxTargetPlanes; ++pl) pass_rows[pl] = pass_samples[pl];
    ok = true;
  }

  int BeginRow(uint32_t, uint64_t off) {
    if (stop) return -1;
    row_off = off;
    w.SetRow(off);
    first_run = true;
    st = anchor;
    if constexpr (!Skewed) st.q = int64_t(i) * kOne;
    at = c0;
    carry = c0;
    return 1;
  }

  // Expands source row `row` into the pass buffers.
  void ExpandPass(int64_t row) {
    pass_row = row;
    const size_t base = size_t(row) * sc;
    for (uint32_t pl = 0; pl < nsrc; ++pl) {
      uint8_t* d = pass_samples[pl];
      for (uint32_t jj = 0; jj < sc; ++jj) {
        const uint32_t n = LoadU16(v.ColumnRepeats + 2 * size_t(jj));
        SetRun(d, planes[pl][base + jj], n);
        d += n;
      }
      *d = d[-1];
    }
    if constexpr (Masked) {
      uint8_t* d = pass_mask;
      for (uint32_t jj = 0; jj < sc; ++jj) {
        const uint32_t n = LoadU16(v.ColumnRepeats + 2 * size_t(jj));
        SetRun(d, v.MaskPlane[base + jj] != 0, n);
        d += n;
      }
      *d = d[-1];
    }
  }

  // A whole pass of len pixels at column x: masked pixels passed over.
  void CopyPass(int64_t x, size_t len) {
    if constexpr (!Masked) {
      w.Copy(x, len, pass_rows, 0);
    } else {
      size_t i = 0;
      while (i < len) {
        i += RunLength(pass_mask + i, len - i, 0);
        if (i >= len) break;
        const void* zero = std::memchr(pass_mask + i, 0, len - i);
        const size_t end = zero ? size_t(static_cast<const uint8_t*>(zero) - pass_mask) : len;
        w.Copy(x + int64_t(i), end - i, pass_rows, i);
        i = end;
      }
    }
  }

  void Run(int64_t a, int64_t b) {
    if constexpr (kCopyRows) {
      if (same && painted && a == last_a && b == last_b) {
        if (last_lo <= last_hi) w.CopyRow(last_off, row_off, last_lo, last_hi);
        return;
      }
      painted = true;
      last_a = a;
      last_b = b;
      last_off = row_off;
      last_lo = 0;
      last_hi = -1;
    }
    int64_t lo = a > carry ? a : carry;
    if (b + 1 > carry) carry = b + 1;
    if (lo < 0) lo = 0;
    const int64_t hi = b < row_end - 1 ? b : row_end - 1;
    if (lo > hi) return;
    if (first_run) {
      first_run = false;
      if (saved_valid && saved_at <= lo) {
        st = saved;
        at = saved_at;
      }
      st.Skip(lo - at);
      saved = st;
      saved_at = lo;
      saved_valid = true;
    } else {
      st.Skip(lo - at);
    }
    int64_t x = lo;
    if constexpr (kCopyRows) last_lo = lo;
    while (x <= hi) {
      if (use_passes && st.k == 0 && st.j == st.last) {
        // At the end of a pass: the next one whole, if it fits.
        const int64_t len = st.pass + (st.ax - st.fx <= 0 ? 1 : 0);
        if (x + len - 1 <= hi) {
          if (pass_row != (st.q >> 16)) ExpandPass(st.q >> 16);
          CopyPass(x, size_t(len));
          x += len;
          st.ax -= st.fx;
          if (st.ax <= 0) st.ax += kOne;
          continue;
        }
      }
      if (st.k == 0) st.Move();
      const int64_t room = hi - x + 1;
      const uint32_t n = st.k < room ? st.k : static_cast<uint32_t>(room);
      const int64_t row = st.q >> 16;
      const size_t base = size_t(row) * sc;
      if (!Masked || v.MaskPlane[base + st.j] != 0) {
        if (row != cached_row) {
          cached_row = row;
          for (uint32_t pl = 0; pl < nsrc; ++pl) src[pl] = planes[pl] + base;
        }
        w.Fill(x, n, src, st.j);
      }
      x += n;
      st.k -= n;
    }
    at = x;
    if constexpr (kCopyRows) last_hi = x - 1;
  }

  void EndRow() {
    same = true;
    first_run = false;
    if constexpr (!Skewed) {
      if (--r == 0) {
        same = false;
        saved_valid = false;
        painted = false;
        i = i + 1 < sr ? i + 1 : 0;
        r = LoadU16(v.RowRepeats + 2 * size_t(i));
        if (i == 0) {
          ay -= v.FractionY;
          if (ay <= 0) {
            ay += kOne;
            ++r;
          }
        }
      }
    } else {
      rx -= v.SkewX;
      ay -= sy;
      if (ay <= 0) {
        ay += kOne;
        ++r;
      }
      if (--r == 0) {
        same = false;
        saved_valid = false;
        painted = false;
        p = AddMod64(p, kOne, full);
        const int64_t m = FloorDiv64(rx, px);  // tile periods to bring rx into [0, Px)
        rx -= m * px;
        p = AddMod64(p, MulMod64(m, anchor.step_q, full), full);
        r = LoadU16(v.RowRepeats + 2 * size_t(p >> 16));
        int64_t s = rx >> 16;
        if (s == W) s = W - 1;
        if (!columns.Locate(s, &j0, &k0)) {
          stop = true;
          return;
        }
        anchor.j = j0;
        anchor.k = k0;
        anchor.q = p;
      }
    }
  }
};

}  // namespace

template <ShapeKind S, PainterClass C, bool Skewed, bool Masked, bool Alpha>
void PaintTileBrush(const PainterCall& call) {
  if (!call.Tile || !call.Tile->View) return;
  if (Alpha && !AlphaPlanesListed(*call.Tile->View, *call.Target)) return;
  TileSampler<S, C, Skewed, Masked, Alpha> s(call);
  if (!s.ok) return;
  WalkBrushShape<S>(*call.Job, *call.Target, s);
}

#define TILE_KIND(skewed, masked)                                                               \
  template void PaintTileBrush<SHAPE_RECT, CLASS_PLAIN, skewed, masked, false>(const PainterCall&); \
  TILE_SHAPES(skewed, masked, false)                                                            \
  TILE_SHAPES(skewed, masked, true)
#define TILE_SHAPES(skewed, masked, alpha)          \
  TILE_CLASSES(SHAPE_RECT, skewed, masked, alpha)   \
  TILE_CLASSES(SHAPE_SPAN, skewed, masked, alpha)   \
  TILE_CLASSES(SHAPE_SPAN_LIST, skewed, masked, alpha) \
  TILE_CLASSES(SHAPE_BITMAP, skewed, masked, alpha)
#define TILE_CLASSES(shape, skewed, masked, alpha)                                              \
  template void PaintTileBrush<shape, CLASS_BLEND, skewed, masked, alpha>(const PainterCall&);  \
  template void PaintTileBrush<shape, CLASS_OPAQUE, skewed, masked, alpha>(const PainterCall&); \
  template void PaintTileBrush<shape, CLASS_REPLACE, skewed, masked, alpha>(const PainterCall&);
TILE_KIND(false, false)
TILE_KIND(false, true)
TILE_KIND(true, false)
TILE_KIND(true, true)
