/*
 * Turns shape records into rows of column runs, then works out brush pixels one at a time and
 * hands their samples to a callback. Rows come from the shape decoder first and then go to the
 * painter with a brush payload and a band. The parsed brush keeps pointers into the payload;
 * images find each source cell by position, while tiles replay a stream of repeat counts. Sizes
 * are read from the records themselves, so payloads must hold all the data they declare.
 */
#include "offscreen_brush_reference.h"

#include <cstring>

namespace offtest {

namespace {

int32_t I16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
uint32_t U16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }

struct Brush {
  int32_t y, rows, x, width;
  uint32_t planes;
  uint8_t index[8];
  uint32_t kind, fx, fy;
  bool alpha = false;  // paints 13 and 14: plane `target planes` is the alpha plane
  int64_t skew_x = 0, skew_y = 0, skew_y_source = 0;
  uint32_t sc, sr;
  std::vector<uint32_t> cols, rowr, first, count;
  const uint8_t* mask = nullptr;
  const uint8_t* samples;
  // Planes lie one after another, each with sr rows of sc bytes. With sc 4, sr 2 and index[1] = 2,
  // row 1, column 3 of plane 1 is byte 2 * 8 + 4 + 3 = 23.
  uint8_t Sample(uint32_t plane, uint32_t i, uint32_t j) const {
    return samples[size_t(index[plane]) * sc * sr + size_t(i) * sc + j];
  }
};

Brush Parse(const std::vector<uint8_t>& b) {
  Brush r;
  const uint8_t* p = b.data();
  r.y = I16(p);
  r.rows = I16(p + 2);
  r.x = I16(p + 4);
  r.width = int32_t(U16(p + 6));
  r.planes = p[8];
  for (uint32_t i = 0; i < r.planes && i < 8; ++i) r.index[i] = p[9 + i] & 0x7F;
  // The count byte and the indices are padded together to a multiple of four: 3 planes take 4
  // bytes, 4 planes take 8.
  const uint8_t* im = p + 8 + ((r.planes + 4) & ~3u);
  r.kind = U16(im);
  r.fx = U16(im + 4);
  r.fy = U16(im + 6);
  const uint8_t* q = im + 8;
  if (r.kind == 2 || r.kind == 3) {
    // The high half comes first, each half with its low byte first: bytes 01 00 00 80 give
    // 0x00018000, which is 1.5 in 16.16 fixed point.
    auto s32 = [](const uint8_t* a) { return int64_t(int32_t(U16(a) << 16 | U16(a + 2))); };
    r.skew_x = s32(q);
    r.skew_y = s32(q + 4);
    r.skew_y_source = s32(q + 8);
    q += 12;
  }
  r.sc = U16(q);
  r.sr = U16(q + 2);
  q += 4;
  for (uint32_t i = 0; i < r.sc; ++i, q += 2) r.cols.push_back(U16(q));
  for (uint32_t i = 0; i < r.sr; ++i, q += 2) r.rowr.push_back(U16(q));
  if (r.kind == 4) {
    for (uint32_t i = 0; i < r.sr; ++i, q += 2) r.first.push_back(U16(q));
    for (uint32_t i = 0; i < r.sr; ++i, q += 2) r.count.push_back(U16(q));
  }
  if (r.kind == 1 || r.kind == 3) {
    r.mask = q;
    q += size_t(r.sc) * r.sr;
  }
  r.samples = q;
  return r;
}

// For positive m the result lies in 0 to m - 1, where % alone can be negative: Mod(-3, 10) is 7.
int64_t Mod(int64_t a, int64_t m) {
  int64_t r = a % m;
  return r < 0 ? r + m : r;
}
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Image: the source column of brush position p (kind 4: of source row i), or -1.
int64_t ImageColumn(const Brush& b, uint32_t i, int64_t p) {
  uint32_t lo = 0, hi = b.sc;
  if (b.kind == 4) {
    // Both ends are clamped to sc. A position in a column outside lo to hi - 1 gives -1, and the
    // caller leaves that pixel alone.
    lo = b.first[i] < b.sc ? b.first[i] : b.sc;
    hi = b.first[i] + b.count[i] < b.sc ? b.first[i] + b.count[i] : b.sc;
  }
  int64_t sum = 0;
  for (uint32_t j = 0; j < b.sc; ++j) {
    if (p >= sum && p < sum + b.cols[j]) return j >= lo && j < hi ? int64_t(j) : -1;
    sum += b.cols[j];
  }
  return -1;
}

// Samples per target plane, then (alpha brushes) the alpha sample.
uint32_t SampleCount(const Brush& b, uint32_t target_planes) {
  return target_planes + (b.alpha ? 1 : 0);
}

void PaintImage(const Brush& b, uint32_t target_planes, uint32_t opcode,
                const std::vector<RefShapeRow>& rows, int32_t words, int32_t band_top,
                uint32_t band_rows, uint32_t width, const RefPixel& pixel) {
  if (opcode == 15 && !rows.empty()) {
    // d is the image's left edge relative to the bitmap's, whose width counts in whole 32-bit
    // words. Against one word, an image 10 wide at d = -10 misses the bitmap, and so does one at d
    // = 32.
    const int64_t d = int64_t(b.x) - rows[0].c0;
    if (d < 0 ? b.width <= -d : d >= int64_t(words) * 32) return;
  }
  for (const RefShapeRow& row : rows) {
    if (row.y < band_top || row.y >= band_top + int64_t(band_rows)) continue;
    const int64_t br = int64_t(row.y) - b.y;
    if (br < 0 || br >= b.rows) continue;
    int64_t sum = 0, i = -1;
    for (uint32_t r = 0; r < b.sr; ++r) {
      if (br < sum + b.rowr[r]) {
        i = r;
        break;
      }
      sum += b.rowr[r];
    }
    if (i < 0) continue;
    // carry is the first column not yet visited, so overlapping runs hand out a pixel once: after
    // 0 to 5, a run 3 to 8 starts at 6.
    int64_t carry = b.x;
    for (auto [a, e] : row.runs) {
      const int64_t lo = a > carry ? a : carry;
      if (e + 1 > carry) carry = e + 1;
      for (int64_t x = lo; x <= e; ++x) {
        if (x < 0 || x >= int64_t(width)) continue;
        const int64_t j = ImageColumn(b, uint32_t(i), x - b.x);
        if (j < 0) continue;
        uint8_t s[9];
        // A target plane past the brush's list takes the brush's plane 0.
        for (uint32_t p = 0; p < SampleCount(b, target_planes); ++p)
          s[p] = b.Sample(p < b.planes ? p : 0, uint32_t(i), uint32_t(j));
        pixel(row.y, x, s);
      }
    }
  }
}

// The tile stream: column j with k pixels left, row position q (kinds 2 and
// 3), fraction accumulator ax.
struct Stream {
  const Brush* b;
  int64_t j, k, q, ax;
  void Move() {
    if (j + 1 < int64_t(b->sc)) {
      ++j;
    } else {
      j = 0;
      q += b->skew_y_source;
      while (q >= int64_t(b->sr) * 65536) q -= int64_t(b->sr) * 65536;
    }
    k = b->cols[j];
    // The last column absorbs the fractional width. With fx 0x8000, ax goes 65536, 32768, 0, so
    // every second tile is one pixel wider and ax returns to 65536.
    if (j == int64_t(b->sc) - 1) {
      ax -= b->fx;
      if (ax <= 0) {
        ax += 65536;
        ++k;
      }
    }
  }
  // The source (row, column) of the next pixel.
  std::pair<int64_t, int64_t> Next(int64_t row) {
    if (k == 0) Move();
    --k;
    return {b->kind >= 2 ? q >> 16 : row, j};
  }
};

// Position t in counts from entry 0: the entry and what is left of it; false
// past the last.
bool Locate(const std::vector<uint32_t>& counts, int64_t t, int64_t* index, int64_t* left) {
  // With counts 3 and 5, t = 4 is entry 1 with 4 left.
  for (size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] > t) {
      *index = int64_t(i);
      *left = counts[i] - t;
      return true;
    }
    t -= counts[i];
  }
  return false;
}

