// The off-screen solid painters against pixman on the same shapes in a
// 1000 x 1000 raster: rectangles, random spans, span lists and glyph-like
// bitmaps, each as OPAQUE (pixman: SRC) and BLEND at alpha 128 (pixman: OVER
// with a solid source), plus memset over the same pixel count as the floor.
// Our side writes 3 colour planes and an alpha plane (4 bytes a pixel, like
// pixman's a8r8g8b8); both start from opaque white and redraw over their own
// result each iteration. pixman is called through its bulk calls: one
// pixman_image_fill_boxes per shape set (spans become one-row boxes), one
// pixman_image_composite32 per glyph through an a1 mask. The counter Mpix/s
// counts the pixels the shapes cover (bitmaps: their whole box). Also: a
// small group costs the same on 512 x 512 and 2048 x 2048 tiles.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "api/context.h"
#include "offscreen/offscreen.h"
#include "offscreen_lists.h"

namespace {

constexpr int kSize = 1000;
constexpr uint32_t kPlanes = 3;

void* Allocate(uint32_t size) { return std::malloc(size); }
void Free(void* block) { std::free(block); }
void* Reallocate(void* block, uint32_t size) { return std::realloc(block, size); }

struct Shapes {
  std::vector<uint8_t> list;            // our records, without the colour
  std::vector<pixman_box32_t> boxes;    // the same pixels as boxes
  struct Glyph {
    int x, y;
    pixman_image_t* mask;
  };
  std::vector<Glyph> glyphs;
  std::vector<std::vector<uint32_t>> mask_bits;
  double pixels = 0;
};

enum Kind { kRects, kSpans, kSpanLists, kBitmaps, kKindCount };

Shapes* Make(Kind kind) {
  static Shapes* made[kKindCount] = {};
  if (made[kind]) return made[kind];
  auto* s = new Shapes;
  std::mt19937 rng(7 + kind);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  offtest::ListBuilder b;
  if (kind == kRects) {
    for (int i = 0; i < 2000; ++i) {
      int w = pick(1, 100), h = pick(1, 100), x = pick(0, kSize - w), y = pick(0, kSize - h);
      b.Rect(int16_t(y), int16_t(h), int16_t(x), int16_t(x + w - 1));
      s->boxes.push_back({x, y, x + w, y + h});
      s->pixels += double(w) * h;
    }
  } else if (kind == kSpans) {
    for (int i = 0; i < 500; ++i) {
      int y0 = pick(0, kSize - 100);
      std::vector<offtest::Span> spans;
      for (int r = 0; r < 100; ++r) {
        int x = pick(0, kSize - 101), w = pick(1, 100);
        spans.push_back({int16_t(x), int16_t(x + w - 1)});
        s->boxes.push_back({x, y0 + r, x + w, y0 + r + 1});
        s->pixels += w;
      }
      b.Spans(int16_t(y0), spans);
    }
  } else if (kind == kSpanLists) {
    for (int i = 0; i < 200; ++i) {
      int y0 = pick(0, kSize - 100);
      std::vector<std::vector<offtest::Span>> rows;
      for (int r = 0; r < 100; ++r) {
        std::vector<offtest::Span> row;
        int x = pick(0, 50);
        for (int k = 0; k < 4; ++k) {
          int w = pick(1, 150);
          row.push_back({int16_t(x), int16_t(x + w - 1)});
          s->boxes.push_back({x, y0 + r, x + w, y0 + r + 1});
          s->pixels += w;
          x += w + pick(1, 80);
        }
        rows.push_back(row);
      }
      b.SpanList(int16_t(y0), {rows});
    }
  } else {
    for (int i = 0; i < 2000; ++i) {
      int x = pick(0, kSize - 32), y = pick(0, kSize - 40);
      std::vector<std::string> bits(40);
      std::vector<uint32_t> mask(40);
      for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < 32; ++c) {
          bool on = pick(0, 1);
          bits[r] += on ? '1' : '0';
          if (on) mask[r] |= 1u << c;  // pixman's a1 on little-endian: bit 0 is the leftmost
        }
      }
      b.Bitmap(int16_t(y), int16_t(x), 32, bits);
      s->mask_bits.push_back(mask);
      s->glyphs.push_back({x, y, nullptr});
      s->pixels += 32.0 * 40;
    }
    for (size_t i = 0; i < s->glyphs.size(); ++i)
      s->glyphs[i].mask = pixman_image_create_bits(PIXMAN_a1, 32, 40, s->mask_bits[i].data(), 4);
  }
  s->list = b.bytes;
  made[kind] = s;
  return s;
}

struct Ours {
  std::vector<uint8_t> samples = std::vector<uint8_t>(size_t(kPlanes + 1) * kSize * kSize, 255);
  ConversionContext ctx{};
  Ours() {
    ctx.HostAllocate = Allocate;
    ctx.HostFree = Free;
    ctx.HostReallocate = Reallocate;
  }
  void Run(const std::vector<uint8_t>& list, int size = kSize) {
    BlockTableEntry table[2] = {{list.data(), list.size()}, {nullptr, 0}};
    RasterTarget t{};
    t.PlaneCount = kPlanes;
    t.BandRows = uint32_t(size);
    t.RowWidth = uint32_t(size);
    t.RowPitch = uint64_t(kPlanes + 1) * size;
    for (uint32_t p = 0; p < kPlanes; ++p) t.Planes[p] = samples.data() + p * size_t(size);
    t.AlphaPlane = samples.data() + kPlanes * size_t(size);
    t.ColorAlpha = 255;
    t.Context = &ctx;
    t.RecordCursor = table[0].Data;
    t.BytesLeft = int64_t(table[0].Length);
    t.BlockCursor = table + 1;
    RunDisplayList(&t);
  }
};

