// Polygon blocks (record 90): span blocks and two-chain polygons turned into
// passes of one span per row, at most kPassRows rows each, painted through
// DispatchFillSpans. The record is checked whole first (counts and rows not
// negative, every block inside the payload, vertices near the record's rows)
// and never written: the chain walks live in this call.
#include "displaylist/displaylist.h"
#include "offscreen/internal.h"

using namespace offscreen_internal;

namespace {

inline int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

int32_t VertexX(const uint8_t* v, int32_t i) { return static_cast<int32_t>(LoadU32(v + 8 * size_t(i))); }
int32_t VertexY(const uint8_t* v, int32_t i) { return static_cast<int32_t>(LoadU32(v + 8 * size_t(i) + 4)); }

// Covers rows s up to but not including e, with slot 0 of x0 and x1 standing for row s. The slots
// must be preset to INT32_MAX and INT32_MIN, since a merge only widens what is there.
struct PassRows {
  int32_t* x0;
  int32_t* x1;
  int64_t s, e;
  void Merge(int64_t row, int64_t lo, int64_t hi) const {
    // A walk can pass through rows above the pass to reach it; those rows advance its state but
    // leave no mark.
    if (row < s || row >= e) return;
    const size_t i = static_cast<size_t>(row - s);
    if (lo < x0[i]) x0[i] = static_cast<int32_t>(Max(lo, INT32_MIN));
    if (hi > x1[i]) x1[i] = static_cast<int32_t>(Min(hi, INT32_MAX));
  }
};

// One row after the first of the segment being walked; returns its [lo, hi].
void StepRow(EdgeChainWalk* w, const PassRows& pass) {
  // A stepped row spans from the column the row above ended in to the column at its own bottom
  // edge, so neighbouring rows join without a gap.
  const int64_t prev = w->Col;
  int64_t lo, hi;
  switch (w->Case) {
    case 1:
      lo = hi = w->Col;
      break;
    case 3:  // leftward, at least a column per row
      if (w->Err >= 0) {
        // One division replaces a loop of single columns: Err 5 with Dy 3 gives n = 2 and leaves
        // -1. Dy is above zero here, because a segment that stays in one row never gets a Case.
        const int64_t n = w->Err / w->Dy + 1;
        w->Col -= n;
        w->Err -= n * w->Dy;
      }
      w->Err += w->Adx;
      // The step is for a full row, but the segment ends part way down its last one, so the column
      // is held at the end vertex's.
      w->Col = Max(w->Col, w->EndCol);
      lo = w->Col, hi = prev;
      break;
    case 2:  // leftward, steep
      w->Err -= w->Adx;
      if (w->Err < 0) {
        w->Err += w->Dy;
        w->Col -= 1;
      }
      w->Col = Max(w->Col, w->EndCol);
      lo = w->Col, hi = prev;
      break;
    case 5:  // rightward, at least a column per row
      if (w->Err >= 0) {
        const int64_t n = w->Err / w->Dy + 1;
        w->Col += n;
        w->Err -= n * w->Dy;
      }
      w->Err += w->Dx;
      w->Col = Min(w->Col, w->EndCol);
      lo = prev, hi = w->Col;
      break;
    default:  // 4: rightward, steep
      w->Err -= w->Dx;
      if (w->Err < 0) {
        w->Err += w->Dy;
        w->Col += 1;
      }
      w->Col = Min(w->Col, w->EndCol);
      lo = prev, hi = w->Col;
      break;
  }
  pass.Merge(w->Row, lo, hi);
  // The next segment starts in the row this one ends in, and has to include what was covered
  // there.
  w->RunMin = lo;
  w->RunMax = hi;
  w->Row++;
}

// Starts the segment from vertex Next - 1 to Next and paints its first row.
void StartSegment(EdgeChainWalk* w, int64_t xa, int64_t ya, int64_t xb, int64_t yb,
                  const PassRows& pass) {
  // The shifts floor and the masks match them for negative values: x = -1 is column -1 with
  // fraction 255.
  const int64_t ra = ya >> 8, rb = yb >> 8, ca = xa >> 8, cb = xb >> 8;
  const int64_t dx = xb - xa, dy = yb - ya, fx = xa & 255, fy = ya & 255;
  const int64_t adx = dx < 0 ? -dx : dx;
  int64_t lo, hi;
  w->Case = 0;
  w->Col = ca;
  w->EndCol = cb;
  w->Row = ra + 1;
  w->LastRow = rb;
  w->Dx = dx;
  w->Adx = adx;
  w->Dy = dy;
  // With both ends in one row, Case stays 0, so WalkChain goes straight to the next segment while
  // the widened extent carries on.
  if (ra == rb) {
    lo = Min(w->RunMin, Min(ca, cb));
    hi = Max(w->RunMax, Max(ca, cb));
  } else if (ca == cb) {
    lo = Min(w->RunMin, ca);
    hi = Max(w->RunMax, ca);
    w->Case = 1;
  } else if (dx < 0) {
    // Err tracks where the edge crosses the bottom of the row, in columns scaled by dy. From (640,
    // 128) to (0, 640): adx 640, dy 512, e 147456, so Err = -576 + 640 = 64, one column is stepped
    // and row 0 covers 1 to 2. Err becomes -448, then 192 with the next row's adx added ahead. Row
    // 1 covers 0 to 1, and row 2 would step to -1 but is held at 0.
    const int64_t e = fy * adx + fx * dy;
    if (adx >= dy) {
      w->Case = 3;
      w->Err = ((-e) >> 8) + adx;
      if (w->Err >= 0) {
        const int64_t n = w->Err / dy + 1;
        w->Col -= n;
        w->Err -= n * dy;
      }
      w->Err += adx;
      w->Col = Max(w->Col, cb);
    } else {
      w->Case = 2;
      w->Err = (e >> 8) - adx;
      if (w->Err < 0) {
        w->Col -= 1;
        w->Err += dy;
        w->Col = Max(w->Col, cb);
      }
    }
    lo = Min(w->RunMin, w->Col);
    hi = w->RunMax;
  } else {
    if (dx >= dy) {
      w->Case = 5;
      w->Err = ((fx * dy - fy * dx) >> 8) - dy + dx;
      if (w->Err >= 0) {
        const int64_t n = w->Err / dy + 1;
        w->Col += n;
        w->Err -= n * dy;
      }
      w->Err += dx;
      w->Col = Min(w->Col, cb);
    } else {
      w->Case = 4;
      // Here Err is the distance left to the next column boundary, scaled by dy; a column is
      // stepped when it drops below zero.
      w->Err = ((fy * dx - fx * dy) >> 8) - dx + dy;
      if (w->Err < 0) {
        w->Col += 1;
        w->Err += dy;
        w->Col = Min(w->Col, cb);
      }
    }
    lo = w->RunMin;
    hi = Max(w->RunMax, w->Col);
  }
  pass.Merge(ra, lo, hi);
  w->RunMin = lo;
  w->RunMax = hi;
}

// Resumable: a Case left non-zero means the last pass ended inside a segment, and its remaining
// rows are stepped first. State never moves back up, so passes must be given from top to bottom.
void WalkChain(EdgeChainWalk* w, const PassRows& pass) {
  for (;;) {
    if (w->Case) {
      while (w->Row <= w->LastRow && w->Row < pass.e) StepRow(w, pass);
      if (w->Row <= w->LastRow) return;  // continues in the next pass
      w->Case = 0;
    }
    // A chain of one vertex ends here without marking a row, as it has no segment.
    if (w->Done || w->Next >= w->Count) {
      w->Done = 1;
      return;
    }
    const int64_t xa = VertexX(w->Vertices, w->Next - 1), ya = VertexY(w->Vertices, w->Next - 1);
    const int64_t xb = VertexX(w->Vertices, w->Next), yb = VertexY(w->Vertices, w->Next);
    if (yb < ya) {  // a chain going back up would never end its row walk
      w->Done = 1;
      return;
    }
    // The whole segment is passed over without stepping its rows; only its end column matters, as
    // the start of the next segment's extent.
    if (yb < 256 * pass.s) {  // above the pass
      w->RunMin = w->RunMax = xb >> 8;
      w->Next++;
      continue;
    }
    if (ya >= 256 * pass.e) return;  // below the pass: the next pass starts here
    w->Next++;
    StartSegment(w, xa, ya, xb, yb, pass);
  }
}

// Rows of the record's chains are walked one at a time; a vertex this far
// from the record's rows is refused so a hostile record cannot make the walk
// run for millions of rows.
constexpr int64_t kVertexRowSlack = 32768;

// The value in last is first plus the row count, so it lies one past the final row.
struct PolygonCheck {
  int64_t first, last;  // rows of the record
};

// Only rows are limited, since they set the length of the walk. Columns may be any i32: the slope
// products are taken in 64 bits and the spans are clipped afterwards.
bool CheckChain(const uint8_t* v, int32_t count, const PolygonCheck& c) {
  for (int32_t i = 0; i < count; ++i) {
    const int64_t row = int64_t(VertexY(v, i)) >> 8;
    if (row < c.first - kVertexRowSlack || row > c.last + kVertexRowSlack) return false;
  }
  return true;
}

// The whole record: blocks covering its rows inside the payload.
bool CheckPolygonRecord(const uint8_t* payload, uint32_t size) {
  const int64_t y0 = LoadI16(payload), rows = LoadI16(payload + 2);
  if (rows < 0) return false;
  const PolygonCheck check{y0, y0 + rows};
  // Each advance is checked against size - at first, so at never passes size and the subtraction
  // cannot wrap. The caller must have made sure of the first 4 bytes.
  uint64_t at = 4;
  int64_t covered = 0;
  while (covered < rows) {
    if (size - at < 4) return false;
    const int64_t n = LoadI16(payload + at), block_rows = LoadI16(payload + at + 2);
    at += 4;
    if (block_rows < 0) return false;
    if (n > 0) {
      const uint64_t bytes = uint64_t(n) * uint64_t(block_rows) * 4;
      if (bytes > size - at) return false;
      at += bytes;
    } else if (n < 0) {
      // A negative n stands for half as many polygons, rounded down: -4 and -5 both give 2.
      for (int64_t k = 0; k < -n / 2; ++k) {
        if (size - at < 4) return false;
        const int32_t c0 = LoadI16(payload + at), c1 = LoadI16(payload + at + 2);
        if (c0 < 0 || c1 < 0) return false;
        // Chain 0 starts at 36 and chain 1 at 68 + 8 * c0. With counts 3 and 2 they start at 36
        // and 92, and the polygon takes 108 bytes. The size test has to come before CheckChain,
        // which reads the vertices.
        const uint64_t bytes = 68 + 8 * (uint64_t(c0) + uint64_t(c1));
        if (bytes > size - at) return false;
        if (!CheckChain(payload + at + 36, c0, check) ||
            !CheckChain(payload + at + 68 + 8 * size_t(c0), c1, check))
          return false;
        at += bytes;
      }
    }
    covered += block_rows;
  }
  return true;
}

// Completes the pass as a row-span payload: the 4-byte head goes in front of the spans the caller
// has already stored from byte 4 on.
void DispatchPass(uint32_t paint, uint8_t* pass, int64_t first, int64_t rows, RasterTarget* t) {
  StoreU16(pass, static_cast<uint32_t>(first));
  StoreU16(pass + 2, static_cast<uint32_t>(rows));
  DispatchFillSpans(paint, pass, static_cast<uint32_t>(4 + 4 * rows), t);
}

}  // namespace

