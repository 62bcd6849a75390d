// SpanRegion reading, building and intersection; RowRect clipping; region
// records. Every read of a region is bounded by its byte size, and every
// write by the output capacity (a too small output is measured, never
// overrun).
#include <algorithm>
#include <cstring>

#include "scan/scan.h"


// ---------------------------------------------------------------------------
// Reader.

int BeginRegionRead(SpanRegionReader* r, const uint8_t* region, uint32_t size) {
  std::memset(r, 0, sizeof *r);
  r->data = region;
  r->size = size;
  if (!region || size < 4) return 0;
  r->ok = 1;
  r->row = static_cast<int16_t>(Load16(region));
  r->end_row = r->row + Load16(region + 2);
  r->at = 4;
  if (size >= 6 && Load16(region + 4) == kBandNotStarted) r->end_row = r->row;
  return 1;
}

int BeginRowSpanListRead(SpanRegionReader* r, const uint8_t* list, uint32_t size) {
  std::memset(r, 0, sizeof *r);
  r->data = list;
  r->size = size;
  if (!list || size < 4) return 0;
  r->ok = 1;
  r->row = static_cast<int16_t>(Load16(list));
  r->band_left = Load16(list + 2);
  r->band_spans = 1;
  r->end_row = r->row + static_cast<int32_t>(r->band_left);
  r->at = 4;
  return 1;
}

// NextRegionRow, inlined into the loops of this file.
static inline int ReadRow(SpanRegionReader* r, int32_t* row, const uint8_t** spans, uint32_t* count) {
  if (!r->ok || r->row >= r->end_row) return 0;
  while (r->band_left == 0) {
    if (r->size - r->at < 4) {
      r->ok = 0;
      return 0;
    }
    uint32_t n = Load16(r->data + r->at);
    uint32_t rows = Load16(r->data + r->at + 2);
    r->at += 4;
    if (n == kBandNotStarted) {  // only legal as the very first band
      r->ok = 0;
      return 0;
    }
    r->band_spans = n;
    r->band_left = rows;
  }
  uint64_t bytes = 4ull * r->band_spans;
  if (r->size - r->at < bytes) {
    r->ok = 0;
    return 0;
  }
  *row = r->row;
  *spans = r->data + r->at;
  *count = r->band_spans;
  r->at += static_cast<uint32_t>(bytes);
  r->band_left--;
  r->row++;
  return 1;
}

int NextRegionRow(SpanRegionReader* r, int32_t* row, const uint8_t** spans, uint32_t* count) {
  return ReadRow(r, row, spans, count);
}

// Asks for the spans i and end of the row `ahead` rows after the one just
// read, when it is in the same band: a search probes them there.
static void PrefetchRowSpans(const SpanRegionReader* r, uint32_t ahead, uint32_t i, uint32_t end) {
  if (r->band_left < ahead) return;
  const uint64_t row_at = r->at + 4ull * r->band_spans * (ahead - 1);
  if (row_at + 4ull * i < r->size) __builtin_prefetch(r->data + row_at + 4ull * i);
  if (row_at + 4ull * end < r->size) __builtin_prefetch(r->data + row_at + 4ull * end);
}

// ---------------------------------------------------------------------------
// Builder.

static void Store16(SpanRegionBuilder* b, uint64_t at, uint32_t v) {
  if (b->out && at + 2 <= b->capacity) {
    uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(b->out + at, &w, 2);
  } else {
    b->overflow = 1;
  }
}

void BeginRegionBuild(SpanRegionBuilder* b, uint8_t* out, uint64_t capacity) {
  std::memset(b, 0, sizeof *b);
  b->out = out;
  b->capacity = out ? capacity : 0;
  b->pos = 4;
  b->band_pos = 4;
}

void PutRegionSpan(SpanRegionBuilder* b, uint32_t i, int32_t x0, int32_t x1) {
  uint64_t at = b->pos + 4ull * i;
  if (b->out && at + 4 <= b->capacity) {
    int16_t s[2] = {static_cast<int16_t>(SaturateToInt16(x0)), static_cast<int16_t>(SaturateToInt16(x1))};
    std::memcpy(b->out + at, s, 4);
  } else {
    b->overflow = 1;
  }
}

