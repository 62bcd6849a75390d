// The scan converter against FreeType's monochrome rasterizer on the same
// flattened device-space polygons at 600 dpi: glyph-like outlines, a
// 10,000-vertex star under both rules, a full-page ellipse under a
// comb-shaped clip, 100,000 small rectangles, and 10,000 to 1,000,000 small
// figures for growth. FreeType is used as its users use it: one
// FT_Outline_Get_Bitmap per shape (a glyph's two contours, a rectangle, the
// star) into a cleared 1-bit page bitmap, a clip ANDed as a bitmap mask a
// word at a time. Our side writes the records into a display list that is
// dropped after each fill; with paint=1 it also clears the same page bitmap
// and paints every record's spans into it a 64-bit word at a time (the same
// output work as FreeType's; checked once against a byte-wide painting). Every round times both sides, the order alternating; the
// reported time is ours. heap=0 runs on glibc's default allocator options
// (blocks over 32 MiB, our 96 MiB display-list chunk among them, a fresh
// mapping each fill), heap=1 with freed large blocks kept (as a long-running
// host). The counters faults_ours and faults_freetype are page faults per
// fill: heap=0 shows one a touched page of the fresh chunk. Run these alone
// (--benchmark_filter=BM_Scan): a free heap block of 96 MiB left by an
// earlier benchmark of the binary serves the chunk without a fresh mapping
// (faults_ours 0). For the same reason the job and both sides are built
// before the options are set, their growing arrays mapped as in a fresh
// process: freed into the heap, they left a hole that served a 48 MB block
// of our fill of 10^6 figures without a fresh mapping.
// The counter "vs_freetype" is our time over FreeType's (goal: at most 1.0,
// stretch 0.7); the label says "n/a" where FreeType refuses the job (raster
// overflow). The star, which it refuses, has a time as its goal (goal_ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <sys/resource.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "allocator_options.h"
#include "fake_host.h"
#include "scan/scan.h"

