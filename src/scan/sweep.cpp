// The sweep: chains -> one normalised SpanRegion, event by event.
//
// The sweep walks down in 24.8 from one event to the next. An event is a y
// where a waiting chain starts, an active chain ends or two neighbouring
// active chains cross; vertices in between are no events. The active chains
// are kept in x order, so between two events the pairing of neighbours by
// the fill rule does not change:
//   - the row of an event gets, for every pair, the columns the two chains
//     touch from the event down to the row's end; a steep segment (|dx| <
//     dy) that leaves the row adds no column for its part inside the row;
//   - the whole rows strictly between two events are stepped chain by chain
//     with an error term, every touched column counted;
//   - the part of the next event's row above that event belongs to the
//     pairing of the rows before it.
// A row reached by several events receives the union of their spans; every
// row is sorted, merged and clamped to the clip columns by the writer. With
// direct output (a fill without a clip region, every figure inside the clip)
// a long run of band rows may instead become one block of EdgeChainPolygons,
// one per pair, when that is smaller than its spans. A row where the chains
// cross more than a few times is taken at once, exactly (rows of dense
// crossings would otherwise cost an event search per crossing).
// Coordinates stay within +-2^29 (the figure walk clips anything larger),
// so 64-bit products never overflow.
#include <algorithm>
#include <climits>
#include <cstring>

#include "scan/scan_internal.h"