void CommitRegionRow(SpanRegionBuilder* b, int32_t row, uint32_t n) {
  if (n == 0) return;
  // A band counts spans in 16 bits and 65535 marks an unstarted band; a
  // normalised row of i16 columns holds at most 32768 spans.
  if (n > 65534) n = 65534;
  if (b->started && row <= b->last_row) return;  // rows only increase
  uint32_t headers;
  uint32_t gap = 0;
  if (!b->started) {
    headers = 1;
    b->first_row = row;
  } else if (row == b->last_row + 1 && n == b->band_spans) {
    headers = 0;
  } else {
    Store16(b, b->band_pos + 2, b->band_rows);  // close the current band
    gap = static_cast<uint32_t>(row - b->last_row - 1);
    headers = gap ? 2 : 1;
  }
  uint64_t bytes = 4ull * n;
  // The spans were staged at pos; band headers go in front of them.
  uint64_t from = b->pos;
  uint64_t to = b->pos + 4ull * headers;
  if (b->out && to + bytes <= b->capacity) {
    if (to != from) std::memmove(b->out + to, b->out + from, bytes);
  } else {
    b->overflow = 1;
  }
  uint64_t at = b->pos;
  if (gap) {
    Store16(b, at, 0);
    Store16(b, at + 2, gap);
    at += 4;
  }
  if (headers) {
    Store16(b, at, n);
    b->band_pos = at;
    b->band_spans = n;
    b->band_rows = 0;
  }
  b->band_rows++;
  b->pos += 4ull * headers + bytes;
  b->last_row = row;
  b->started = 1;
  if (n > b->max_spans) b->max_spans = n;
}

// CommitRegionRow, a row that continues the current band inline.
static inline void CommitRow(SpanRegionBuilder* b, int32_t row, uint32_t n) {
  if (n == 0 || n > 65534 || n != b->band_spans || !b->started || row != b->last_row + 1) {
    CommitRegionRow(b, row, n);
    return;
  }
  if (!b->out || b->pos + 4ull * n > b->capacity) b->overflow = 1;
  b->band_rows++;
  b->pos += 4ull * n;
  b->last_row = row;
}

uint64_t FinishRegionBuild(SpanRegionBuilder* b) {
  if (!b->started) {
    if (b->out && b->capacity >= kEmptyRegionBytes) {
      uint16_t empty[4] = {0, 0, kBandNotStarted, 0};
      std::memcpy(b->out, empty, sizeof empty);
    }
    return 0;
  }
  Store16(b, b->band_pos + 2, b->band_rows);
  Store16(b, 0, static_cast<uint16_t>(static_cast<int16_t>(b->first_row)));
  Store16(b, 2, static_cast<uint32_t>(b->last_row - b->first_row + 1));
  return b->pos;
}

// ---------------------------------------------------------------------------
// Row merging and the growing writer.

uint32_t MergeRowSpans(Span16* spans, uint32_t n) {
  if (n < 2) return n;
  auto before = [](const Span16& a, const Span16& b) {
    return a.x0 != b.x0 ? a.x0 < b.x0 : a.x1 < b.x1;
  };
  // Spans mostly arrive in x order; sort only when they do not.
  if (!std::is_sorted(spans, spans + n, before)) std::sort(spans, spans + n, before);
  uint32_t k = 0;
  for (uint32_t i = 1; i < n; ++i) {
    if (static_cast<int32_t>(spans[k].x1) + 1 >= spans[i].x0) {
      if (spans[i].x1 > spans[k].x1) spans[k].x1 = spans[i].x1;
    } else {
      spans[++k] = spans[i];
    }
  }
  return k + 1;
}

int BeginSpanRegionWriter(SpanRegionWriter* w, ConversionContext* ctx) {
  std::memset(w, 0, sizeof *w);
  w->data = static_cast<uint8_t*>(HostAllocateChecked(64, ctx));
  if (!w->data) return 0;
  w->capacity = 64;
  BeginRegionBuild(&w->build, w->data, w->capacity);
  return 1;
}

int BeginSpanRegionRecordWriter(SpanRegionWriter* w, ConversionContext*) {
  std::memset(w, 0, sizeof *w);
  w->record = 1;
  BeginRegionBuild(&w->build, nullptr, 0);
  return 1;
}