namespace {

constexpr int kWidth = 4960, kHeight = 7016;  // A4 at 600 dpi

using Polygon = std::vector<std::pair<float, float>>;

struct Job {
  std::vector<Polygon> figures;
  size_t figures_per_shape = 1;  // FreeType gets one call per shape
  bool nonzero = true;
  std::vector<Polygon> clip;  // empty: the page rectangle
};

Polygon Ellipse(float cx, float cy, float rx, float ry, int n, bool reverse = false) {
  Polygon p;
  for (int i = 0; i < n; ++i) {
    float a = 6.2831853f * float(reverse ? n - i : i) / float(n);
    p.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return p;
}

Job Glyphs() {
  Job j;
  j.figures_per_shape = 2;
  // 2,000 'o'-like outlines 60 pixels tall (about 7 pt at 600 dpi).
  for (int i = 0; i < 2000; ++i) {
    float x = 40.0f + float(i % 80) * 60.0f, y = 60.0f + float(i / 80) * 90.0f;
    j.figures.push_back(Ellipse(x, y, 22.0f, 30.0f, 48));
    j.figures.push_back(Ellipse(x, y, 12.5f, 21.0f, 40, true));
  }
  return j;
}

Job Star(bool nonzero) {
  Job j;
  j.nonzero = nonzero;
  Polygon p;
  const int n = 10000;
  for (int i = 0; i < n; ++i) {
    float a = 6.2831853f * float(i) * 4999.0f / float(n);  // a self-crossing star
    p.push_back({2480.0f + 2400.0f * std::cos(a), 3508.0f + 2400.0f * std::sin(a)});
  }
  j.figures.push_back(p);
  return j;
}

Job CombEllipse() {
  Job j;
  j.figures.push_back(Ellipse(2480.0f, 3508.0f, 2450.0f, 3480.0f, 4000));
  for (int i = 0; i < 100; ++i) {  // 100 teeth of 25 pixels
    float x = float(i) * 49.6f;
    j.clip.push_back({{x, 0.0f}, {x + 25.0f, 0.0f}, {x + 25.0f, 7000.0f}, {x, 7000.0f}});
  }
  return j;
}

Job Rectangles(int count, bool triangles = false) {
  Job j;
  int per_row = 800;
  for (int i = 0; i < count; ++i) {
    float x = 2.0f + float(i % per_row) * 6.1f, y = 2.0f + float((i / per_row) % 1100) * 6.3f;
    if (triangles)
      j.figures.push_back({{x, y}, {x + 4.3f, y + 0.7f}, {x + 1.2f, y + 4.9f}});
    else
      j.figures.push_back({{x, y}, {x + 4.5f, y}, {x + 4.5f, y + 3.5f}, {x, y + 3.5f}});
  }
  return j;
}

// A 1-bit page bitmap as FreeType's FT_PIXEL_MODE_MONO writes it: rows of
// `pitch` bytes, the leftmost pixel in a byte's top bit, the start aligned to
// 8 bytes. One spare word at the end (left clear) guards the word-wide
// filler's last word.
struct PageBits {
  static constexpr size_t kPitch = (kWidth + 7) / 8;
  static constexpr size_t kBytes = kPitch * kHeight;
  std::vector<uint64_t> words;
  PageBits() { words.assign((kBytes + 7) / 8 + 1, 0); }
  unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(words.data()); }
  void Clear() { std::memset(words.data(), 0, words.size() * sizeof(uint64_t)); }
  // The bytes of a row; null outside the page.
  unsigned char* Row(int32_t row) {
    return row < 0 || row >= kHeight ? nullptr : Bytes() + size_t(row) * kPitch;
  }
};

// Sets the pixels x0..x1 of a row a byte at a time (FreeType's monochrome
// span filler does so): a mask at each end, whole bytes between. The
// reference the word-wide filler is checked against.
void SpanInRowBytes(unsigned char* r, int32_t x0, int32_t x1) {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, kWidth - 1);
  if (x0 > x1) return;
  const int32_t b0 = x0 >> 3, b1 = x1 >> 3;
  const unsigned char m0 = static_cast<unsigned char>(0xFF >> (x0 & 7));
  const unsigned char m1 = static_cast<unsigned char>(0xFF << (7 - (x1 & 7)));
  if (b0 == b1) {
    r[b0] |= m0 & m1;
    return;
  }
  r[b0] |= m0;
  for (int32_t b = b0 + 1; b < b1; ++b) r[b] = 0xFF;
  r[b1] |= m1;
}

// The same a 64-bit word at a time, as a user painting our spans would:
// words aligned to 8 bytes of the page bitmap (whose start is aligned),
// ORed with a mask from a table of the 64 head and 64 tail masks (in memory
// order: the bitmap's pixels are big-endian), written back. Aligned words
// keep the spans of one word at one address, so a span's load is served by
// the previous span's store (a load overlapping a store at another address
// would wait for it). A span of one word or two (all but long ones) ORs
// both, the second with zeros when one, chosen by a mask: a branch on it
// would be mispredicted for spans of random lengths. A word may reach into
// the neighbouring row; it ORs zeros there.
struct WordMasks {
  uint64_t head[64];  // pixels b..63 of a word
  uint64_t tail[64];  // pixels 0..b
};
constexpr WordMasks kWordMasks = [] {
  WordMasks m{};
  for (int b = 0; b < 64; ++b) {
    m.head[b] = __builtin_bswap64(~0ull >> b);
    m.tail[b] = __builtin_bswap64(~0ull << (63 - b));
  }
  return m;
}();

inline void OrWord(unsigned char* p, uint64_t mask) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  w |= mask;
  std::memcpy(p, &w, 8);
}