namespace {

// x of one segment at a height, kept as floor(N / m) with its remainder,
// where N / (m / scale) is the exact x: stepping the height by one row adds
// 256 dx to N, so a long segment costs additions per row, not divisions.
struct SegmentStep {
  uint32_t seg;  // UINT32_MAX: nothing cached
  int64_t y;
  int64_t q, r, m;
  int64_t dq, dr;
  bool step_ok;  // dq, dr computed (on the first step down the segment)
};

// floor(N / m) and N mod m of segment s at height y; m = scale * dy.
inline __attribute__((always_inline)) void Evaluate(SegmentStep* c, const FixedPoint* v, uint32_t s,
                                                   int64_t y, int64_t scale) {
  if (c->seg == s && c->y == y) return;
  if (c->seg == s && c->y + 256 == y) {
    if (!c->step_ok) {
      const int64_t dx = int64_t(v[s + 1].x) - v[s].x;
      c->dq = FloorDiv64(static_cast<__int128>(dx) * 256, c->m);
      c->dr = dx * 256 - c->dq * c->m;
      c->step_ok = true;
    }
    c->q += c->dq;
    c->r += c->dr;
    if (c->r >= c->m) {
      c->r -= c->m;
      c->q += 1;
    }
    c->y = y;
    return;
  }
  const FixedPoint a = v[s], b = v[s + 1];
  const int64_t d = int64_t(b.y) - a.y;
  // Within +-2^29 the numerator stays below 2^61: 64-bit arithmetic is exact.
  const int64_t n = int64_t(a.x) * d + (int64_t(b.x) - a.x) * (y - a.y);
  c->seg = s;
  c->y = y;
  c->m = scale * d;
  const int64_t q = n / c->m, rem = n % c->m;
  c->q = rem < 0 ? q - 1 : q;
  c->r = rem < 0 ? rem + c->m : rem;
  c->step_ok = false;
}

// One active chain.
// The event search's fields come first: it passes over every chain at
// every step.
struct Active {
  const FixedPoint* v;
  uint32_t n;
  uint32_t eseg;  // event search: segment reaching past the base
  FixedPoint sp, sq;   // ends of segment slope_seg (sq = sp at the chain's end)
  int32_t slo, shi;    // least and greatest x of sp and sq
  int32_t xb, xt; // event search: x at the base and at the candidate
  double xtf;     // event search: xt in double
  uint8_t xb_ok, xt_ok, xtf_ok, slope_ok;  // xb, xt, xtf, slope computed
  uint32_t slope_seg;  // UINT32_MAX: none
  double slope;   // event search: dx / dy of segment slope_seg, once slope_ok
  int32_t weight;
  int32_t bottom;
  uint32_t seg;   // v[seg].y <= y < v[seg + 1].y at the sweep y; n - 1 at the end
  int32_t x;      // x at the sweep y (the sort key)
  uint32_t cls;        // chains of one class have the same vertices (stacked copies)
  int32_t stamp;  // y the extent was computed for (INT32_MIN: none)
  int32_t lo, hi; // columns of the extent
  int32_t xi, xi_y;     // x as AdvanceChain set it at xi_y (before any averaging)
  int64_t exit_b;       // extent: row bottom of the cached exit column (INT64_MIN: none)
  uint32_t exit_seg;    // its segment's lower vertex
  int32_t exit_col;
  uint32_t serial;        // activation number (slots are taken again)
  int32_t emit_y;         // event row: y of the last span written with this chain on the left
  uint32_t emit_partner;  // its right chain's serial
  uint64_t emit_flushes;  // and Sweep::row_flushes then
  uint32_t poly_k;     // polygon block: vertices of the chain
  uint32_t cursor;     // band stepping: segment reached
  SegmentStep edge;    // band stepping: exit x at row borders
};

// Columns the chain touches in pixel row `row`, stepped from row to row
// (exact: the end at the row's bottom border is approached from above).
int StepChainRow(Active* a, int32_t row, int32_t* c0, int32_t* c1) {
  const FixedPoint* v = a->v;
  const uint32_t n = a->n;
  const int64_t y0 = int64_t(row) * 256, y1 = y0 + 256;
  if (v[0].y >= y1 || v[n - 1].y < y0) return 0;
  uint32_t i = a->cursor < n ? a->cursor : 0;
  while (i + 1 < n && v[i + 1].y < y0) ++i;
  int32_t lo, hi;
  if (v[i].y >= y0) {
    lo = hi = v[i].x >> 8;
  } else {
    Evaluate(&a->edge, v, i, y0, 256);
    lo = hi = static_cast<int32_t>(a->edge.q);
  }
  uint32_t j = i + 1;
  while (j < n && v[j].y < y1) {
    int32_t c = v[j].x >> 8;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
    ++j;
  }
  if (j < n && v[j].x != v[j - 1].x) {
    Evaluate(&a->edge, v, j - 1, y1, 256);
    if (v[j].x > v[j - 1].x)
      hi = std::max(hi, static_cast<int32_t>(a->edge.r > 0 ? a->edge.q : a->edge.q - 1));
    else
      lo = std::min(lo, static_cast<int32_t>(a->edge.q));
  }
  a->cursor = j - 1;
  *c0 = lo;
  *c1 = hi;
  return 1;
}

// StepChainRow for the rows row .. row + rows - 1 (lo[k] > hi[k] where the
// chain has no point), in one pass: a row's exit is the next row's entry,
// and the rows a segment crosses whole (no vertex inside) are stepped with
// the error term, an addition each.
void StepChainRows(Active* a, int32_t row, uint32_t rows, int32_t* lo, int32_t* hi) {
  const FixedPoint* v = a->v;
  const uint32_t n = a->n;
  uint32_t i = a->cursor < n ? a->cursor : 0;
  uint32_t k = 0;
  int32_t y0 = row * 256;  // rows are i16: no overflow
  for (; k < rows && v[0].y >= y0 + 256; ++k, y0 += 256) lo[k] = 1, hi[k] = 0;
  // x of segment i at y0 as floor(N / m) = q with N mod m = r, when `known`.
  bool known = false;
  int64_t q = 0, r = 0, m = 1;
  while (k < rows) {
    if (v[n - 1].y < y0) {
      for (; k < rows; ++k) lo[k] = 1, hi[k] = 0;
      break;
    }
    if (v[i + 1].y < y0) {  // i + 1 < n: the chain reaches y0
      do ++i;
      while (v[i + 1].y < y0);
      known = false;
    }
    // One row in full: entry, vertices inside, exit.
    const int32_t y1 = y0 + 256;
    int32_t l, h;
    if (v[i].y >= y0 || v[i + 1].x == v[i].x) {
      l = h = v[i].x >> 8;
    } else {
      if (!known) {
        const int64_t d = int64_t(v[i + 1].y) - v[i].y;
        const int64_t num = int64_t(v[i].x) * d + (int64_t(v[i + 1].x) - v[i].x) * (int64_t(y0) - v[i].y);
        m = 256 * d;
        q = num / m;
        r = num % m;
        if (r < 0) r += m, q -= 1;
      }
      l = h = static_cast<int32_t>(q);
    }
    uint32_t j = i + 1;
    while (j < n && v[j].y < y1) {
      const int32_t c = v[j].x >> 8;
      l = std::min(l, c);
      h = std::max(h, c);
      ++j;
    }
    i = j - 1;
    known = false;
    if (j < n && v[j].x != v[i].x) {
      const int64_t d = int64_t(v[j].y) - v[i].y;
      const int64_t num = int64_t(v[i].x) * d + (int64_t(v[j].x) - v[i].x) * (int64_t(y1) - v[i].y);
      m = 256 * d;
      q = num / m;
      r = num % m;
      if (r < 0) r += m, q -= 1;
      known = true;
      if (v[j].x > v[i].x)
        h = std::max(h, static_cast<int32_t>(r > 0 ? q : q - 1));
      else
        l = std::min(l, static_cast<int32_t>(q));
    }
    lo[k] = l;
    hi[k] = h;
    ++k;
    y0 = y1;
    if (j >= n || k >= rows || v[j].y < y0 + 256) continue;
    // Rows that segment i crosses whole, down to its lower end.
    uint32_t run = static_cast<uint32_t>(std::min<int64_t>(rows - k, (int64_t(v[j].y) - y0) >> 8));
    if (!known) {  // vertical
      const int32_t c = v[i].x >> 8;
      for (; run; --run, ++k) lo[k] = hi[k] = c;
    } else {
      const int64_t dx = int64_t(v[j].x) - v[i].x;
      const int64_t dq = FloorDiv64(static_cast<__int128>(dx) * 256, m);
      const int64_t dr = dx * 256 - dq * m;
      if (dx > 0) {
        for (; run; --run, ++k) {
          const int32_t e = static_cast<int32_t>(q);
          q += dq;
          r += dr;
          if (r >= m) r -= m, q += 1;
          lo[k] = e;
          hi[k] = std::max(e, static_cast<int32_t>(r > 0 ? q : q - 1));
        }
      } else {
        for (; run; --run, ++k) {
          const int32_t e = static_cast<int32_t>(q);
          q += dq;
          r += dr;
          if (r >= m) r -= m, q += 1;
          lo[k] = std::min(e, static_cast<int32_t>(q));
          hi[k] = e;
        }
      }
    }
    y0 = row * 256 + static_cast<int32_t>(k) * 256;
  }
  a->cursor = i;
  a->edge.seg = UINT32_MAX;  // StepChainRow evaluates afresh
}

// floor(x / 256) of segment a -> b (a.y < b.y) at height y, a.y <= y <= b.y.
int32_t ColumnAt(FixedPoint a, FixedPoint b, int64_t y) {
  return static_cast<int32_t>(FloorDiv64(SegmentXNumerator(a, b, y), (int64_t(b.y) - a.y) * 256));
}

// Column where segment a -> b leaves the row whose bottom border is yb,
// approached from above (a rising x leaves just left of the exact x).
int32_t ExitColumn(FixedPoint a, FixedPoint b, int64_t yb) {
  const __int128 num = SegmentXNumerator(a, b, yb);
  return static_cast<int32_t>(FloorDiv64(b.x > a.x ? num - 1 : num, (int64_t(b.y) - a.y) * 256));
}

// x of segment a -> b at t: interpolated from the nearer end, truncating
// toward zero. Unlike the exact floors above it gives no column: it is the
// sort key of the active chains and the crossing search's position, which
// compare chains at one height, so an error under one unit that vanishes at
// both vertices is enough there. The events, and with them the rows where
// steep segments count one column, follow from it, so it stays as it is.
int32_t InterpolateX(FixedPoint a, FixedPoint b, int64_t t) {
  if (b.y == a.y || b.x == a.x) return a.x;
  const int64_t dy = int64_t(b.y) - a.y, dx = int64_t(b.x) - a.x;
  if (t - a.y > b.y - t) return static_cast<int32_t>(a.x + dx * (t - a.y) / dy);
  return static_cast<int32_t>(b.x - dx * (b.y - t) / dy);
}

// x of the chain at y (v[seg].y <= y); a vertex at y gives its own x.
int32_t ChainX(const Active& a, uint32_t seg, int64_t y) {
  if (seg + 1 >= a.n || a.v[seg].y == y) return a.v[seg].x;
  if (a.v[seg + 1].y == y) return a.v[seg + 1].x;
  return InterpolateX(a.v[seg], a.v[seg + 1], y);
}

// Moves the chain's segment on to the one holding y and sets x at y (as
// ChainX; the segment the event search last read is taken from the record).
void AdvanceChain(Active* a, int32_t y) {
  uint32_t seg = a->seg;
  while (seg + 1 < a->n && (seg == a->slope_seg ? a->sq.y : a->v[seg + 1].y) <= y) ++seg;
  a->seg = seg;
  if (seg != a->slope_seg) {
    a->x = ChainX(*a, seg, y);
  } else if (seg + 1 >= a->n || a->sp.y == y) {
    a->x = a->sp.x;
  } else {
    a->x = a->sq.y == y ? a->sq.x : InterpolateX(a->sp, a->sq, y);
  }
  a->xi = a->x;
  a->xi_y = y;
}

inline void Widen(int32_t c, int32_t* lo, int32_t* hi) {
  *lo = std::min(*lo, c);
  *hi = std::max(*hi, c);
}

// Columns the chain touches in the event row from the sweep y down to the
// row's end. A leaving segment at most 45 degrees from horizontal adds the
// column where it leaves; a steep one adds none in this row, unless `steep`
// is set (then every leaving segment adds its exit column).
//
// The column at y comes from the x AdvanceChain set, within a unit of the
// exact x, unless a column border lies within that unit; the exit column is
// kept for the next event in the row.
void ChainExtentBelow(Active* a, int32_t y, bool steep, int32_t* out_lo, int32_t* out_hi) {
  const FixedPoint* v = a->v;
  const uint32_t n = a->n;
  const uint32_t u = a->seg;
  int32_t lo, hi;
  if (v[u].y == y || u + 1 >= n) {
    uint32_t f = u;
    while (f > 0 && v[f - 1].y == y) --f;  // a horizontal run at y
    lo = hi = v[f].x >> 8;
    for (uint32_t k = f + 1; k <= u; ++k) Widen(v[k].x >> 8, &lo, &hi);
  } else if (a->xi_y == y && ((a->xi - 1) >> 8) == ((a->xi + 1) >> 8)) {
    lo = hi = a->xi >> 8;
  } else {
    lo = hi = ColumnAt(v[u], v[u + 1], y);
  }
  if (u + 1 < n) {
    const int64_t bottom = (int64_t(y >> 8) + 1) * 256;
    uint32_t j = u + 1;
    while (j < n && v[j].y < bottom) Widen(v[j++].x >> 8, &lo, &hi);
    if (j < n) {
      const int64_t dx = int64_t(v[j].x) - v[j - 1].x, dy = int64_t(v[j].y) - v[j - 1].y;
      if (steep || dx >= dy || -dx >= dy) {
        if (a->exit_b != bottom || a->exit_seg != j) {
          a->exit_col = ExitColumn(v[j - 1], v[j], bottom);
          a->exit_b = bottom;
          a->exit_seg = j;
        }
        Widen(a->exit_col, &lo, &hi);
      }
    }
  }
  *out_lo = lo;
  *out_hi = hi;
}

// The extent of a at y, taken from *last when that is a copy of it in the
// same place (the extent follows from the vertices, the segment and x); a
// becomes *last.
void ComputeChainRowExtent(Active* a, int32_t y, const Active** last) {
  const Active* p = *last;
  *last = a;
  if (a->stamp == y) return;
  if (p && p->cls == a->cls && p->stamp == y && p->seg == a->seg && p->xi == a->xi && p->xi_y == a->xi_y) {
    a->lo = p->lo;
    a->hi = p->hi;
  } else {
    ChainExtentBelow(a, y, false, &a->lo, &a->hi);
  }
  a->stamp = y;
}

// Columns the chain touches between y0 and y1 (both included, y0 <= y1).
inline __attribute__((always_inline)) void ColumnsBetween(const Active& a, int64_t y0, int64_t y1,
                                                          int32_t* lo, int32_t* hi) {
  const FixedPoint* v = a.v;
  const uint32_t n = a.n;
  // First vertex at or below y0.
  uint32_t j = static_cast<uint32_t>(
      std::lower_bound(v, v + n, y0, [](const FixedPoint& p, int64_t y) { return p.y < y; }) - v);
  int32_t l = INT32_MAX, h = INT32_MIN;
  if (j >= n) {
    l = h = v[n - 1].x >> 8;
  } else if (j > 0 && v[j].y > y0) {
    l = h = ColumnAt(v[j - 1], v[j], y0);  // the segment crossing y0
  }
  while (j < n && v[j].y <= y1) Widen(v[j++].x >> 8, &l, &h);
  if (j < n && j > 0 && v[j - 1].y < y1) Widen(ColumnAt(v[j - 1], v[j], y1), &l, &h);
  if (l > h) l = h = v[0].x >> 8;  // not reached for a chain active over [y0, y1]
  *lo = l;
  *hi = h;
}

// The part of a chain the heading test of SortActiveChains reads: its
// segment at the sweep y (the end vertex twice at the chain's end).
struct HeadingKey {
  FixedPoint p, q;
  bool operator==(const HeadingKey& o) const {
    return p.x == o.p.x && p.y == o.p.y && q.x == o.q.x && q.y == o.q.y;
  }
};

inline HeadingKey HeadingKeyOf(const Active& a) {
  if (a.slope_seg == a.seg) return {a.sp, a.sq};  // the segment the search last read
  return {a.v[a.seg], a.seg + 1 < a.n ? a.v[a.seg + 1] : a.v[a.seg]};
}

struct SlotX {
  int32_t x;
  uint32_t slot;
};

struct Sweep {
  ScanConverter* sc;
  uint32_t rule;
  SpanRegionWriter* w;
  ConversionContext* ctx;
  Active* recs;     // records of the active chains, by slot
  uint32_t rec_cap, rec_used;
  Active* spare;    // CompactRecords: the records in list order
  uint32_t spare_cap;
  uint32_t activated;  // chains activated since the records were laid out in list order
  uint32_t* free_slots;  // slots of retired chains
  uint32_t free_count;
  bool failed;       // an allocation failed while activating
  uint32_t* list;  // active slots in x order
  uint32_t* tmp;
  uint32_t count;
  SlotX* act_keys;        // ActivateChains: x and slot of the chains activated
  uint32_t act_key_cap;
  HeadingKey* sort_keys;  // SortActiveChains: heading keys by place
  uint32_t sort_key_cap;
  uint32_t* search;       // FindNextEvent: slots searched past the first step
  uint32_t search_cap;
  uint32_t* pair_buf;     // FindNextEvent: places of pairs met and swapped
  uint32_t pair_cap;
  int32_t min_bottom;  // least bottom of the active chains (INT32_MAX: none)
  uint32_t* order;  // chains by top
  uint32_t* cls;    // class of every chain (null: each its own)
  uint32_t next;    // next waiting chain in order
  int32_t next_activation;
  int32_t end_y;
  Span16* row_spans;  // the pending row
  uint32_t row_cap, row_count;
  int32_t row;        // pending row (INT32_MIN: none)
  Span16* band_spans;
  uint32_t band_cap;
  bool dense_next;  // the next row is dense as well
  uint64_t list_version;     // counts the changes of the active list
  uint64_t emitted_version;  // list_version when the last event row was written
  int32_t emitted_y;         // its y (INT32_MIN: none)
  uint32_t serials;          // chains activated
  uint64_t row_flushes;      // FlushRow calls (a pending row's spans are kept until then)
};

// 1 when the event row of y was written with the active list as it stands
// (and is still pending): writing it again would add the same spans.
inline bool EventRowWritten(const Sweep& s, int32_t y) {
  return s.emitted_y == y && s.row == (y >> 8) && s.emitted_version == s.list_version;
}

inline bool Inside(const Sweep& s, int32_t sum) {
  return s.rule == RULE_NONZERO ? static_cast<int16_t>(sum) != 0 : (sum & 1) != 0;
}

// ForEachPair under one rule.
template <bool kNonZero, typename F>
inline __attribute__((always_inline)) int ForEachPairOf(Sweep* s, F& f) {
  Active* recs = s->recs;
  const uint32_t* list = s->list;
  const uint32_t n = s->count;
  int32_t sum = 0;
  uint32_t open = 0;
  bool inside = false;
  for (uint32_t i = 0; i < n; ++i) {
    sum = static_cast<int16_t>(sum + recs[list[i]].weight);
    const bool now = kNonZero ? static_cast<int16_t>(sum) != 0 : (sum & 1) != 0;
    if (now && !inside) open = i;
    if (!now && inside && !f(&recs[list[open]], &recs[list[i]])) return 0;
    inside = now;
  }
  return 1;
}

// Calls f(left, right) for every pair of the active list under the rule (f
// changes neither the list nor the records' places).
template <typename F>
int ForEachPair(Sweep* s, F f) {
  return s->rule == RULE_NONZERO ? ForEachPairOf<true>(s, f) : ForEachPairOf<false>(s, f);
}

// Stable byte radix sort of `items` by a 32-bit key through `scratch` (n
// entries), skipping the bytes every key shares.
template <class T, class Key>
void RadixSortByKey(T* items, uint32_t n, T* scratch, Key key) {
  uint32_t all_or = 0, all_and = ~0u;
  for (uint32_t i = 0; i < n; ++i) {
    all_or |= key(items[i]);
    all_and &= key(items[i]);
  }
  const uint32_t varying = all_or ^ all_and;
  T* from = items;
  T* to = scratch;
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    if (((varying >> shift) & 0xFF) == 0) continue;
    uint32_t count[257] = {};
    for (uint32_t i = 0; i < n; ++i) ++count[((key(from[i]) >> shift) & 0xFF) + 1];
    for (uint32_t b = 0; b < 256; ++b) count[b + 1] += count[b];
    for (uint32_t i = 0; i < n; ++i) to[count[(key(from[i]) >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != items) std::memcpy(items, from, sizeof(T) * n);
}

// Sorts spans by (x0, x1).
void RadixSortSpans(Span16* spans, uint32_t n, Span16* scratch) {
  RadixSortByKey(spans, n, scratch, [](Span16 v) {
    return (uint32_t(uint16_t(v.x0) ^ 0x8000u) << 16) | (uint16_t(v.x1) ^ 0x8000u);
  });
}

int FlushRow(Sweep* s) {
  ++s->row_flushes;
  if (s->row == INT32_MIN || s->row_count == 0) {
    s->row_count = 0;
    return 1;
  }
  const ScanConverter* sc = s->sc;
  if (s->row_count >= 128) {
    // A long row (several event passes, a dense row) is sorted here by
    // radix; the writer then finds it sorted. Sorting changes no pixel.
    const Span16* r = s->row_spans;
    const uint32_t n = s->row_count;
    auto in_order = [](Span16 a, Span16 b) { return a.x0 < b.x0 || (a.x0 == b.x0 && a.x1 <= b.x1); };
    uint32_t i = 1;
    while (i < n && in_order(r[i - 1], r[i])) ++i;
    if (i < n) {
      if (!GrowArray(&s->band_spans, &s->band_cap, n, s->ctx)) return 0;
      uint32_t j = i + 1;
      while (j < n && in_order(r[j - 1], r[j])) ++j;
      if (j == n) {
        // Two ascending runs (a row written by two event passes): merged.
        std::merge(r, r + i, r + i, r + n, s->band_spans,
                   [](Span16 a, Span16 b) { return a.x0 < b.x0 || (a.x0 == b.x0 && a.x1 < b.x1); });
        std::swap(s->row_spans, s->band_spans);
        std::swap(s->row_cap, s->band_cap);
      } else {
        RadixSortSpans(s->row_spans, n, s->band_spans);
      }
    }
  }
  int ok = WriteRegionRow(s->w, s->row, s->row_spans, s->row_count, sc->clip_pix[0],
                          sc->clip_pix[2], s->ctx);
  s->row_count = 0;
  return ok;
}

// Moves the pending row to `row` (flushing the old one).
int SelectRow(Sweep* s, int32_t row) {
  if (s->row == row) return 1;
  if (!FlushRow(s)) return 0;
  s->row = row;
  return 1;
}

inline __attribute__((always_inline)) int AddSpan(Sweep* s, int32_t x0, int32_t x1) {
  const ScanConverter* sc = s->sc;
  x0 = std::max(x0, sc->clip_pix[0]);
  x1 = std::min(x1, sc->clip_pix[2]);
  if (x0 > x1) return 1;
  if (s->row_count) {
    // Spans mostly come in x order: one that meets the last grows it.
    Span16& last = s->row_spans[s->row_count - 1];
    if (x0 <= last.x1 + 1 && x1 + 1 >= last.x0) {
      last.x0 = static_cast<int16_t>(std::min<int32_t>(last.x0, x0));
      last.x1 = static_cast<int16_t>(std::max<int32_t>(last.x1, x1));
      return 1;
    }
  }
  if (!GrowArray(&s->row_spans, &s->row_cap, uint64_t(s->row_count) + 1, s->ctx)) return 0;
  s->row_spans[s->row_count++] = {static_cast<int16_t>(x0), static_cast<int16_t>(x1)};
  return 1;
}

inline bool RowInClip(const Sweep& s, int32_t row) {
  return row >= s.sc->clip_pix[1] && row <= s.sc->clip_pix[3];
}

// The event row of y: the span of every pair, as the pair's extents stand.
int EmitEventRow(Sweep* s, int32_t y) {
  const int32_t row = y >> 8;
  if (!RowInClip(*s, row) || s->count == 0) return 1;
  if (!SelectRow(s, row)) return 0;
  s->emitted_y = y;
  s->emitted_version = s->list_version;
  // A pair already written at y into the pending row (the row is written
  // again after chains come or go) adds the same span: it is left out.
  const Active* last = nullptr;
  return ForEachPair(s, [s, y, &last](Active* l, Active* r) {
    if (l->emit_y == y && l->emit_partner == r->serial && l->emit_flushes == s->row_flushes) return 1;
    ComputeChainRowExtent(l, y, &last);
    ComputeChainRowExtent(r, y, &last);
    l->emit_y = y;
    l->emit_partner = r->serial;
    l->emit_flushes = s->row_flushes;
    return AddSpan(s, std::min(l->lo, r->lo), std::max(l->hi, r->hi));
  });
}

// Vertices of the chain in an EdgeChainPolygon for the rows before the row
// erow: the upper vertex of its segment at the sweep y, then its vertices
// down to the first one not above erow. 0 when one lies outside the clip
// columns.
uint32_t PolygonChainVertices(const Active& a, int32_t erow, const ScanConverter* sc) {
  uint32_t k = 0;
  for (uint32_t j = a.seg; j < a.n; ++j) {
    const int32_t c = a.v[j].x >> 8;
    if (c < sc->clip_pix[0] || c > sc->clip_pix[2]) return 0;
    ++k;
    if (j > a.seg && (a.v[j].y >> 8) >= erow) break;
  }
  return k;
}

uint8_t* PutPolygonChain(uint8_t* at, const Active& a, uint32_t k) {
  std::memset(at, 0, kChainWalkStateBytes);  // the renderer's walk state starts zeroed
  at += kChainWalkStateBytes;
  std::memcpy(at, a.v + a.seg, 8ull * k);
  return at + 8ull * k;
}

// Band rows first..last as one block of EdgeChainPolygons, one per pair,
// when that is smaller than their spans. 1 when written, 0 when spans are to
// be written, -1 on failure.
int EmitPolygonBlock(Sweep* s, int32_t first, int32_t last, int32_t erow) {
  const ScanConverter* sc = s->sc;
  // A pair costs at least 84 bytes (4 + two walk states + a vertex of each
  // chain) and its spans 4 a row: up to 21 rows never pass the size test
  // below, so they are not measured.
  if (!sc->direct_output || sc->figures_clipped || last - first + 1 <= 21) return 0;
  uint64_t pairs = 0, bytes = 0;
  bool fits = true;
  ForEachPair(s, [&](Active* l, Active* r) {
    // A chain ends one pair at most: its count is kept for the writing pass.
    uint32_t p = l->poly_k = PolygonChainVertices(*l, erow, sc);
    uint32_t q = r->poly_k = PolygonChainVertices(*r, erow, sc);
    if (!p || !q || p > 65535 || q > 65535) fits = false;  // u16 vertex counts of a pair
    ++pairs;
    bytes += 4 + 2ull * kChainWalkStateBytes + 8ull * (uint64_t(p) + q);
    return 1;
  });
  const uint64_t rows = uint64_t(last - first + 1);
  // The block's band header holds -2 * pairs in its i16 span count: fewer
  // than 16383 pairs keep that within the i16 (above -32766). The block is
  // only taken when smaller than the spans.
  if (!fits || pairs == 0 || pairs >= 16383 || bytes == 0 || pairs * rows * 4 <= bytes) return 0;
  uint8_t* at = WriteRegionPolygonBlock(s->w, first, static_cast<uint32_t>(rows),
                                        static_cast<uint32_t>(pairs), bytes, s->ctx);
  if (!at) return -1;
  ForEachPair(s, [&](Active* l, Active* r) {
    const uint32_t p = l->poly_k, q = r->poly_k;
    uint16_t head[2] = {static_cast<uint16_t>(p), static_cast<uint16_t>(q)};
    std::memcpy(at, head, 4);
    at = PutPolygonChain(at + 4, *l, p);
    at = PutPolygonChain(at, *r, q);
    return 1;
  });
  return 1;
}

// The rows strictly between the rows of y and e, then the part of e's row
// above e, under the pairing that holds between the two events.
int EmitBandRows(Sweep* s, int32_t y, int32_t e) {
  const ScanConverter* sc = s->sc;
  int32_t first = std::max((y >> 8) + 1, sc->clip_pix[1]);
  const int32_t last = std::min((e >> 8) - 1, sc->clip_pix[3]);
  if (s->count == 0) return 1;
  if (first <= last) {
    if (!FlushRow(s)) return 0;
    const int polygons = EmitPolygonBlock(s, first, last, e >> 8);
    if (polygons < 0) return 0;
    if (polygons) first = last + 1;
  }
  if (first <= last) {
    if (!FlushRow(s)) return 0;
    // Blocks of rows: each pair's chains are stepped down the block, then
    // the block is written row by row (a pair's span of row k at k * most
    // + its index; none where x0 > x1). A block holds at most 32 rows and
    // about 16384 spans.
    const uint32_t most = s->count / 2;  // pairs at most
    constexpr uint32_t kBlockRows = 32;
    const uint32_t block_rows = std::clamp<uint32_t>(16384 / std::max(most, 1u), 1, kBlockRows);
    if (!GrowArray(&s->band_spans, &s->band_cap, uint64_t(most) * block_rows, s->ctx) ||
        !GrowArray(&s->row_spans, &s->row_cap, most, s->ctx))
      return 0;
    for (int32_t row = first; row <= last; row += static_cast<int32_t>(block_rows)) {
      const uint32_t rows = static_cast<uint32_t>(std::min<int64_t>(block_rows, int64_t(last) - row + 1));
      Span16* block = s->band_spans;
      uint32_t pairs = 0;
      // A chain stepped right after a copy of it from the same segment
      // takes the copy's columns (the left chain of a pair from the right
      // one of the pair before).
      int32_t a0[kBlockRows], a1[kBlockRows], b0[kBlockRows], b1[kBlockRows];
      const Active* prev = nullptr;
      uint32_t prev_from = 0;
      auto step = [&](Active* c, int32_t* lo, int32_t* hi, const int32_t* plo, const int32_t* phi) {
        if (prev && prev->cls == c->cls && prev_from == c->cursor) {
          if (lo != plo) {
            std::memcpy(lo, plo, sizeof(int32_t) * rows);
            std::memcpy(hi, phi, sizeof(int32_t) * rows);
          }
          c->cursor = prev->cursor;
          c->edge.seg = UINT32_MAX;
        } else {
          prev_from = c->cursor;
          StepChainRows(c, row, rows, lo, hi);
        }
        prev = c;
      };
      ForEachPair(s, [rows, most, block, &pairs, &step, &a0, &a1, &b0, &b1](Active* l, Active* r) {
        step(l, a0, a1, b0, b1);
        step(r, b0, b1, a0, a1);
        for (uint32_t k = 0; k < rows; ++k) {
          Span16& out = block[k * most + pairs];
          const bool hl = a0[k] <= a1[k], hr = b0[k] <= b1[k];
          if (!hl && !hr) {
            out = {1, 0};
            continue;
          }
          const int32_t x0 = hl && hr ? std::min(a0[k], b0[k]) : hl ? a0[k] : b0[k];
          const int32_t x1 = hl && hr ? std::max(a1[k], b1[k]) : hl ? a1[k] : b1[k];
          out = {static_cast<int16_t>(std::clamp(x0, -32768, 32767)),
                 static_cast<int16_t>(std::clamp(x1, -32768, 32767))};
        }
        ++pairs;
        return 1;
      });
      for (uint32_t k = 0; k < rows; ++k) {
        const Span16* from = block + k * most;
        uint32_t n = 0;
        for (uint32_t i = 0; i < pairs; ++i)
          if (from[i].x0 <= from[i].x1) s->row_spans[n++] = from[i];
        if (!WriteRegionRow(s->w, row + static_cast<int32_t>(k), s->row_spans, n, sc->clip_pix[0],
                            sc->clip_pix[2], s->ctx))
          return 0;
      }
    }
  }
  const int32_t erow = e >> 8;
  if (erow == (y >> 8) || !RowInClip(*s, erow)) return 1;
  if (!SelectRow(s, erow)) return 0;
  const int64_t top = int64_t(erow) * 256;
  // The columns follow from the vertices: a copy of the chain before takes
  // its columns.
  uint32_t prev_cls = UINT32_MAX;
  int32_t p0 = 0, p1 = 0;
  auto columns = [&](const Active& c, int32_t* lo, int32_t* hi) {
    if (c.cls != prev_cls) {
      ColumnsBetween(c, top, e, &p0, &p1);
      prev_cls = c.cls;
    }
    *lo = p0;
    *hi = p1;
  };
  return ForEachPair(s, [s, &columns](Active* l, Active* r) {
    int32_t a0, a1, b0, b1;
    columns(*l, &a0, &a1);
    columns(*r, &b0, &b1);
    return AddSpan(s, std::min(a0, b0), std::max(a1, b1));
  });
}

// y of the chain's next vertex below y, or y itself at its end.
inline int32_t NextVertexY(const Active& a) {
  return a.seg + 1 < a.n ? a.v[a.seg + 1].y : a.v[a.seg].y;
}

// AdvanceChain for every active chain; a chain next to a copy of it on the
// same segment takes the copy's place and x.
void AdvanceAll(Sweep* s, int32_t y) {
  const Active* p = nullptr;
  uint32_t p_from = 0;
  for (uint32_t i = 0; i < s->count; ++i) {
    Active* a = &s->recs[s->list[i]];
    if (p && p->cls == a->cls && p_from == a->seg) {
      a->seg = p->seg;
      a->x = a->xi = p->xi;
      a->xi_y = y;
    } else {
      p_from = a->seg;
      AdvanceChain(a, y);
    }
    p = a;
  }
}

// Whether chain a, at most 4/256 pixel left of b at y, heads right of it:
// their x where the nearer of their next vertices is (never, when that is
// at y).
inline bool HeadsRightOf(const Active& a, const Active& b, int32_t y) {
  const int32_t t = std::min(NextVertexY(a), NextVertexY(b));
  return t != y && ChainX(a, a.seg, t) > ChainX(b, b.seg, t);
}

inline int32_t AverageX(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t(a) + b) / 2); }

// Moves the entry at i to place to (< i), the ones between one place on.
template <class T>
inline void MoveBack(T* items, uint32_t to, uint32_t i) {
  const T c = items[i];
  std::memmove(items + to + 1, items + to, sizeof(T) * (i - to));
  items[to] = c;
}

// Insertion sort by x at y; chains closer than 4/256 pixel are ordered by
// where they are heading (then both take their average x): InterpolateX is
// off by up to a unit for each chain and the average taken at a crossing by
// one more, so closer x values say nothing about the order. The list is
// nearly sorted (activation merges new chains in, and chains change places
// only at events), so the cost is the list plus the places changed.
// Stacked copies of one figure put runs of chains on one segment: the
// heading test of the chain moving left against such a run is taken once
// (it reads the two segments, not x), and once the chains have moved many
// places the sort goes on over a compact copy of x and heading key by place
// (two such runs crossing move copies^2 places).
// kCopies: the chains hold copies (Sweep::cls), and runs of them are
// moved and tested as above.
template <bool kCopies>
void SortActiveChainsOf(Sweep* s, int32_t y) {
  uint32_t* l = s->list;
  Active* recs = s->recs;
  const uint32_t n = s->count;
  uint64_t moves = 0, budget = 4ull * n + 256;
  // The last chain inserted, when it moved only past chains strictly right
  // of it (none by the heading test, so no x changed): a next one with its
  // x and heading key moves past the same chains and stops right behind
  // it, so it is moved there at once (one block move instead of a swap per
  // place). A chain that joins the run has the key of the run's first, so
  // the key is kept for the run.
  uint32_t run_at = UINT32_MAX;  // its place
  HeadingKey run_key{};
  bool run_key_ok = false;
  uint32_t i = 1;
  for (; i < n; ++i) {
    if (moves > budget) {
      if (GrowArray(&s->sort_keys, &s->sort_key_cap, n, s->ctx)) break;
      budget = UINT64_MAX;  // no memory for the copy: on in place
    }
    Active& b = recs[l[i]];  // the chain inserted: l[j] as it moves left
    if (kCopies && run_at != UINT32_MAX) {
      // b has the run's x and heading key: copies on one segment, or any
      // chain on the run's segment at its x.
      const Active& r = recs[l[run_at]];
      bool same = false;
      if (r.x == b.x) {
        same = r.cls == b.cls && r.seg == b.seg;
        if (!same) {
          if (!run_key_ok) run_key = HeadingKeyOf(r), run_key_ok = true;
          same = run_key == HeadingKeyOf(b);
        }
      }
      if (same) {
        const uint32_t to = run_at + 1;
        if (to < i) {
          MoveBack(l, to, i);
          s->list_version += i - to;
          moves += i - to;
        }
        run_at = to;
        continue;
      }
    }
    bool tested = false, behind = false;  // the last heading test and its answer
    bool averaged = false;                // moved past a chain by the heading test
    HeadingKey tested_key{}, bkey{};
    bool bkey_ok = false;
    uint32_t tested_cls = UINT32_MAX, tested_seg = 0;  // a chain with tested_key
    uint32_t j = i;
    for (; j > 0; --j) {
      Active& a = recs[l[j - 1]];
      if (a.x <= b.x) {
        if (int64_t(b.x) - a.x >= 4) break;
        // A copy on the same segment has the key last tested.
        if (!(kCopies && tested && a.cls == tested_cls && a.seg == tested_seg)) {
          const HeadingKey key = HeadingKeyOf(a);
          if (kCopies) tested_cls = a.cls, tested_seg = a.seg;
          if (!tested || !(key == tested_key)) {
            if (!bkey_ok) bkey = HeadingKeyOf(b), bkey_ok = true;
            // Chains on one segment head the same way.
            behind = !(key == bkey) && HeadsRightOf(a, b, y);
            tested = true;
            tested_key = key;
          }
        }
        if (!behind) break;
        a.x = b.x = AverageX(a.x, b.x);
        averaged = true;
      }
      std::swap(l[j - 1], l[j]);
      ++s->list_version;
      ++moves;
    }
    if (!averaged && kCopies) {
      run_at = j;
      run_key = bkey;
      run_key_ok = bkey_ok;
    } else {
      run_at = UINT32_MAX;
    }
  }
  if (i >= n) return;
  // The same insertions over the copy (s->tmp holds x by place).
  int32_t* xs = reinterpret_cast<int32_t*>(s->tmp);
  HeadingKey* keys = s->sort_keys;
  for (uint32_t p = 0; p < n; ++p) {
    xs[p] = recs[l[p]].x;
    keys[p] = HeadingKeyOf(recs[l[p]]);
  }
  for (; i < n; ++i) {
    const uint32_t c = l[i];
    const Active& b = recs[c];
    const HeadingKey ckey = keys[i];
    int32_t cx = xs[i];
    if (kCopies && run_at != UINT32_MAX && cx == xs[run_at] && ckey == keys[run_at]) {
      const uint32_t to = run_at + 1;
      if (to < i) {
        MoveBack(l, to, i);
        MoveBack(xs, to, i);
        MoveBack(keys, to, i);
        s->list_version += i - to;
      }
      run_at = to;
      continue;
    }
    bool tested = false, behind = false;
    bool averaged = false;
    HeadingKey tested_key{};
    uint32_t j = i;
    for (; j > 0; --j) {
      int32_t ax = xs[j - 1];
      if (ax <= cx) {
        if (int64_t(cx) - ax >= 4) break;
        if (!tested || !(keys[j - 1] == tested_key)) {
          behind = !(keys[j - 1] == ckey) && HeadsRightOf(recs[l[j - 1]], b, y);
          tested = true;
          tested_key = keys[j - 1];
        }
        if (!behind) break;
        ax = cx = AverageX(ax, cx);
        averaged = true;
      }
      l[j] = l[j - 1];
      xs[j] = ax;
      keys[j] = keys[j - 1];
      ++s->list_version;
    }
    l[j] = c;
    xs[j] = cx;
    keys[j] = ckey;
    run_at = averaged || !kCopies ? UINT32_MAX : j;
  }
  for (uint32_t p = 0; p < n; ++p) recs[l[p]].x = xs[p];
}

void SortActiveChains(Sweep* s, int32_t y) {
  if (s->cls) SortActiveChainsOf<true>(s, y);
  else SortActiveChainsOf<false>(s, y);
}

// Lays the records out in list order. Chains activated take the slots of
// retired ones wherever they are, and the passes over the list (several an
// event, one a band row) then jump through memory; the order changes
// little between events, so after this they run through it. Without
// memory for the copy nothing changes.
void CompactRecords(Sweep* s) {
  s->activated = 0;
  if (s->count == 0 || !GrowArray(&s->spare, &s->spare_cap, s->count, s->ctx)) return;
  for (uint32_t i = 0; i < s->count; ++i) {
    s->spare[i] = s->recs[s->list[i]];
    s->list[i] = i;
  }
  std::swap(s->recs, s->spare);
  std::swap(s->rec_cap, s->spare_cap);
  s->rec_used = s->count;
  s->free_count = 0;
}

// Activates the waiting chains whose top is not below y; they are sorted by
// x and merged into the active list, then SortActiveChains settles ties.
// 1 when a chain was activated (the event row must then be written again).
[[nodiscard]] int ActivateChains(Sweep* s, int32_t y) {
  ScanConverter* sc = s->sc;
  const uint32_t old = s->count;
  // With no chain active every slot is free: they are taken again from the
  // first, in activation order (mostly x order), not in the reverse order
  // of the retiring.
  const bool fresh = old == 0;
  if (fresh) {
    s->free_count = 0;
    s->rec_used = 0;
    s->activated = 0;
  }
  while (s->next < sc->chain_count && sc->chains[s->order[s->next]].top <= y) {
    const uint32_t c = s->order[s->next++];
    const EdgeChain& ch = sc->chains[c];
    const int32_t bottom = ChainBottom(sc, ch);
    if (bottom < y) continue;  // wholly above: never activated
    // Records are kept for the active chains only (a retired chain's slot
    // is taken again): memory follows the chains active at once.
    uint32_t slot;
    if (s->free_count) {
      slot = s->free_slots[--s->free_count];
    } else {
      if (!GrowArray(&s->recs, &s->rec_cap, uint64_t(s->rec_used) + 1, s->ctx)) {
        s->failed = true;
        break;
      }
      slot = s->rec_used++;
    }
    s->emitted_y = INT32_MIN;
    Active& a = s->recs[slot];
    a.v = sc->verts + ch.first;
    a.n = ch.count();
    a.weight = ch.weight();
    a.bottom = bottom;
    a.seg = 0;
    a.stamp = INT32_MIN;
    a.exit_b = INT64_MIN;
    a.xi_y = INT32_MIN;
    a.cls = s->cls ? s->cls[c] : c;
    a.serial = ++s->serials;
    a.emit_y = INT32_MIN;
    a.cursor = 0;
    a.edge.seg = UINT32_MAX;
    a.slope_seg = UINT32_MAX;
    AdvanceChain(&a, y);
    s->min_bottom = std::min(s->min_bottom, a.bottom);
    s->list[s->count++] = slot;
  }
  s->next_activation =
      s->next < sc->chain_count ? sc->chains[s->order[s->next]].top : INT32_MAX;
  s->activated += s->count - old;
  if (s->count > old) {
    ++s->list_version;
    Active* recs = s->recs;
    auto by_x = [recs](uint32_t a, uint32_t b) { return recs[a].x < recs[b].x; };
    uint32_t* added = s->list + old;
    const uint32_t k = s->count - old;
    if (GrowArray(&s->act_keys, &s->act_key_cap, k, s->ctx)) {
      // The same sort over x copied next to the slots: the comparisons, and
      // with them the order of equal x, are those of the sort by slot, without
      // a record read for each.
      SlotX* keys = s->act_keys;
      for (uint32_t i = 0; i < k; ++i) keys[i] = {recs[added[i]].x, added[i]};
      std::sort(keys, keys + k, [](const SlotX& a, const SlotX& b) { return a.x < b.x; });
      for (uint32_t i = 0; i < k; ++i) added[i] = keys[i].slot;
    } else {
      std::sort(added, added + k, by_x);
    }
    if (old) {
      std::merge(s->list, s->list + old, added, s->list + s->count, s->tmp, by_x);
      std::memcpy(s->list, s->tmp, sizeof(uint32_t) * s->count);
    }
  }
  if (fresh) {
    // Slots taken from the first: the passes over the list run through the
    // records when the list kept the activation order but for neighbours
    // swapped (the ties of x that the sort ordered as it chose).
    bool near = true;
    for (uint32_t i = 0; i < s->count && near; ++i) near = s->list[i] + 8 >= i && s->list[i] <= i + 8;
    if (near) s->activated = 0;
  }
  if (s->activated > s->count / 2 + 64) CompactRecords(s);
  return s->count > old;
}

// Drops the chains whose last vertex is not below y. 1 when any left (the
// event row must then be written again).
[[nodiscard]] int RetireChains(Sweep* s, int32_t y) {
  if (y < s->min_bottom) return 0;
  uint32_t k = 0;
  int32_t least = INT32_MAX;
  for (uint32_t i = 0; i < s->count; ++i) {
    const int32_t bottom = s->recs[s->list[i]].bottom;
    if (bottom > y) {
      s->list[k++] = s->list[i];
      least = std::min(least, bottom);
    } else {
      s->free_slots[s->free_count++] = s->list[i];
    }
  }
  s->min_bottom = least;
  const int any = k != s->count;
  if (any) ++s->list_version;
  s->count = k;
  return any;
}

// The next event below y: the next activation, the first chain end or the
// first crossing of two neighbours, whichever comes first. Neighbours that
// have already crossed at y itself change places here.
//
// The search steps from vertex height to vertex height. The x of a chain
// there (InterpolateX, within a unit of the exact x) is also taken in
// double from the segment's slope; two neighbours whose double x differ by
// more than two units cannot have met, and only the others get their exact
// x. Every exact x is the one the search is defined by. Two neighbours
// whose segments' x ranges do not overlap are apart without either: every
// exact x on a segment lies in its range (InterpolateX truncates toward
// the nearer end), so the double x and the slope are computed only for
// the others.
// The segment's ends are kept in the record with its range and slope: the
// search passes over every active chain, and the records stay in cache
// where the vertices of many chains do not.
inline void SetSearchSlope(Active* a) {
  const uint32_t e = a->eseg;
  if (a->slope_seg == e) return;  // kept from an earlier search
  a->slope_seg = e;
  a->sp = a->v[e];
  a->sq = e + 1 < a->n ? a->v[e + 1] : a->sp;
  if (e + 2 < a->n) __builtin_prefetch(a->v + e + 2);  // the next move reads it
  a->slo = std::min(a->sp.x, a->sq.x);
  a->shi = std::max(a->sp.x, a->sq.x);
  a->slope_ok = 0;
}

inline double SearchSlope(Active* a) {
  if (!a->slope_ok) {
    a->slope = a->sq.y != a->sp.y ? double(int64_t(a->sq.x) - a->sp.x) / double(int64_t(a->sq.y) - a->sp.y)
                                  : 0.0;
    a->slope_ok = 1;
  }
  return a->slope;
}

// Moves the search segment on to the one reaching below b and sets its
// slope; 1 when it moved.
inline bool MoveSearchSegment(Active* a, int64_t b) {
  if (a->eseg + 1 >= a->n || a->sq.y > b) return false;
  ++a->eseg;
  while (a->eseg + 1 < a->n && a->v[a->eseg + 1].y <= b) ++a->eseg;
  SetSearchSlope(a);
  return true;
}

// The exact x of the chain at height t on its search segment.
inline int32_t SearchX(const Active& a, int64_t t) {
  return a.eseg + 1 < a.n ? (a.sq.y == t ? a.sq.x : InterpolateX(a.sp, a.sq, t)) : a.sp.x;
}

inline double SearchXApprox(Active* a, int64_t t) {
  if (a->eseg + 1 >= a->n) return a->sp.x;
  if (a->sq.y == t) return a->sq.x;
  return double(a->sp.x) + SearchSlope(a) * double(t - a->sp.y);
}

// The double x at the top t of the current step, computed when first
// needed. (Past the first step, the one at the base is SearchXApprox at
// the base: the last step's at its top, or the end of a horizontal run.)
inline double StepXApprox(Active* a, int64_t t) {
  if (!a->xtf_ok) {
    a->xtf = SearchXApprox(a, t);
    a->xtf_ok = 1;
  }
  return a->xtf;
}

// The x at the base b of the current step, computed when first needed.
inline int32_t BaseX(Active* a, int64_t b) {
  if (!a->xb_ok) {
    a->xb = a->eseg + 1 < a->n ? InterpolateX(a->sp, a->sq, b) : a->sp.x;
    a->xb_ok = 1;
  }
  return a->xb;
}

// 1 when the two chains search on the same segment (stacked copies of a
// figure): their x at any height of the step is the same.
inline bool SameSearchSegment(const Active& a, const Active& c) {
  return a.sp.x == c.sp.x && a.sp.y == c.sp.y && a.sq.x == c.sq.x && a.sq.y == c.sq.y;
}

inline int32_t StepX(Active* a, int64_t t) {
  if (!a->xt_ok) {
    a->xt = SearchX(*a, t);
    a->xt_ok = 1;
  }
  return a->xt;
}

// Above this difference of double x, two chains are apart (each exact x is
// within a unit of the true x, the double one within 1e-6 of it).
constexpr double kApart = 2.01;

int32_t FindNextEvent(Sweep* s, int32_t y) {
  Active* recs = s->recs;
  // The chains searched, by slot in place order: the whole list in the
  // first step, after it one chain of every run of copies on one segment.
  const uint32_t* l = s->list;
  uint32_t n = s->count;
  const int32_t last = s->min_bottom;
  uint32_t restarts = 0;
restart:
  int64_t b = y;
  int32_t v = INT32_MAX;
  for (uint32_t i = 0; i < n; ++i) {
    Active& a = recs[l[i]];
    a.eseg = a.seg;
    a.xb = a.x;
    a.xb_ok = 1;
    SetSearchSlope(&a);
    (void)MoveSearchSegment(&a, b);
    if (a.eseg + 1 < a.n) v = std::min(v, a.sq.y);
  }
  for (;;) {
    if (b > y) {
      // The step's base is the last step's top.
      // Chains that moved on at b may have changed places there: each pair
      // is compared once both have moved on. A pair of which neither moved
      // is in order: its base x are the x the last step compared at its top
      // and found apart, in order or on one segment (else that step had
      // ended the search); a run of copies searched as its first chain has
      // that chain's x.
      v = INT32_MAX;
      bool inverted = false, last_moved = false;
      for (uint32_t i = 0; i < n; ++i) {
        Active& a = recs[l[i]];
        a.xb = a.xt;
        a.xb_ok = a.xt_ok;
        const bool moved = MoveSearchSegment(&a, b);
        if (moved) {
          // A horizontal run at b: the chain goes on from the run's end.
          a.xb = a.sp.x;
          a.xb_ok = 1;
        }
        if (a.eseg + 1 < a.n) v = std::min(v, a.sq.y);
        if ((moved || last_moved) && i > 0 && !inverted) {
          Active& p = recs[l[i - 1]];
          // Past the first step, chains on one segment have one base x.
          // (A base x lies in the range of its segment: it is the last
          // step's exact x on it, or the end of a horizontal run.)
          inverted = p.shi >= a.slo && SearchXApprox(&a, b) - SearchXApprox(&p, b) <= kApart &&
                     !SameSearchSegment(p, a) && BaseX(&p, b) > BaseX(&a, b);
        }
        last_moved = moved;
      }
      if (inverted) return static_cast<int32_t>(b);
    }
    const int32_t t = std::min({v, last, s->next_activation});
    if (t == INT32_MAX || t <= b) return static_cast<int32_t>(std::max<int64_t>(b, y + 1));
    // The x of every chain at t, taken as the pairs are compared.
    auto at_t = [](Active& a) {
      a.xtf_ok = 0;
      a.xt_ok = 0;
    };
    int64_t best = INT64_MAX;
    // The pair at places i, i + 1: 0 apart at t, 2 swapped, 1 otherwise.
    auto compare = [&](uint32_t i) -> int {
      Active& a = recs[l[i]];
      Active& c = recs[l[i + 1]];
      if (c.slo > a.shi || StepXApprox(&c, t) - StepXApprox(&a, t) > kApart) return 0;  // d1 > 0
      // Chains on one segment meet at t (d1 = 0); past the first step they
      // also have one base x (d0 = 0), in the first step the sort or a swap
      // may have averaged their x.
      const bool same = SameSearchSegment(a, c);
      if (same && b > y) return 1;
      const int64_t d1 = same ? 0 : int64_t(StepX(&c, t)) - StepX(&a, t);
      if (d1 > 0) return 0;
      const int64_t d0 = int64_t(BaseX(&c, b)) - BaseX(&a, b);
      if (d1 < 0) {
        int64_t yc = d0 <= 0 ? b : b + (t - b) * d0 / (d0 - d1);
        // Crossed within a unit of y: they change places now, at most 4
        // times a search (chains meeting in one point would swap back and
        // forth); after that the crossing is an event one unit below y.
        if (yc <= y && restarts < 4) {
          a.x = c.x = AverageX(a.x, c.x);
          std::swap(s->list[i], s->list[i + 1]);
          ++s->list_version;
          return 2;
        }
        best = std::min(best, std::max<int64_t>(yc, y + 1));
      } else if (d0 > 0) {
        best = std::min<int64_t>(best, t);
      }
      return 1;
    };
    // Swaps happen only in the first step (yc >= b > y after it). There the
    // pairs that met or crossed and the swapped places are noted, so that a
    // restart compares again only the pairs a swap touched and those noted:
    // every other pair is as it was, apart at t.
    const bool note = b == y && n > 1 && GrowArray(&s->pair_buf, &s->pair_cap, 3ull * n, s->ctx);
    // Without the note the buffer may be null: no offsets into it then.
    uint32_t* met = note ? s->pair_buf : nullptr;
    uint32_t* swaps = note ? met + n : nullptr;
    uint32_t* next = note ? swaps + n : nullptr;
    uint32_t met_count = 0, swap_count = 0;
    at_t(recs[l[0]]);
    bool swapped = false;
    for (uint32_t i = 0; i + 1 < n; ++i) {
      at_t(recs[l[i + 1]]);
      {  // apart, as compare finds first
        Active& a = recs[l[i]];
        Active& c = recs[l[i + 1]];
        if (c.slo > a.shi || StepXApprox(&c, t) - StepXApprox(&a, t) > kApart) continue;
      }
      const int r = compare(i);
      if (r == 0) continue;
      if (note) met[met_count++] = i;
      if (r == 2) {
        swapped = true;
        if (note) swaps[swap_count++] = i;
        ++i;
        if (i + 1 < n) at_t(recs[l[i + 1]]);  // its pair with the swapped chain is skipped
      }
    }
    if (swapped && !note) {
      ++restarts;
      goto restart;
    }
    while (swapped) {
      // The restart: every base x is set from x again, which changed for
      // the swapped chains only.
      ++restarts;
      for (uint32_t k = 0; k < swap_count; ++k)
        for (uint32_t p = swaps[k]; p <= swaps[k] + 1; ++p) {
          Active& a = recs[l[p]];
          a.xb = a.x;
          a.xb_ok = 1;
        }
      // The pairs to compare, in place order: those noted and those next
      // to a swap.
      uint32_t count = 0, m = 0;
      for (uint32_t k = 0; k < swap_count || m < met_count;) {
        uint32_t p;
        if (k < swap_count && (m >= met_count || swaps[k] - (swaps[k] > 0) <= met[m])) {
          const uint32_t q = swaps[k++];
          for (p = q - (q > 0); p <= q + 1 && p + 1 < n; ++p)
            if (count == 0 || next[count - 1] < p) next[count++] = p;
          continue;
        }
        p = met[m++];
        if (count == 0 || next[count - 1] < p) next[count++] = p;
      }
      met_count = swap_count = 0;
      swapped = false;
      best = INT64_MAX;
      uint32_t skip = UINT32_MAX;  // the place after a swap
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = next[k];
        if (i == skip) continue;
        const int r = compare(i);
        if (r == 0) continue;
        met[met_count++] = i;
        if (r == 2) {
          swapped = true;
          swaps[swap_count++] = i;
          skip = i + 1;
        }
      }
    }
    if (best <= t) return static_cast<int32_t>(best);
    if (t == last || t == s->next_activation) return t;
    if (b == y && s->cls) {
      // Past the first step, copies next to each other on one segment
      // keep one x (their base x was the sort's): a pair of them is never
      // an event nor inverted, and a run of them meets its neighbours as
      // its first chain does, so the run is searched as that chain.
      uint32_t k = 0;
      if (GrowArray(&s->search, &s->search_cap, n, s->ctx)) {
        for (uint32_t i = 0; i < n; ++i) {
          const Active& a = recs[l[i]];
          if (i == 0 || a.cls != recs[l[i - 1]].cls || a.eseg != recs[l[i - 1]].eseg) s->search[k++] = l[i];
        }
        l = s->search;
        n = k;
      }
    }
    b = t;
  }
}