// 1 while rows can be written (the writer was neither dropped nor taken).
static bool WriterLive(const SpanRegionWriter* w) { return w->data || w->record == 1; }

static int EnsureWriterRoom(SpanRegionWriter* w, uint64_t need, ConversionContext* ctx) {
  if (need <= w->capacity) return 1;
  uint64_t want = static_cast<uint64_t>(w->capacity) + w->capacity / 2 + 256;
  if (want < need) want = need + 256;
  if (w->record) want = (want + 3) & ~uint64_t{3};  // the record's payload is all capacity
  if (want > kMaxRegionBytes) want = kMaxRegionBytes;
  if (want < need) return 0;
  void* bigger;
  if (w->record == 1)
    bigger = BeginDisplayListRecord(static_cast<uint32_t>(want), ctx);
  else if (w->record == 2)
    bigger = ExtendDisplayListRecord(w->data, static_cast<uint32_t>(want - w->capacity), ctx);
  else
    bigger = HostReallocateChecked(w->data, want, ctx);
  if (!bigger) return 0;
  if (w->record) w->record = 2;
  w->data = static_cast<uint8_t*>(bigger);
  w->capacity = static_cast<uint32_t>(want);
  w->build.out = w->data;
  w->build.capacity = w->capacity;
  return 1;
}

int WriteRegionRow(SpanRegionWriter* w, int32_t row, Span16* spans, uint32_t n, int32_t clip_x0,
                   int32_t clip_x1, ConversionContext* ctx) {
  if (!WriterLive(w)) return 0;
  if (n == 0) return 1;
  auto before = [](const Span16& a, const Span16& b) {
    return a.x0 != b.x0 ? a.x0 < b.x0 : a.x1 < b.x1;
  };
  if (!std::is_sorted(spans, spans + n, before)) std::sort(spans, spans + n, before);
  // Merged and clamped in one pass, in place.
  uint32_t k = 0;
  int32_t x0 = spans[0].x0, x1 = spans[0].x1;
  for (uint32_t i = 1;; ++i) {
    if (i < n && x1 + 1 >= spans[i].x0) {
      x1 = std::max<int32_t>(x1, spans[i].x1);
      continue;
    }
    const int32_t c0 = std::max(x0, clip_x0), c1 = std::min(x1, clip_x1);
    if (c0 <= c1) spans[k++] = {SaturateToInt16(c0), SaturateToInt16(c1)};
    if (i >= n) break;
    x0 = spans[i].x0;
    x1 = spans[i].x1;
  }
  if (k == 0) return 1;
  if (!EnsureWriterRoom(w, w->build.pos + 8 + 4ull * k, ctx)) {
    DropSpanRegionWriter(w, ctx);
    return 0;
  }
  // The room is there: the spans go in without a check each.
  std::memcpy(w->build.out + w->build.pos, spans, 4ull * k);
  CommitRegionRow(&w->build, row, k);
  return 1;
}

uint8_t* WriteRegionPolygonBlock(SpanRegionWriter* w, int32_t row, uint32_t rows, uint32_t pairs,
                                 uint64_t bytes, ConversionContext* ctx) {
  SpanRegionBuilder* b = &w->build;
  if (!WriterLive(w) || rows == 0 || rows > 65535 || pairs == 0 || pairs >= 16383) return nullptr;
  if (b->started && row <= b->last_row) return nullptr;
  const uint32_t gap = b->started ? static_cast<uint32_t>(row - b->last_row - 1) : 0;
  if (!EnsureWriterRoom(w, b->pos + 8 + bytes + 8, ctx)) {
    DropSpanRegionWriter(w, ctx);
    return nullptr;
  }
  if (!b->started) {
    b->first_row = row;
  } else {
    Store16(b, b->band_pos + 2, b->band_rows);  // close the current band
    if (gap) {
      Store16(b, b->pos, 0);
      Store16(b, b->pos + 2, gap);
      b->pos += 4;
    }
  }
  Store16(b, b->pos, static_cast<uint16_t>(-2 * static_cast<int32_t>(pairs)));
  b->band_pos = b->pos;
  b->band_spans = 0x10000;  // no row of spans continues this block
  b->band_rows = rows;
  b->pos += 4;
  uint8_t* at = w->data + b->pos;
  b->pos += bytes;
  b->last_row = row + static_cast<int32_t>(rows) - 1;
  b->started = 1;
  w->polygon_blocks++;
  return at;
}