// Sets the pixels b0..b1 counted from the top bit of the aligned word at
// `base` (b0 <= b1).
inline void BitsFrom(unsigned char* base, uint32_t b0, uint32_t b1) {
  unsigned char* p = base + 8 * (b0 >> 6);
  const uint64_t head = kWordMasks.head[b0 & 63], tail = kWordMasks.tail[b1 & 63];
  const uint32_t words = (b1 >> 6) - (b0 >> 6);
  if (words > 1) [[unlikely]] {
    OrWord(p, head);
    std::memset(p + 8, 0xFF, 8 * (words - 1));
    OrWord(p + 8 * words, tail);
    return;
  }
  const uint64_t two = 0 - uint64_t(words);  // all ones when the span reaches the next word
  OrWord(p, head & (tail | two));
  OrWord(p + 8, tail & two);
}

// Sets the pixels x0..x1 of the row at r (clamped to the page).
inline void SpanInRow(unsigned char* base, uint32_t skew, int32_t x0, int32_t x1) {
  if (uint32_t(x0) > uint32_t(x1) || uint32_t(x1) >= uint32_t(kWidth)) [[unlikely]] {  // past an edge (or empty)
    x0 = std::max(x0, 0);
    x1 = std::min(x1, kWidth - 1);
    if (x0 > x1) return;
  }
  BitsFrom(base, skew + uint32_t(x0), skew + uint32_t(x1));
}

// r's bit in its aligned word, and that word.
inline uint32_t Skew(const unsigned char* r) { return uint32_t(reinterpret_cast<uintptr_t>(r) & 7) * 8; }

// One span alone (a rectangle's or a one-span row's): mostly one word, a
// branch on it well predicted for a record's rows.
inline void SpanInRowWords(unsigned char* r, int32_t x0, int32_t x1) {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, kWidth - 1);
  if (x0 > x1) return;
  const uint32_t skew = Skew(r);
  unsigned char* const base = r - skew / 8;
  const uint32_t b0 = skew + uint32_t(x0), b1 = skew + uint32_t(x1);
  if ((b0 >> 6) == (b1 >> 6)) {
    OrWord(base + 8 * (b0 >> 6), kWordMasks.head[b0 & 63] & kWordMasks.tail[b1 & 63]);
    return;
  }
  BitsFrom(base, b0, b1);
}

using SpanFiller = void (*)(unsigned char*, int32_t, int32_t);
using RowFiller = void (*)(unsigned char*, const uint8_t*, uint32_t);

// Sets the spans (a region row's `count` Span16) of a row one at a time.
template <SpanFiller span>
void RowSpansEach(unsigned char* r, const uint8_t* spans, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const Span16 s = RegionSpanAt(spans, i);
    span(r, s.x0, s.x1);
  }
}

// The same word-wide, the row's word found once.
void RowSpansWords(unsigned char* r, const uint8_t* spans, uint32_t count) {
  const uint32_t skew = Skew(r);
  unsigned char* const base = r - skew / 8;
  for (uint32_t i = 0; i < count; ++i) {
    const Span16 s = RegionSpanAt(spans, i);
    SpanInRow(base, skew, s.x0, s.x1);
  }
}

// Sets the pixels x0..x1 of a row of `bits` with the filler `span`.
template <SpanFiller span>
void SpanAt(PageBits* bits, int32_t row, int32_t x0, int32_t x1) {
  if (unsigned char* r = bits->Row(row)) span(r, x0, x1);
}