void StartEdgeChainWalk(EdgeChainWalk* w, const uint8_t* vertices, int32_t count) {
  *w = EdgeChainWalk{};
  w->Vertices = vertices;
  w->Count = count;
  // Segments are named by their end vertex, so the first one ends at vertex 1.
  w->Next = 1;
  w->Done = count <= 0;
  if (count > 0) w->RunMin = w->RunMax = int64_t(VertexX(vertices, 0)) >> 8;
}

void ScanConvertEdgeChains(int32_t* x0s, int32_t* x1s, int32_t s, int32_t e, EdgeChainWalk* walks,
                           int32_t largest) {
  const uint32_t rows = static_cast<uint32_t>(e - s);
  for (uint32_t i = 0; i < rows; ++i) {
    x0s[i] = INT32_MAX;
    x1s[i] = INT32_MIN;
  }
  // Both chains widen the same rows, so each span runs from the leftmost to the rightmost column
  // of either, whichever chain is on the left.
  const PassRows pass{x0s, x1s, s, e};
  WalkChain(&walks[0], pass);
  WalkChain(&walks[1], pass);
  for (uint32_t i = 0; i < rows; ++i) {
    if (x0s[i] == INT32_MAX) {  // no chain reached the row
      x0s[i] = 1;
      x1s[i] = 0;
      continue;
    }
    const int32_t x1 = x1s[i] > x0s[i] ? x1s[i] : x0s[i];
    if (x0s[i] > largest || x1 < 0) {  // wholly outside the columns
      x0s[i] = 1;
      x1s[i] = 0;
      continue;
    }
    // With largest 99, a row of -5 to 120 becomes 0 to 99.
    x0s[i] = x0s[i] < 0 ? 0 : x0s[i];
    x1s[i] = x1 > largest ? largest : x1;
  }
}