int FinishSpanRegionWriter(SpanRegionWriter* w, ConversionContext* ctx) {
  if (!WriterLive(w)) return 0;
  uint64_t size = FinishRegionBuild(&w->build);
  if (size == 0) size = kEmptyRegionBytes;
  w->size = static_cast<uint32_t>(size);
  if (size < w->capacity && !w->record) {
    void* smaller = HostReallocateChecked(w->data, size, ctx);
    if (smaller) {  // a failed shrink keeps the larger block
      w->data = static_cast<uint8_t*>(smaller);
      w->capacity = w->size;
    }
  }
  w->build.out = w->data;
  w->build.capacity = w->capacity;
  return 1;
}

int CloseSpanRegionRecord(SpanRegionWriter* w, ConversionContext* ctx) {
  if (w->record != 2) {  // no row was written
    w->record = 0;
    return 1;
  }
  uint8_t* p = w->data;
  const uint32_t size = w->size;
  uint64_t total = size;
  uint32_t opcode = DL_FILL_POLYGONS;
  if (!w->polygon_blocks) {
    if (RegionIsOneSpanPerRow(p, size)) {
      // {0, 0}, then the region header over the band header: a RowSpanList.
      std::memcpy(p + 4, p, 4);
      std::memset(p, 0, 4);
      opcode = DL_FILL_SPANS;
    } else {
      total += kRegionTailBytes;
      opcode = DL_FILL_SPAN_LIST;
      if (total > kMaxRegionBytes || !EnsureWriterRoom(w, total, ctx)) {
        DropSpanRegionWriter(w, ctx);
        return 0;
      }
      p = w->data;
      std::memset(p + size, 0, kRegionTailBytes);
    }
  }
  if (!TrimDisplayListRecord(static_cast<uint32_t>(w->capacity - total), ctx)) {
    DropSpanRegionWriter(w, ctx);
    return 0;
  }
  w->data = nullptr;  // the record is the store's now
  w->capacity = 0;
  w->record = 0;
  return FinishDisplayListRecord(opcode, ctx);
}

void DropSpanRegionWriter(SpanRegionWriter* w, ConversionContext* ctx) {
  if (w->record == 2)
    (void)DiscardDisplayListRecord(ctx);
  else if (!w->record)
    HostFreeBlock(w->data, ctx);
  w->record = 0;
  w->data = nullptr;
  w->capacity = 0;
  w->size = 0;
}

// ---------------------------------------------------------------------------
// Intersections.

// The end of the leading spans of a row for which `before` holds (the
// spans of a normalised row ascend, so they are a prefix of [lo, n)),
// searched from `hint` outward: a step of one first, then doubling steps,
// then halving within the last step. Rows of one region move little from
// one row to the next, so the previous row's answer is mostly within a
// step or two.
template <class Before>
[[gnu::always_inline]] static inline uint32_t PrefixEnd(uint32_t lo, uint32_t n, uint32_t hint, Before before) {
  uint32_t a, b;  // the end is in [a, b]
  const uint32_t h = std::min(std::max(hint, lo), n);
  if (h < n && before(h)) {
    a = h + 1;
    for (uint32_t step = 1;; step *= 2) {
      if (n - a <= step) {
        b = n;
        break;
      }
      if (!before(a + step - 1)) {
        b = a + step - 1;
        break;
      }
      a += step;
    }
  } else {
    b = h;
    for (uint32_t step = 1;; step *= 2) {
      if (b - lo <= step) {
        a = lo;
        break;
      }
      if (before(b - step)) {
        a = b - step + 1;
        break;
      }
      b -= step;
    }
  }
  while (a < b) {
    const uint32_t mid = a + (b - a) / 2;
    if (before(mid)) a = mid + 1;
    else b = mid;
  }
  return a;
}