// Whether the word-wide fillers set exactly the byte filler's pixels, for
// random spans of every length class and random region rows, at both page
// edges and on the last row.
bool WordFillerMatchesBytes() {
  PageBits a, b;
  uint64_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(seed >> 33) % n;
  };
  for (int i = 0; i < 200000; ++i) {
    const int32_t row = i < 1000 ? kHeight - 1 - int32_t(next(2)) : int32_t(next(kHeight));
    const uint32_t lengths[] = {1, 8, 64, 200, uint32_t(kWidth) + 20};
    int32_t x0 = int32_t(next(kWidth + 16)) - 8;
    if (i % 7 == 0) x0 = kWidth - 1 - int32_t(next(70));
    const int32_t x1 = x0 + int32_t(next(lengths[i % 5]));
    SpanAt<SpanInRowBytes>(&a, row, x0, x1);
    SpanAt<SpanInRowWords>(&b, row, x0, x1);
  }
  for (int i = 0; i < 20000; ++i) {  // region rows: spans in order, some out of order
    std::vector<Span16> spans;
    for (int32_t x = int32_t(next(40)) - 8; x < kWidth + 8 && spans.size() < 200;) {
      const int32_t x1 = x + int32_t(next(i % 3 ? 30 : 300));
      spans.push_back({int16_t(x), int16_t(x1)});
      x = x1 + 1 + int32_t(next(i % 2 ? 4 : 100));
    }
    if (i % 5 == 0) std::reverse(spans.begin(), spans.end());
    const int32_t row = i < 100 ? kHeight - 1 : int32_t(next(kHeight));
    const auto* bytes = reinterpret_cast<const uint8_t*>(spans.data());
    RowSpansEach<SpanInRowBytes>(a.Row(row), bytes, uint32_t(spans.size()));
    RowSpansWords(b.Row(row), bytes, uint32_t(spans.size()));
  }
  return std::memcmp(a.Bytes(), b.Bytes(), PageBits::kBytes) == 0 && b.words.back() == 0;
}

inline uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Paints one shape record (20, 30, 40, 90) of our display list with the span
// filler `span` (region rows with `row`).
template <SpanFiller span, RowFiller row_spans>
void PaintRecord(uint32_t opcode, const uint8_t* p, uint32_t size, PageBits* bits) {
  auto region = [bits](const uint8_t* r, uint32_t n) {
    SpanRegionReader rd;
    if (!BeginRegionRead(&rd, r, n)) return;
    int32_t row;
    const uint8_t* spans;
    uint32_t count;
    while (NextRegionRow(&rd, &row, &spans, &count)) {
      unsigned char* r = bits->Row(row);
      if (r) row_spans(r, spans, count);
    }
  };
  if (opcode == DL_FILL_SPAN_LIST) {
    region(p, size);
  } else if (opcode == DL_FILL_SPANS) {
    if (size >= 4 && U16(p) == 0 && U16(p + 2) == 0) p += 4, size -= 4;
    const int32_t first = static_cast<int16_t>(U16(p));
    const uint32_t rows = U16(p + 2);
    for (uint32_t i = 0; i < rows && 8 + 4 * i <= size; ++i)
      SpanAt<span>(bits, first + int32_t(i), static_cast<int16_t>(U16(p + 4 + 4 * i)),
                 static_cast<int16_t>(U16(p + 6 + 4 * i)));
  } else if (opcode == DL_FILL_RECT) {
    RowRect r;
    std::memcpy(&r, p, sizeof r);
    for (uint32_t i = 0; i < r.rows; ++i) SpanAt<span>(bits, r.y0 + int32_t(i), r.x0, r.x1);
  } else if (opcode == DL_FILL_POLYGONS) {
    const int32_t first = static_cast<int16_t>(U16(p));
    const int32_t rows = U16(p + 2);
    uint32_t at = 4;
    int32_t done = 0;
    std::vector<FixedPoint> chain[2];
    while (done < rows && at + 4 <= size) {
      const int32_t n = static_cast<int16_t>(U16(p + at));
      const int32_t k = U16(p + at + 2);
      at += 4;
      const int32_t y0 = first + done, y1 = y0 + k - 1;
      if (n > 0) {
        for (int32_t i = 0; i < k; ++i)
          for (int32_t j = 0; j < n; ++j, at += 4)
            SpanAt<span>(bits, y0 + i, static_cast<int16_t>(U16(p + at)), static_cast<int16_t>(U16(p + at + 2)));
      } else {
        for (int32_t j = 0; j < -n / 2; ++j) {
          const uint32_t counts[2] = {U16(p + at), U16(p + at + 2)};
          at += 4;
          for (int side = 0; side < 2; ++side) {
            at += kChainWalkStateBytes;
            chain[side].resize(counts[side]);
            std::memcpy(chain[side].data(), p + at, 8ull * counts[side]);
            at += 8 * counts[side];
          }
          uint32_t cursor[2] = {0, 0};
          for (int32_t row = y0; row <= y1; ++row) {
            int32_t lo = INT32_MAX, hi = INT32_MIN;
            for (int side = 0; side < 2; ++side) {
              int32_t c0, c1;
              if (ChainRowColumns(chain[side].data(), counts[side], &cursor[side], row, &c0, &c1))
                lo = std::min(lo, c0), hi = std::max(hi, c1);
            }
            if (lo <= hi) SpanAt<span>(bits, row, lo, hi);
          }
        }
      }
      done += k;
    }
  }
}