// Sorts the active list by x alone: by insertion while it is nearly sorted,
// else at once. Returns how many places changed.
uint32_t SortByX(Sweep* s) {
  uint32_t* l = s->list;
  const Active* recs = s->recs;
  // About 16 moves a chain (64 for short lists) is what a nearly sorted list
  // takes; past that std::sort is cheaper than going on.
  const uint64_t budget = 16ull * s->count + 64;
  uint64_t steps = 0;
  uint32_t moved = 0;
  for (uint32_t i = 1; i < s->count && steps <= budget; ++i) {
    const uint32_t c = l[i];
    uint32_t j = i;
    for (; j > 0 && recs[l[j - 1]].x > recs[c].x && ++steps <= budget; --j) l[j] = l[j - 1];
    l[j] = c;
    moved += j != i;
  }
  if (steps > budget) {
    std::sort(l, l + s->count, [recs](uint32_t a, uint32_t b) { return recs[a].x < recs[b].x; });
    ++s->list_version;
    return s->count;
  }
  if (moved) ++s->list_version;
  return moved;
}

// A row where the chains cross too often for events: the rest of row r
// from y is taken at once. Every column a chain touches there counts, and a
// column no chain touches lies wholly inside or outside, as it lies at y:
// between the positions at y where the fill rule holds.
int SweepDenseRow(Sweep* s, int32_t y) {
  ScanConverter* sc = s->sc;
  const int32_t row = y >> 8;
  const int32_t bottom = (row + 1) * 256;
  if (RowInClip(*s, row)) {
    if (!SelectRow(s, row)) return 0;
    for (uint32_t i = 0; i < s->count; ++i) {
      Active* a = &s->recs[s->list[i]];
      int32_t lo, hi;
      if (y != row * 256 || !StepChainRow(a, row, &lo, &hi)) ChainExtentBelow(a, y, true, &lo, &hi);
      if (!AddSpan(s, lo, hi)) return 0;
    }
    for (uint32_t k = s->next; k < sc->chain_count; ++k) {
      const EdgeChain& ch = sc->chains[s->order[k]];
      if (ch.top >= bottom) break;
      uint32_t cursor = 0;
      int32_t lo, hi;
      if (ChainRowColumns(sc->verts + ch.first, ch.count(), &cursor, row, &lo, &hi) &&
          !AddSpan(s, lo, hi))
        return 0;
    }
    // The active list is in x order at y.
    int32_t sum = 0;
    int32_t open = 0;
    bool inside = false;
    for (uint32_t i = 0; i < s->count; ++i) {
      const Active& a = s->recs[s->list[i]];
      sum = static_cast<int16_t>(sum + a.weight);
      const bool now = Inside(*s, sum);
      if (now != inside) {
        const int32_t c = a.seg + 1 < a.n && a.v[a.seg].y != y ? ColumnAt(a.v[a.seg], a.v[a.seg + 1], y)
                                                            : a.x >> 8;
        if (now) open = c;
        else if (!AddSpan(s, open, c)) return 0;
      }
      inside = now;
    }
  }
  // Go on at the next row's top: at once when the chains still cross
  // there, else as at an event there. Chains ending at the top stay for the
  // next dense row, which covers them.
  // Whatever changes, the next row is taken at once or its event row is
  // written below: what retiring and activating report is not needed.
  (void)RetireChains(s, bottom - 1);
  AdvanceAll(s, bottom);
  if (s->next_activation <= bottom) (void)ActivateChains(s, bottom);
  if (s->failed) return 0;
  // More than 8 chains changing places over one row: they still cross densely.
  s->dense_next = SortByX(s) > 8;
  if (s->dense_next) return 1;
  SortActiveChains(s, bottom);
  if (!EmitEventRow(s, bottom)) return 0;
  if (RetireChains(s, bottom) && !EmitEventRow(s, bottom)) return 0;
  return 1;
}