// The first span of a normalised row whose x1 is not left of x.
static inline uint32_t FirstSpanReaching(const uint8_t* spans, uint32_t n, int32_t x, uint32_t hint) {
  return PrefixEnd(0, n, hint, [spans, x](uint32_t i) { return RegionSpanAt(spans, i).x1 < x; });
}

// The end of the spans of a normalised row that start at or left of x.
static inline uint32_t SpansStartingBy(const uint8_t* spans, uint32_t n, int32_t x, uint32_t hint) {
  return PrefixEnd(0, n, hint, [spans, x](uint32_t i) { return RegionSpanAt(spans, i).x0 <= x; });
}

// Where the spans of the row being built go when n of them fit the output
// (then no bound needs checking span by span); null when they may not.
static uint8_t* RowRoom(SpanRegionBuilder* b, uint32_t n) {
  // A row's spans may move up by two band headers when committed.
  if (!b->out || b->pos + 4ull * n + 8 > b->capacity) return nullptr;
  return b->out + b->pos;
}

// Each intersection below is also compiled as a probe (kProbe): no output,
// and 1 at the first row that has a pixel. The searches are the same, so the
// probe is 0 exactly where the intersection's size is.
template <bool kProbe>
static uint64_t IntersectRegionsWith(const uint8_t* a, uint32_t a_size, const uint8_t* b,
                                     uint32_t b_size, uint8_t* out, uint64_t capacity) {
  SpanRegionReader ra, rb;
  if (!BeginRegionRead(&ra, a, a_size) || !BeginRegionRead(&rb, b, b_size)) return 0;
  SpanRegionBuilder bld;
  BeginRegionBuild(&bld, out, capacity);
  int32_t ya = 0, yb = 0;
  const uint8_t *sa = nullptr, *sb = nullptr;
  uint32_t na = 0, nb = 0;
  int ha = ReadRow(&ra, &ya, &sa, &na);
  int hb = ReadRow(&rb, &yb, &sb, &nb);
  while (ha && hb) {
    if (ya < yb) {
      ha = ReadRow(&ra, &ya, &sa, &na);
      continue;
    }
    if (yb < ya) {
      hb = ReadRow(&rb, &yb, &sb, &nb);
      continue;
    }
    uint32_t k = 0, j = 0;
    for (uint32_t i = 0; i < na; ++i) {
      Span16 s = RegionSpanAt(sa, i);
      for (uint32_t t = j; t < nb; ++t) {
        Span16 u = RegionSpanAt(sb, t);
        if (u.x1 < s.x0) {
          j = t + 1;
          continue;
        }
        if (u.x0 > s.x1) break;
        if constexpr (kProbe) return 1;
        PutRegionSpan(&bld, k++, std::max(s.x0, u.x0), std::min(s.x1, u.x1));
        j = t;
      }
    }
    CommitRow(&bld, ya, k);
    ha = ReadRow(&ra, &ya, &sa, &na);
    hb = ReadRow(&rb, &yb, &sb, &nb);
  }
  return FinishRegionBuild(&bld);
}

template <bool kProbe>
static uint64_t IntersectRectWith(const uint8_t* a, uint32_t a_size, const RowRect* rect,
                                  uint8_t* out, uint64_t capacity) {
  SpanRegionReader ra;
  if (!BeginRegionRead(&ra, a, a_size) || rect->rows == 0 || rect->x0 > rect->x1) return 0;
  SpanRegionBuilder bld;
  BeginRegionBuild(&bld, out, capacity);
  int32_t y0 = rect->y0, y1 = rect->y0 + static_cast<int32_t>(rect->rows) - 1;
  int32_t y;
  const uint8_t* sa;
  uint32_t na;
  uint32_t hint = 0;
  while (ReadRow(&ra, &y, &sa, &na)) {
    if (y < y0) continue;
    if (y > y1) break;
    uint32_t k = 0;
    for (uint32_t i = hint = FirstSpanReaching(sa, na, rect->x0, hint); i < na; ++i) {
      Span16 s = RegionSpanAt(sa, i);
      if (s.x0 > rect->x1) break;
      if (s.x1 >= rect->x0) {
        if constexpr (kProbe) return 1;
        PutRegionSpan(&bld, k++, std::max(s.x0, rect->x0), std::min(s.x1, rect->x1));
      }
    }
    CommitRow(&bld, y, k);
  }
  return FinishRegionBuild(&bld);
}