void FillPolygonBlocks(uint32_t paint, const uint8_t* payload, uint32_t size, RasterTarget* t) {
  // The loops below read counts and offsets without testing them again, so nothing may be read
  // before this check has passed.
  if (size < 4 || !CheckPolygonRecord(payload, size)) return;
  const int64_t y0 = LoadI16(payload), end = y0 + LoadI16(payload + 2);
  const int64_t band_top = t->BandTop;
  // Pass heads hold i16 rows.
  const int64_t band_end = Min(band_top + int64_t(t->BandRows), 32768);
  uint8_t pass[4 + 4 * kPassRows];
  int32_t x0s[kPassRows], x1s[kPassRows];
  const int32_t largest = static_cast<int32_t>(t->RowWidth) - 1;
  int64_t y = y0;
  size_t at = 4;
  while (y < end && y < band_end) {
    const int64_t n = LoadI16(payload + at), block_rows = LoadI16(payload + at + 2);
    at += 4;
    if (n == 0) {
      y += block_rows;
      continue;
    }
    if (n > 0) {
      const size_t block_bytes = size_t(n) * size_t(block_rows) * 4;
      if (y + block_rows >= band_top) {
        const int64_t start = Max(y, band_top), skip = start - y;
        const int64_t stop = Min(y + block_rows, band_end);
        for (int64_t c = start; c < stop; c += kPassRows) {
          const int64_t m = Min(kPassRows, stop - c);
          // A pass holds one span per row, so a block with n spans per row takes n passes over the
          // same rows, the j-th made of each row's j-th span. With n 2, skip 10, c - start 128, i
          // 3 and j 1, the span is at (141 * 2 + 1) * 4 = 1132 bytes into the block.
          for (int64_t j = 0; j < n; ++j) {
            for (int64_t i = 0; i < m; ++i) {
              const size_t from = at + size_t(((skip + (c - start) + i) * n + j) * 4);
              std::memcpy(pass + 4 + 4 * i, payload + from, 4);
            }
            DispatchPass(paint, pass, c, m, t);
          }
        }
      }
      // Done for blocks above the band as well, or the next block head would be read from the
      // wrong place.
      at += block_bytes;
      y += block_rows;
      continue;
    }
    const int64_t start = Max(y, band_top), stop = Min(y + block_rows, band_end);
    for (int64_t k = 0; k < -n / 2; ++k) {
      const int32_t c0 = LoadI16(payload + at), c1 = LoadI16(payload + at + 2);
      const uint8_t* chain0 = payload + at + 36;
      const uint8_t* chain1 = payload + at + 68 + 8 * size_t(c0);
      // Advanced before the test below, so a polygon that is not drawn is still stepped over.
      at += 68 + 8 * (size_t(c0) + size_t(c1));
      if (c0 == 0 || c1 == 0 || start >= stop) continue;
      // The walks outlive the pass loop: rows 0 to 299 take passes of 128, 128 and 44 rows, each
      // going on where the last one stopped.
      EdgeChainWalk walks[2];
      StartEdgeChainWalk(&walks[0], chain0, c0);
      StartEdgeChainWalk(&walks[1], chain1, c1);
      for (int64_t c = start; c < stop; c += kPassRows) {
        const int64_t m = Min(kPassRows, stop - c);
        ScanConvertEdgeChains(x0s, x1s, static_cast<int32_t>(c), static_cast<int32_t>(c + m), walks,
                              largest);
        for (int64_t i = 0; i < m; ++i) {
          StoreU16(pass + 4 + 4 * i, static_cast<uint32_t>(x0s[i]));
          StoreU16(pass + 6 + 4 * i, static_cast<uint32_t>(x1s[i]));
        }
        DispatchPass(paint, pass, c, m, t);
      }
    }
    y += block_rows;
  }
}