int RunSweep(Sweep* s, int32_t start_y) {
  int32_t y = start_y;
  // The first event row is written whatever activates; chains that end at
  // it have been written with it.
  (void)ActivateChains(s, y);
  if (s->failed) return 0;
  SortActiveChains(s, y);
  if (!EmitEventRow(s, y)) return 0;
  (void)RetireChains(s, y);
  int32_t events_row = INT32_MIN;
  uint32_t row_events = 0;
  // Every pass moves y down by at least one unit, so the sweep ends.
  while (y < s->end_y) {
    if (s->count == 0) {
      if (s->next_activation > s->end_y) break;
      y = s->next_activation;
      (void)ActivateChains(s, y);  // as at the start: the row is written anyway
      if (s->failed) return 0;
      SortActiveChains(s, y);
      if (!EmitEventRow(s, y)) return 0;
      (void)RetireChains(s, y);
      continue;
    }
    if (s->dense_next) {
      if (!SweepDenseRow(s, y)) return 0;
      y = ((y >> 8) + 1) * 256;
      continue;
    }
    const int32_t e = FindNextEvent(s, y);
    if ((e >> 8) == (y >> 8)) {
      // Many events in one row (chains crossing densely): past 4, each
      // costing a search over all chains, the row is taken at once.
      if ((y >> 8) != events_row) events_row = y >> 8, row_events = 0;
      if (++row_events > 4) {
        if (!SweepDenseRow(s, y)) return 0;
        y = ((y >> 8) + 1) * 256;
        continue;
      }
    }
    // The order may have changed at y (the search swaps chains that met).
    if (!EventRowWritten(*s, y) && !EmitEventRow(s, y)) return 0;
    if (!EmitBandRows(s, y, e)) return 0;
    y = e;
    AdvanceAll(s, y);
    if (!EmitEventRow(s, y)) return 0;
    int changed = RetireChains(s, y);
    if (s->next_activation <= y) changed |= ActivateChains(s, y);
    if (s->failed) return 0;
    SortActiveChains(s, y);
    if (changed && !EmitEventRow(s, y)) return 0;
  }
  return FlushRow(s);
}