template <bool kProbe>
static uint64_t IntersectSpansWith(const uint8_t* a, uint32_t a_size, const uint8_t* list,
                                   uint32_t list_size, uint8_t* out, uint64_t capacity) {
  SpanRegionReader ra, rl;
  if (!BeginRegionRead(&ra, a, a_size) || !BeginRowSpanListRead(&rl, list, list_size)) return 0;
  SpanRegionBuilder bld;
  BeginRegionBuild(&bld, out, capacity);
  int32_t ya = 0, yl = 0;
  const uint8_t *sa = nullptr, *sl = nullptr;
  uint32_t na = 0, nl = 0;
  int ha = ReadRow(&ra, &ya, &sa, &na);
  int hl = ReadRow(&rl, &yl, &sl, &nl);
  uint32_t hint_i = 0, hint_end = 0;
  while (ha && hl) {
    if (ya < yl) {
      ha = ReadRow(&ra, &ya, &sa, &na);
      continue;
    }
    if (yl < ya) {
      hl = ReadRow(&rl, &yl, &sl, &nl);
      continue;
    }
    // The spans met are one run [i, end), searched from the previous row's;
    // only its first and last span can reach past the list's span.
    const Span16 l = RegionSpanAt(sl, 0);
    // (The two searches are independent: their probes overlap.)
    const uint32_t i = hint_i = FirstSpanReaching(sa, na, l.x0, hint_i);
    const uint32_t end = std::max(i, hint_end = SpansStartingBy(sa, na, l.x1, hint_end));
    const uint32_t k = end - i;
    if constexpr (kProbe) {
      if (k) return 1;
    }
    PrefetchRowSpans(&ra, 4, i, end);
    uint8_t* at = RowRoom(&bld, k);
    if (at && k) {
      const Span16 first = RegionSpanAt(sa, i), last = RegionSpanAt(sa, end - 1);
      std::memcpy(at, sa + 4ull * i, 4ull * k);
      const Span16 ends[2] = {{std::max(first.x0, l.x0), std::min(first.x1, l.x1)},
                              {std::max(last.x0, l.x0), std::min(last.x1, l.x1)}};
      std::memcpy(at, &ends[0], 4);
      std::memcpy(at + 4ull * (k - 1), &ends[1], 4);
    } else if (k && !bld.out) {
      bld.overflow = 1;  // measuring
    } else {
      for (uint32_t j = 0; j < k; ++j) {
        const Span16 s = RegionSpanAt(sa, i + j);
        PutRegionSpan(&bld, j, std::max(s.x0, l.x0), std::min(s.x1, l.x1));
      }
    }
    CommitRow(&bld, ya, k);
    ha = ReadRow(&ra, &ya, &sa, &na);
    hl = ReadRow(&rl, &yl, &sl, &nl);
  }
  return FinishRegionBuild(&bld);
}

uint64_t IntersectSpanRegions(const uint8_t* a, uint32_t a_size, const uint8_t* b, uint32_t b_size,
                              uint8_t* out, uint64_t capacity) {
  return IntersectRegionsWith<false>(a, a_size, b, b_size, out, capacity);
}

uint64_t IntersectSpanRegionWithRect(const uint8_t* a, uint32_t a_size, const RowRect* rect,
                                     uint8_t* out, uint64_t capacity) {
  return IntersectRectWith<false>(a, a_size, rect, out, capacity);
}

uint64_t IntersectSpanRegionWithSpans(const uint8_t* a, uint32_t a_size, const uint8_t* list,
                                      uint32_t list_size, uint8_t* out, uint64_t capacity) {
  return IntersectSpansWith<false>(a, a_size, list, list_size, out, capacity);
}

int SpanRegionsMeet(const uint8_t* a, uint32_t a_size, const uint8_t* b, uint32_t b_size) {
  return IntersectRegionsWith<true>(a, a_size, b, b_size, nullptr, 0) != 0;
}

int SpanRegionMeetsRect(const uint8_t* a, uint32_t a_size, const RowRect* rect) {
  return IntersectRectWith<true>(a, a_size, rect, nullptr, 0) != 0;
}