// Paints every record of the context's current display list.
template <SpanFiller span, RowFiller row_spans>
void PaintDisplayList(ConversionContext* ctx, PageBits* bits) {
  const DisplayListStore* s = ctx->CurrentStore;
  if (!s) return;
  for (const DisplayListChunk* c = s->FirstChunk; c; c = c->Next) {
    if (!c->Data) continue;
    const uint8_t* at = c->Data;
    const uint8_t* end = c == s->LastChunk ? s->Cursor : c->CursorAtClose;
    while (end && at + 8 <= end) {
      uint32_t head[2];
      std::memcpy(head, at, 8);
      if (head[1] < 8 || at + head[1] > end) break;
      PaintRecord<span, row_spans>(head[0], at + 8, head[1] - 8, bits);
      at += head[1];
    }
  }
}

struct Ours {
  testhost::FakeHost host;
  ConversionContext* ctx = nullptr;
  GeometryObject* clip = nullptr;
  GeometryObject* path = nullptr;
  explicit Ours(const Job& job) {
    ctx = host.Open();
    host.SetA4(ctx, 600);
    clip = CreatePageGeometry(0, 0, (kWidth - 1) * 256, (kHeight - 1) * 256, ctx);
    path = CreatePathGeometry(ctx);
    Append(clip, job.clip);
    if (!job.clip.empty()) (void)ClipToPathNonZero(clip, ctx);  // untimed set-up, as FreeType's mask; never fails here
    clip->Ops->RewindPointStore(clip);
    Append(path, job.figures);
  }
  void Append(GeometryObject* g, const std::vector<Polygon>& figs) {
    for (const Polygon& p : figs) {
      for (size_t i = 0; i < p.size(); ++i) {
        float pt[2] = {p[i].first, p[i].second};
        g->Ops->AppendItem(i ? PATH_LINE : PATH_MOVE, pt, g, ctx);
      }
      float pt[2] = {p[0].first, p[0].second};
      g->Ops->AppendItem(PATH_CLOSE, pt, g, ctx);
    }
  }
  PageBits bits;
  // With `check`, also paints the list a byte at a time into `*check` (to
  // compare with the word-wide painting).
  int Fill(bool nonzero, bool paint, PageBits* check = nullptr) {
    if (paint) bits.Clear();
    int ok = nonzero ? FillPathNonZero(clip, path, ctx) : FillPathEvenOdd(clip, path, ctx);
    if (paint) {
      PaintDisplayList<SpanInRowWords, RowSpansWords>(ctx, &bits);
      benchmark::DoNotOptimize(bits.words.data());
      benchmark::ClobberMemory();
    }
    if (check) PaintDisplayList<SpanInRowBytes, RowSpansEach<SpanInRowBytes>>(ctx, check);
    FreeDisplayListStore(ctx);
    return ok;
  }
  ~Ours() {
    DestroyGeometry(clip, ctx);
    DestroyGeometry(path, ctx);
    XPS2SPDLClose(ctx);
  }
};