// order = 0..n-1 sorted by top, ties in index order (keys, tmp and
// key_tmp: n scratch entries each). A stable radix sort by bytes of the
// top, skipping the bytes that every top shares: figures come mostly in
// page order, so this is linear where a comparison sort of a million
// chains is not. The tops are read once, in order, and sorted along with
// the indices (a million chains do not fit a cache).
void OrderChainsByTop(const EdgeChain* chains, uint32_t n, uint32_t* order, uint32_t* tmp,
                      uint32_t* keys, uint32_t* key_tmp) {
  // Sorted already, or two sorted runs (figures in page order, then more
  // from the top): merged from the chains, the scratch left untouched. On
  // equal tops the first run goes first, as in the stable sort below.
  uint32_t descents = 0, second = 0;
  for (uint32_t i = 1; i < n && descents < 2; ++i)
    if (chains[i - 1].top > chains[i].top) ++descents, second = i;
  if (descents == 0) {
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    return;
  }
  if (descents == 1) {
    uint32_t a = 0, b = second, at = 0;
    while (a < second && b < n) order[at++] = chains[b].top < chains[a].top ? b++ : a++;
    while (a < second) order[at++] = a++;
    while (b < n) order[at++] = b++;
    return;
  }
  uint32_t all_or = 0, all_and = ~0u;
  for (uint32_t i = 0; i < n; ++i) {
    order[i] = i;
    keys[i] = static_cast<uint32_t>(chains[i].top) ^ 0x80000000u;
    all_or |= keys[i];
    all_and &= keys[i];
  }
  const uint32_t varying = all_or ^ all_and;
  uint32_t *k_from = keys, *k_to = key_tmp, *from = order, *to = tmp;
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    if (((varying >> shift) & 0xFF) == 0) continue;
    uint32_t count[257] = {};
    for (uint32_t i = 0; i < n; ++i) ++count[((k_from[i] >> shift) & 0xFF) + 1];
    for (uint32_t b = 0; b < 256; ++b) count[b + 1] += count[b];
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t at = count[(k_from[i] >> shift) & 0xFF]++;
      k_to[at] = k_from[i];
      to[at] = from[i];
    }
    std::swap(k_from, k_to);
    std::swap(from, to);
  }
  if (from != order) std::memcpy(order, from, sizeof(uint32_t) * n);
}