void PaintTile(Brush b, uint32_t target_planes, uint32_t opcode,
               const std::vector<RefShapeRow>& rows, int32_t band_top, uint32_t band_rows,
               uint32_t width, const RefPixel& pixel) {
  (void)opcode;
  const int64_t W = b.width, H = b.rows;
  const int64_t px = W * 65536 + b.fx, py = H * 65536 + b.fy;
  const int64_t full = int64_t(b.sr) * 65536;
  if (b.sc == 0 || b.sr == 0 || W == 0 || H == 0) return;
  b.skew_y_source = Mod(b.skew_y_source, full);
  std::vector<const RefShapeRow*> call;
  for (const RefShapeRow& row : rows)
    if (row.y >= band_top && row.y < band_top + int64_t(band_rows)) call.push_back(&row);
  if (call.empty()) return;
  // The tile phase is worked out once, at the first shape row inside the band, and stepped from
  // there, so another band height can move the extra pixels of fractional tiles.
  const int64_t c0 = call[0]->c0;
  const int64_t dy = int64_t(call[0]->y) - b.y;
  // Per-row anchor state.
  int64_t i = 0, r = 0, j0 = 0, k0 = 0, ay = 65536, p = 0, rx = 0, sy = 0;
  if (b.kind < 2) {
    int64_t t = Mod(dy * 65536, py) >> 16;
    // With H 10 and fy 0x8000 the period is 10.5 rows, and dy = 10 gives t = 10, one past the
    // counts. Here that is taken as the first row; the skewed kinds below take the last.
    if (t == H) t = 0;
    if (!Locate(b.rowr, t, &i, &r)) return;
    int64_t s = Mod((c0 - b.x) * 65536, px) >> 16;
    if (s == W) s = 0;
    if (!Locate(b.cols, s, &j0, &k0)) return;
  } else {
    // Undoes the slant of dy rows, then splits the distance into n whole tiles and a rest rx. Each
    // whole tile also shifts the row position by skew_y.
    const int64_t dx = c0 - b.x - FloorDiv(b.skew_x * dy, 65536);
    const int64_t D = dx * 65536;
    const int64_t n = FloorDiv(D, px);
    rx = D - n * px;
    const int64_t ry = Mod(dy * 65536 + n * b.skew_y, py);
    int64_t t = ry >> 16;
    if (t == H) t = H - 1;
    if (!Locate(b.rowr, t, &i, &r)) return;
    p = i * 65536;
    int64_t s = rx >> 16;
    if (s == W) s = W - 1;
    if (!Locate(b.cols, s, &j0, &k0)) return;
    sy = b.fy / H;
    // The fractional height is spread over the rows: fy 0x8000 with H 4 gives sy 8192, one extra
    // row in 8. The mask keeps ay within 1 to 65536 for negative dy too.
    ay = 65536 - int64_t(uint32_t(dy * sy) & 0xFFFF);
  }
  const int64_t first_y = call[0]->y;
  size_t next = 0;
  // Rows the shape leaves out still step the tile. The listed rows must be in strictly ascending
  // y, as RefShapeRows makes them, for next to reach the end.
  for (int64_t y = first_y; next < call.size(); ++y) {
    const RefShapeRow* row = call[next]->y == y ? call[next++] : nullptr;
    if (row) {
      Stream st{&b, j0, k0, p, 65536};
      int64_t carry = row->c0, at = row->c0;  // at: the column of the stream's next pixel
      for (auto [a, e] : row->runs) {
        const int64_t lo = a > carry ? a : carry;
        if (e + 1 > carry) carry = e + 1;
        // Gaps between runs and clipped columns still take pixels from the stream, or the tile
        // would shift after them.
        for (; at <= e; ++at) {
          auto [si, sj] = st.Next(i);
          if (at < lo || at < 0 || at >= int64_t(width)) continue;
          if (b.mask && b.mask[size_t(si) * b.sc + size_t(sj)] == 0) continue;
          uint8_t s[9];
          for (uint32_t pl = 0; pl < SampleCount(b, target_planes); ++pl)
            s[pl] = b.Sample(pl < b.planes ? pl : 0, uint32_t(si), uint32_t(sj));
          pixel(int32_t(y), at, s);
        }
      }
    }
    // Step down.
    if (b.kind < 2) {
      // The fractional height shows up as one more repeat of source row 0, when ay runs out at a
      // wrap.
      if (--r == 0) {
        i = (i + 1) % b.sr;
        r = b.rowr[size_t(i)];
        if (i == 0) {
          ay -= b.fy;
          if (ay <= 0) {
            ay += 65536;
            ++r;
          }
        }
      }
    } else {
      // rx follows the slant on every row, but j0 and k0 are taken from it only when a source row
      // ends, so the slant moves in steps of that row's repeats. Carrying rx across a tile edge
      // moves p by skew_y_source, kept within 0 to full - 1.
      rx -= b.skew_x;
      ay -= sy;
      if (ay <= 0) {
        ay += 65536;
        ++r;
      }
      if (--r == 0) {
        p += 65536;
        if (p >= full) p -= full;
        while (rx < 0) {
          rx += px;
          p -= b.skew_y_source;
          if (p < 0) p += full;
        }
        while (rx >= px) {
          rx -= px;
          p += b.skew_y_source;
          if (p >= full) p -= full;
        }
        r = b.rowr[size_t(p >> 16)];
        int64_t s = rx >> 16;
        if (s == W) s = W - 1;
        if (!Locate(b.cols, s, &j0, &k0)) return;
      }
    }
  }
}

}  // namespace