struct FreeType {
  FT_Library lib = nullptr;
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;  // each shape's contour ends, from its first point
  std::vector<FT_Outline> shapes;
  std::vector<uint64_t> bits, mask;  // the page bitmap, in words
  FT_Bitmap bitmap{};
  int64_t errors = 0;  // FreeType refusals (raster overflow): its time is then not comparable
  explicit FreeType(const Job& job) {
    FT_Init_FreeType(&lib);
    std::vector<size_t> first_point, first_contour;
    for (size_t f = 0; f < job.figures.size(); ++f) {
      if (f % job.figures_per_shape == 0) {
        first_point.push_back(points.size());
        first_contour.push_back(contours.size());
      }
      for (auto [x, y] : job.figures[f]) {
        points.push_back({FT_Pos(x * 64.0f), FT_Pos((float(kHeight) - y) * 64.0f)});
        tags.push_back(FT_CURVE_TAG_ON);
      }
      contours.push_back(short(points.size() - 1 - first_point.back()));
    }
    first_point.push_back(points.size());
    first_contour.push_back(contours.size());
    for (size_t i = 0; i + 1 < first_point.size(); ++i) {
      FT_Outline o{};
      o.flags = job.nonzero ? 0 : FT_OUTLINE_EVEN_ODD_FILL;
      o.points = points.data() + first_point[i];
      o.tags = tags.data() + first_point[i];
      o.contours = contours.data() + first_contour[i];
      o.n_contours = short(first_contour[i + 1] - first_contour[i]);
      o.n_points = short(first_point[i + 1] - first_point[i]);
      shapes.push_back(o);
    }
    const size_t pitch = PageBits::kPitch;
    bits.assign((PageBits::kBytes + 7) / 8, 0);
    bitmap.rows = kHeight;
    bitmap.width = kWidth;
    bitmap.pitch = int(pitch);
    bitmap.buffer = reinterpret_cast<unsigned char*>(bits.data());
    bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
    bitmap.num_grays = 2;
    if (!job.clip.empty()) {  // the clip as a bitmap mask, ANDed after each fill
      mask.assign(bits.size(), 0);
      auto* m = reinterpret_cast<unsigned char*>(mask.data());
      for (const Polygon& t : job.clip)
        for (int y = int(t[0].second); y < int(t[2].second) && y < kHeight; ++y)
          for (int x = int(t[0].first); x <= int(t[1].first) && x < kWidth; ++x)
            m[size_t(y) * pitch + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  void Fill() {
    std::memset(bits.data(), 0, bits.size() * sizeof(uint64_t));
    for (FT_Outline& o : shapes)
      if (int e = FT_Outline_Get_Bitmap(lib, &o, &bitmap)) {
        if (!errors) std::fprintf(stderr, "FreeType error %d on %d points\n", e, int(o.n_points));
        ++errors;
      }
    if (!mask.empty())
      for (size_t i = 0; i < bits.size(); ++i) bits[i] &= mask[i];
    benchmark::DoNotOptimize(bits.data());
    benchmark::ClobberMemory();
  }
  ~FreeType() { FT_Done_FreeType(lib); }
};

// Minor page faults of the process so far.
int64_t MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// state.range(0): paint (0/1); state.range(1): heap (0 glibc default, 1
// freed blocks kept). `make` builds the job.
template <typename MakeJob>
void Run(benchmark::State& state, MakeJob make) {
  const bool paint = state.range(0) != 0;
  const benchalloc::Heap heap = state.range(1) ? benchalloc::Heap::kKeepFreed : benchalloc::Heap::kDefault;
  // The options are set once the job and both sides are built, and put back
  // once all of them are freed.
  benchalloc::BeforeSetup();
  std::optional<benchalloc::AllocatorOptions> options;
  const Job job = make();
  Ours ours(job);
  FreeType ft(job);
  options.emplace(heap);
  // One untimed round of each side first: both start with their memory
  // touched (a single timed round of the largest jobs would otherwise
  // count our first page faults against FreeType's reused bitmap). With
  // paint, it checks that the word-wide painting equals the byte-wide one.
  static const bool filler_ok = WordFillerMatchesBytes();
  std::unique_ptr<PageBits> check(paint ? new PageBits : nullptr);
  benchmark::DoNotOptimize(ours.Fill(job.nonzero, paint, check.get()));
  if (!filler_ok || (check && std::memcmp(check->Bytes(), ours.bits.Bytes(), PageBits::kBytes) != 0)) {
    state.SkipWithError("the word-wide span filler differs from the byte-wide one");
    return;
  }
  ft.Fill();
  double mine = 0, theirs = 0;
  int64_t my_faults = 0, their_faults = 0;
  bool ours_first = true;
  for (auto _ : state) {
    double round = 0;
    for (int side = 0; side < 2; ++side) {
      const int64_t f0 = MinorFaults();
      auto t0 = std::chrono::steady_clock::now();
      if ((side == 0) == ours_first) {
        benchmark::DoNotOptimize(ours.Fill(job.nonzero, paint));
        round = Seconds(t0);
        mine += round;
        my_faults += MinorFaults() - f0;
      } else if (!ft.errors) {  // once refused, FreeType is not timed again
        ft.Fill();
        theirs += Seconds(t0);
        their_faults += MinorFaults() - f0;
      }
    }
    ours_first = !ours_first;
    state.SetIterationTime(round);
  }
  check.reset();
  state.counters["figures"] = double(job.figures.size());
  // Page faults per fill (fresh mappings of large blocks show here).
  state.counters["faults_ours"] = benchmark::Counter(double(my_faults), benchmark::Counter::kAvgIterations);
  if (!ft.errors)
    state.counters["faults_freetype"] = benchmark::Counter(double(their_faults), benchmark::Counter::kAvgIterations);
  if (paint) {  // how alike the two outputs are (touched pixels against pixel centres)
    auto pixels = [](const std::vector<uint64_t>& w) {
      double n = 0;
      for (uint64_t x : w) n += __builtin_popcountll(x);
      return n;
    };
    state.counters["pixels_ours"] = pixels(ours.bits.words);
    if (!ft.errors) state.counters["pixels_freetype"] = pixels(ft.bits);
  }
  state.counters["ft_calls_per_fill"] = double(ft.shapes.size());
  if (ft.errors) {
    state.SetLabel("vs_freetype n/a: FreeType refuses the job");
  } else {
    state.counters["vs_freetype"] = theirs > 0 ? mine / theirs : 0;
    state.counters["goal_vs_freetype"] = 1.0;
  }
}

void BM_ScanGlyphs(benchmark::State& s) { Run(s, [] { return Glyphs(); }); }
// FreeType refuses the star, so its goal is a time of its own: a fill in
// under 50 ms.
void RunStar(benchmark::State& s, bool nonzero) {
  Run(s, [nonzero] { return Star(nonzero); });
  s.counters["goal_ms"] = 50;
}
void BM_ScanStarNonZero(benchmark::State& s) { RunStar(s, true); }
void BM_ScanStarEvenOdd(benchmark::State& s) { RunStar(s, false); }
void BM_ScanEllipseUnderComb(benchmark::State& s) { Run(s, [] { return CombEllipse(); }); }
void BM_ScanRectangles(benchmark::State& s) { Run(s, [] { return Rectangles(100000); }); }
void BM_ScanFigureGrowth(benchmark::State& s) {
  Run(s, [&s] { return Rectangles(int(s.range(2)), true); });
}

void Variants(benchmark::internal::Benchmark* b) {
  b->ArgNames({"paint", "heap"})->ArgsProduct({{0, 1}, {0, 1}});
  b->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ScanGlyphs)->Apply(Variants);
BENCHMARK(BM_ScanStarNonZero)->Apply(Variants);
BENCHMARK(BM_ScanStarEvenOdd)->Apply(Variants);
BENCHMARK(BM_ScanEllipseUnderComb)->Apply(Variants);
BENCHMARK(BM_ScanRectangles)->Apply(Variants);
BENCHMARK(BM_ScanFigureGrowth)
    ->ArgNames({"paint", "heap", "figures"})
    ->ArgsProduct({{0, 1}, {0, 1}, {10000, 100000, 1000000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