// Classes of the chains: chains with the same vertices (stacked copies of a
// figure) get the index of the first of them. The passes over the active
// list let a chain next to a copy of it take the copy's results. Copies
// share their top, so each run of one top in `order` is hashed on its own,
// in a table of its size that stays in cache. Null when there are few
// chains, no copies or no memory (then each chain is its own class).
uint32_t* ClassifyChains(const ScanConverter* sc, const uint32_t* order, ConversionContext* ctx) {
  const uint32_t n = sc->chain_count;
  if (n < 16) return nullptr;
  const EdgeChain* chains = sc->chains;
  // Taken with the first run of two chains or more; the table grows with
  // the runs. A class is the first chain in order with its vertices,
  // whatever the hash: only such chains enter the table, and a copy meets
  // its first on the way to an empty slot.
  uint32_t* cls = nullptr;
  uint32_t* table = nullptr;
  uint32_t table_cap = 0;
  bool copies = false;
  for (uint32_t first = 0; first < n;) {
    const int32_t top = chains[order[first]].top;
    uint32_t end = first + 1;
    while (end < n && chains[order[end]].top == top) ++end;
    if (end - first == 1) {
      if (cls) cls[order[first]] = order[first];
      first = end;
      continue;
    }
    uint64_t run_size = 4;
    while (run_size < 2ull * (end - first)) run_size <<= 1;
    if (!cls) {
      cls = HostAllocateArray<uint32_t>(n, ctx);
      if (!cls) return nullptr;
      for (uint32_t k = 0; k < first; ++k) cls[order[k]] = order[k];
    }
    if (!GrowArray(&table, &table_cap, run_size, ctx)) {
      HostFreeBlock(table, ctx);
      HostFreeBlock(cls, ctx);
      return nullptr;
    }
    std::memset(table, 0xFF, sizeof(uint32_t) * run_size);
    const uint64_t mask = run_size - 1;
    for (uint32_t k = first; k < end; ++k) {
      const uint32_t i = order[k];
      const EdgeChain& c = chains[i];
      const uint32_t count = c.count();
      const FixedPoint* v = sc->verts + c.first;
      // Hashed by the count and three vertices (copies agree on all of
      // them; chains that only share them are told apart by the compare).
      uint64_t h = 0x9E3779B97F4A7C15ull ^ count;
      for (const uint32_t m : {0u, count / 2, count - 1})
        h = (h ^ (uint64_t(uint32_t(v[m].x)) | uint64_t(uint32_t(v[m].y)) << 32)) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 32;
      for (uint64_t slot = h & mask;; slot = (slot + 1) & mask) {
        const uint32_t j = table[slot];
        if (j == UINT32_MAX) {
          table[slot] = i;
          cls[i] = i;
          break;
        }
        const EdgeChain& d = chains[j];
        if (d.count() == count && std::memcmp(sc->verts + d.first, v, sizeof(FixedPoint) * count) == 0) {
          cls[i] = cls[j];
          copies = true;
          break;
        }
      }
    }
    first = end;
  }
  HostFreeBlock(table, ctx);
  if (!copies) {
    HostFreeBlock(cls, ctx);
    return nullptr;
  }
  return cls;
}

}  // namespace