void Report(benchmark::State& state, double pixels) {
  state.counters["Mpix/s"] =
      benchmark::Counter(pixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Ours(benchmark::State& state) {
  const Kind kind = Kind(state.range(0));
  const bool blend = state.range(1);
  Shapes* s = Make(kind);
  offtest::ListBuilder colour;
  if (blend)
    colour.ColorAlpha({30, 60, 90}, 128);
  else
    colour.Color({30, 60, 90});
  std::vector<uint8_t> list = colour.bytes;
  list.insert(list.end(), s->list.begin(), s->list.end());
  Ours ours;
  for (auto _ : state) {
    ours.Run(list);
    benchmark::DoNotOptimize(ours.samples.data());
  }
  Report(state, s->pixels);
}

void BM_Pixman(benchmark::State& state) {
  const Kind kind = Kind(state.range(0));
  const bool blend = state.range(1);
  Shapes* s = Make(kind);
  std::vector<uint32_t> bits(size_t(kSize) * kSize, 0xFFFFFFFFu);
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, bits.data(), kSize * 4);
  // Premultiplied 16-bit channels: colour (30, 60, 90) at alpha 128 or 255.
  const uint16_t a = blend ? 128 * 257 : 0xFFFF;
  auto pre = [&](uint32_t c) { return uint16_t(c * 257u * a / 0xFFFFu); };
  pixman_color_t colour = {pre(30), pre(60), pre(90), a};
  const pixman_op_t op = blend ? PIXMAN_OP_OVER : PIXMAN_OP_SRC;
  pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
  for (auto _ : state) {
    if (kind == kBitmaps) {
      for (const auto& g : s->glyphs)
        pixman_image_composite32(op, solid, g.mask, dest, 0, 0, 0, 0, g.x, g.y, 32, 40);
    } else {
      pixman_image_fill_boxes(op, dest, &colour, int(s->boxes.size()), s->boxes.data());
    }
    benchmark::DoNotOptimize(bits.data());
  }
  pixman_image_unref(solid);
  pixman_image_unref(dest);
  Report(state, s->pixels);
}

// The floor: one byte per pixel, as many pixels as the rectangles cover.
void BM_Memset(benchmark::State& state) {
  Shapes* s = Make(kRects);
  std::vector<uint8_t> bytes(size_t(kSize) * kSize);
  for (auto _ : state) {
    for (const auto& b : s->boxes)
      for (int y = b.y1; y < b.y2; ++y) std::memset(&bytes[size_t(y) * kSize + b.x1], 90, size_t(b.x2 - b.x1));
    benchmark::DoNotOptimize(bytes.data());
  }
  Report(state, s->pixels);
}

// A 10 x 10 rectangle in a group at alpha 128 on a tile of range(0) squared.
void BM_SmallGroup(benchmark::State& state) {
  const int size = int(state.range(0));
  offtest::ListBuilder b;
  b.BeginGroup();
  b.Color({10, 20, 30});
  b.Rect(100, 10, 100, 109);
  b.EndGroup(128);
  Ours ours;
  ours.samples.assign(size_t(kPlanes + 1) * size * size, 255);
  for (auto _ : state) {
    ours.Run(b.bytes, size);
    benchmark::DoNotOptimize(ours.samples.data());
  }
}

}  // namespace

// Interleaved: each shape and class runs ours, then pixman.
BENCHMARK(BM_Memset);
BENCHMARK(BM_Ours)->Args({kRects, 0});
BENCHMARK(BM_Pixman)->Args({kRects, 0});
BENCHMARK(BM_Ours)->Args({kRects, 1});
BENCHMARK(BM_Pixman)->Args({kRects, 1});
BENCHMARK(BM_Ours)->Args({kSpans, 0});
BENCHMARK(BM_Pixman)->Args({kSpans, 0});
BENCHMARK(BM_Ours)->Args({kSpans, 1});
BENCHMARK(BM_Pixman)->Args({kSpans, 1});
BENCHMARK(BM_Ours)->Args({kSpanLists, 0});
BENCHMARK(BM_Pixman)->Args({kSpanLists, 0});
BENCHMARK(BM_Ours)->Args({kSpanLists, 1});
BENCHMARK(BM_Pixman)->Args({kSpanLists, 1});
BENCHMARK(BM_Ours)->Args({kBitmaps, 0});
BENCHMARK(BM_Pixman)->Args({kBitmaps, 0});
BENCHMARK(BM_Ours)->Args({kBitmaps, 1});
BENCHMARK(BM_Pixman)->Args({kBitmaps, 1});
BENCHMARK(BM_SmallGroup)->Arg(512)->Arg(2048);