bool RefShapeRows(uint32_t opcode, const uint8_t* p, size_t size, std::vector<RefShapeRow>* rows,
                  int32_t* bitmap_words) {
  rows->clear();
  *bitmap_words = 0;
  switch (opcode) {
    case 40: {
      const int32_t y0 = I16(p), n = I16(p + 2), x0 = I16(p + 4), x1 = I16(p + 6);
      for (int32_t r = 0; r < n; ++r) rows->push_back({y0 + r, x0, {{x0, x1}}});
      return true;
    }
    case 30: {
      // A zero in the count field marks a four-byte prefix, and the real header follows it.
      if (size >= 4 && U16(p + 2) == 0) p += 4;
      const int32_t y0 = I16(p), n = int32_t(U16(p + 2));
      for (int32_t r = 0; r < n; ++r)
        rows->push_back({y0 + r, 0, {{I16(p + 4 + 4 * r), I16(p + 6 + 4 * r)}}});
      return true;
    }
    case 20: {
      const int32_t y0 = I16(p), n = int32_t(U16(p + 2));
      const uint8_t* q = p + 4;
      for (int32_t r = 0; r < n;) {
        const uint32_t spans = U16(q), m = U16(q + 2);
        q += 4;
        for (uint32_t k = 0; k < m && r < n; ++k, ++r) {
          RefShapeRow row{y0 + r, 0, {}};
          for (uint32_t s = 0; s < spans; ++s, q += 4) row.runs.push_back({I16(q), I16(q + 2)});
          rows->push_back(row);
        }
      }
      return true;
    }
    case 15: {
      const int32_t top = I16(p), n = I16(p + 2), left = I16(p + 4), w = I16(p + 6);
      // The padding bits of the last word are scanned as well: a width of 33 gives 2 words and 64
      // columns, and set bits past the width become runs.
      const int32_t words = w > 0 ? (w + 31) / 32 : 0;
      *bitmap_words = words;
      if (words == 0) return true;
      for (int32_t r = 0; r < n; ++r) {
        RefShapeRow row{top + r, left, {}};
        for (int32_t b = 0; b < words * 32; ++b) {
          const uint8_t* word = p + 8 + (size_t(r) * words + b / 32) * 4;
          const uint32_t v = uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 |
                             uint32_t(word[3]) << 24;
          if (v >> (31 - b % 32) & 1) row.runs.push_back({left + b, left + b});
        }
        rows->push_back(row);
      }
      return true;
    }
    default: return false;
  }
}

void RefPaintBrush(uint32_t paint, const std::vector<uint8_t>& brush, uint32_t target_planes,
                   uint32_t shape_opcode, const std::vector<RefShapeRow>& rows,
                   int32_t bitmap_words, int32_t band_top, uint32_t band_rows, uint32_t width,
                   const RefPixel& pixel) {
  Brush b = Parse(brush);
  // Must be set before painting: it makes SampleCount ask for one sample more, which the plane
  // check below ties to the last plane in the brush's list.
  b.alpha = paint == 13 || paint == 14;
  // An alpha brush lists the target's colour planes and then its alpha plane.
  if (b.alpha && b.planes != target_planes + 1) return;
  if (paint == 11 || paint == 13)
    PaintImage(b, target_planes, shape_opcode, rows, bitmap_words, band_top, band_rows, width,
               pixel);
  else
    PaintTile(b, target_planes, shape_opcode, rows, band_top, band_rows, width, pixel);
}

}  // namespace offtest