int SpanRegionMeetsSpans(const uint8_t* a, uint32_t a_size, const uint8_t* list, uint32_t list_size) {
  return IntersectSpansWith<true>(a, a_size, list, list_size, nullptr, 0) != 0;
}

int SortRegionSpans(uint8_t* region, uint32_t size) {
  SpanRegionReader r;
  if (!BeginRegionRead(&r, region, size)) return 0;
  int32_t y;
  const uint8_t* spans;
  uint32_t n;
  while (NextRegionRow(&r, &y, &spans, &n)) {
    if (n < 2) continue;
    // Span16 has 2-byte alignment and every row starts at a multiple of 4.
    Span16* row = reinterpret_cast<Span16*>(const_cast<uint8_t*>(spans));
    std::sort(row, row + n, [](const Span16& a, const Span16& b) {
      return a.x0 != b.x0 ? a.x0 < b.x0 : a.x1 < b.x1;
    });
  }
  return r.ok;
}

uint32_t RegionMaxRowSpans(const uint8_t* region, uint32_t size) {
  SpanRegionReader r;
  if (!BeginRegionRead(&r, region, size)) return 0;
  int32_t y;
  const uint8_t* spans;
  uint32_t n, most = 0;
  while (NextRegionRow(&r, &y, &spans, &n)) most = std::max(most, n);
  return most;
}

int ClipRectToBox(RowRect* r, const int32_t box[4]) {
  // 32-bit arithmetic throughout: 16-bit sums would wrap for rows near the
  // ends of the i16 range.
  int32_t bx0 = box[0] >> 8, by0 = box[1] >> 8, bx1 = box[2] >> 8, by1 = box[3] >> 8;
  int32_t x0 = r->x0, x1 = r->x1, y0 = r->y0, rows = r->rows;
  if (rows < 1 || x0 > x1) return 0;
  if (x0 > bx1 || x1 < bx0) return 0;
  x0 = std::max(x0, bx0);
  x1 = std::min(x1, bx1);
  if (y0 > by1) return 0;
  if (y0 < by0) {
    rows -= by0 - y0;
    if (rows < 1) return 0;
    y0 = by0;
  }
  if (y0 + rows - 1 > by1) {
    rows = by1 - y0 + 1;
    if (rows <= 0) return 0;
  }
  r->x0 = static_cast<int16_t>(SaturateToInt16(x0));
  r->x1 = static_cast<int16_t>(SaturateToInt16(x1));
  r->y0 = static_cast<int16_t>(SaturateToInt16(y0));
  r->rows = static_cast<uint16_t>(std::min(rows, 65535));
  return 1;
}

// ---------------------------------------------------------------------------
// Records.

int WriteRegionRecord(const uint8_t* region, uint32_t size, ConversionContext* ctx) {
  if (SpanRegionIsEmpty(region, size)) return 1;
  if (RegionIsOneSpanPerRow(region, size)) {
    // {0, 0}, then the region header over the band header: a RowSpanList.
    auto* p = static_cast<uint8_t*>(BeginDisplayListRecord(size, ctx));
    if (!p) return 0;
    std::memset(p, 0, 4);
    std::memcpy(p + 4, region, 4);
    std::memcpy(p + 8, region + 8, size - 8);
    return FinishDisplayListRecord(DL_FILL_SPANS, ctx);
  }
  uint64_t total = uint64_t(size) + kRegionTailBytes;
  if (total > kMaxRegionBytes) return 0;
  auto* p = static_cast<uint8_t*>(BeginDisplayListRecord(static_cast<uint32_t>(total), ctx));
  if (!p) return 0;
  std::memcpy(p, region, size);
  std::memset(p + size, 0, kRegionTailBytes);
  return FinishDisplayListRecord(DL_FILL_SPAN_LIST, ctx);
}

int WritePolygonsRecord(const uint8_t* payload, uint32_t size, ConversionContext* ctx) {
  auto* p = static_cast<uint8_t*>(BeginDisplayListRecord(size, ctx));
  if (!p) return 0;
  std::memcpy(p, payload, size);
  return FinishDisplayListRecord(DL_FILL_POLYGONS, ctx);
}