int SweepEdges(ScanConverter* sc, uint32_t rule, SpanRegionWriter* w, ConversionContext* ctx) {
  const uint32_t n = sc->chain_count;
  sc->max_spans = 0;
  if (n == 0) return 1;
  // The sweep covers the clip rectangle's pixel rows whole, as the spans
  // are limited to its pixel columns.
  if ((sc->max_x >> 8) < sc->clip_pix[0] || (sc->min_x >> 8) > sc->clip_pix[2] ||
      (sc->max_y >> 8) < sc->clip_pix[1] || (sc->min_y >> 8) > sc->clip_pix[3])
    return 1;
  // It starts at the figures' top whatever the clip: the events, and with
  // them the rows where steep segments count one column, are the same under
  // every clip, so a fill under a clip equals the unclipped fill cut by it.
  // Rows above the clip are neither stepped nor written.
  const int32_t start_y = sc->min_y;
  // The last 24.8 unit of the clip's last row.
  const int32_t end_y = std::min(sc->clip_pix[3] * 256 + 255, sc->max_y);

  Sweep s;
  std::memset(&s, 0, sizeof s);
  s.sc = sc;
  s.rule = rule;
  s.w = w;
  s.ctx = ctx;
  s.end_y = end_y;
  s.row = INT32_MIN;
  s.order = HostAllocateArray<uint32_t>(n, ctx);
  s.free_slots = HostAllocateArray<uint32_t>(n, ctx);
  s.list = HostAllocateArray<uint32_t>(n, ctx);
  s.tmp = HostAllocateArray<uint32_t>(n, ctx);
  s.emitted_y = INT32_MIN;
  s.min_bottom = INT32_MAX;
  int ok = s.order && s.free_slots && s.list && s.tmp;
  if (ok) {
    // list and free_slots are not in use before the sweep starts.
    OrderChainsByTop(sc->chains, n, s.order, s.tmp, s.list, s.free_slots);
    s.cls = ClassifyChains(sc, s.order, ctx);
    ok = RunSweep(&s, start_y);
    sc->max_spans = w->build.max_spans;
  }
  HostFreeBlock(s.order, ctx);
  HostFreeBlock(s.cls, ctx);
  HostFreeBlock(s.recs, ctx);
  HostFreeBlock(s.spare, ctx);
  HostFreeBlock(s.free_slots, ctx);
  HostFreeBlock(s.list, ctx);
  HostFreeBlock(s.tmp, ctx);
  HostFreeBlock(s.sort_keys, ctx);
  HostFreeBlock(s.act_keys, ctx);
  HostFreeBlock(s.pair_buf, ctx);
  HostFreeBlock(s.search, ctx);
  HostFreeBlock(s.row_spans, ctx);
  HostFreeBlock(s.band_spans, ctx);
  if (!ok && w->data) DropSpanRegionWriter(w, ctx);
  return ok;
}
