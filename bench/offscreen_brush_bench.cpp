// The off-screen image and tile painters against pixman's nearest-filter
// composites of the same source on a 1000 x 1000 raster, interleaved: image
// kind 0 at scale 1 and 4, kind 4 (rows cut to a 30-degree rotated
// rectangle; pixman: the source rotated by 30 degrees), a tile of kind 0
// with fractional periods (pixman: PIXMAN_REPEAT_NORMAL with the scale of
// the period), a sheared tile of kind 2 (pixman: repeat with a 30-degree
// rotation), a masked tile (pixman: OVER with a source of alpha 0 or 255).
// OPAQUE runs against pixman's SRC, BLEND at alpha 128 against OVER with a
// constant-alpha mask. Our side writes 3 colour planes and an alpha plane;
// pixman an a8r8g8b8 destination. Mpix/s counts the destination pixels of
// the shape. Paints 13 and 14 (range 2): the same brushes with a random
// alpha plane, against OVER from an a8r8g8b8 source carrying the same alpha
// (BLEND: with the constant-alpha mask as well); compare 13 BLEND with 11
// BLEND on the same brush for the cost of the alpha plane. Also ours alone: 100-pixel spans starting at x = 900 against
// rectangles at x = 0 over the same rows with the same fractional tile; and
// rows that look positions up far into a brush of 32767 columns.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdlib>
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

enum Family { kImage1, kImage4, kRows30, kTileFraction, kSkewed30, kMasked, kFamilyCount };

// Source samples: sc x sr, 3 planes.
struct Source {
  int sc, sr;
  std::vector<uint8_t> planes;  // ours: plane after plane
  std::vector<uint32_t> argb;   // pixman: a8r8g8b8, alpha 255 (masked: 0 where masked)
  std::vector<uint8_t> mask;
  std::vector<uint8_t> alpha;     // a random alpha plane (paints 13 and 14)
  std::vector<uint32_t> argb_alpha;  // pixman: the same with that alpha
};

Source MakeSource(int sc, int sr, bool masked) {
  Source s{sc, sr, {}, {}, {}, {}, {}};
  std::mt19937 rng(uint32_t(sc * 31 + sr));
  s.planes.resize(size_t(3) * sc * sr);
  s.argb.resize(size_t(sc) * sr);
  for (auto& v : s.planes) v = uint8_t(rng());
  for (int i = 0; i < sc * sr; ++i) {
    const bool on = !masked || rng() % 4 != 0;
    if (masked) s.mask.push_back(on ? 1 : 0);
    s.argb[size_t(i)] = (on ? 0xFF000000u : 0) | uint32_t(s.planes[size_t(i)]) << 16 |
                        uint32_t(s.planes[size_t(sc * sr + i)]) << 8 | s.planes[size_t(2 * sc * sr + i)];
    s.alpha.push_back(uint8_t(rng()));
    s.argb_alpha.push_back((s.argb[size_t(i)] & 0xFFFFFFu) | uint32_t(s.alpha.back()) << 24);
  }
  return s;
}

struct Case {
  Source src;
  offtest::BrushSpec brush;
  uint32_t opcode;
  pixman_transform_t transform;
  pixman_repeat_t repeat;
  int x = 0, y = 0, w = kSize, h = kSize;  // destination rectangle
};

pixman_transform_t Scale(double sx, double sy, double degrees = 0) {
  // Destination to source: rotate by -degrees, then scale by 1 / s.
  const double r = degrees * M_PI / 180, c = std::cos(r), s = std::sin(r);
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(c / sx);
  t.matrix[0][1] = pixman_double_to_fixed(s / sx);
  t.matrix[1][0] = pixman_double_to_fixed(-s / sy);
  t.matrix[1][1] = pixman_double_to_fixed(c / sy);
  return t;
}

offtest::BrushSpec Brush(const Source& s, uint16_t kind, uint16_t repeat_x, uint16_t repeat_y) {
  offtest::BrushSpec b;
  b.kind = kind;
  b.plane_index = {0, 1, 2};
  b.columns = uint16_t(s.sc);
  b.source_rows = uint16_t(s.sr);
  b.column_repeats.assign(size_t(s.sc), repeat_x);
  b.row_repeats.assign(size_t(s.sr), repeat_y);
  b.width = uint16_t(s.sc * repeat_x);
  b.rows = int16_t(s.sr * repeat_y);
  b.mask = s.mask;
  b.samples = s.planes;
  return b;
}

Case* Make(Family f) {
  static Case* made[kFamilyCount] = {};
  if (made[f]) return made[f];
  auto* c = new Case;
  switch (f) {
    case kImage1:
      c->src = MakeSource(kSize, kSize, false);
      c->brush = Brush(c->src, 0, 1, 1);
      c->opcode = 11;
      c->transform = Scale(1, 1);
      c->repeat = PIXMAN_REPEAT_NONE;
      break;
    case kImage4:
      c->src = MakeSource(kSize / 4, kSize / 4, false);
      c->brush = Brush(c->src, 0, 4, 4);
      c->opcode = 11;
      c->transform = Scale(4, 4);
      c->repeat = PIXMAN_REPEAT_NONE;
      break;
    case kRows30: {
      // A 500 x 500 source at scale 2; in each row the columns inside the
      // source square turned by 30 degrees about its centre.
      c->src = MakeSource(500, 500, false);
      c->brush = Brush(c->src, 4, 2, 2);
      const double r = M_PI / 6, co = std::cos(r), si = std::sin(r);
      for (int i = 0; i < 500; ++i) {
        int first = -1, count = 0;
        for (int j = 0; j < 500; ++j) {
          const double u = (j - 250) * co + (i - 250) * si, v = -(j - 250) * si + (i - 250) * co;
          const bool in = std::fabs(u) < 250 && std::fabs(v) < 250;
          if (in && first < 0) first = j;
          if (in) ++count;
        }
        c->brush.first_column.push_back(uint16_t(first < 0 ? 0 : first));
        c->brush.column_count.push_back(uint16_t(count));
      }
      c->opcode = 11;
      c->transform = Scale(2, 2, 30);
      c->repeat = PIXMAN_REPEAT_NONE;
      break;
    }
    case kTileFraction:
      c->src = MakeSource(37, 23, false);
      c->brush = Brush(c->src, 0, 2, 2);
      c->brush.fraction_x = 30000;
      c->brush.fraction_y = 12000;
      c->opcode = 12;
      c->transform = Scale((74 + 30000 / 65536.0) / 37, (46 + 12000 / 65536.0) / 23);
      c->repeat = PIXMAN_REPEAT_NORMAL;
      break;
    case kSkewed30: {
      c->src = MakeSource(37, 23, false);
      c->brush = Brush(c->src, 2, 2, 2);
      // Lattice of a 74 x 46 tile turned by 30 degrees.
      const double t = std::tan(M_PI / 6);
      c->brush.skew_x = int32_t(-t * 65536);
      c->brush.skew_y = int32_t(t * 65536 * 46 / 74 * 46 / 46);
      c->brush.skew_y_source = int32_t(double(c->brush.skew_y) * 23 / 46);
      c->opcode = 12;
      c->transform = Scale(2, 2, 30);
      c->repeat = PIXMAN_REPEAT_NORMAL;
      break;
    }
    default:
      c->src = MakeSource(37, 23, true);
      c->brush = Brush(c->src, 1, 2, 2);
      c->opcode = 12;
      c->transform = Scale(2, 2);
      c->repeat = PIXMAN_REPEAT_NORMAL;
      break;
  }
  made[f] = c;
  return c;
}

// Runs one display list on a band of `rows` x `width` pixels (kPlanes
// planes and an alpha plane, row-interleaved in `samples`).
void RunListOnBand(const std::vector<uint8_t>& list, std::vector<uint8_t>& samples, uint32_t rows,
                   uint32_t width, ConversionContext* ctx) {
  BlockTableEntry table[2] = {{list.data(), list.size()}, {nullptr, 0}};
  RasterTarget t{};
  t.PlaneCount = kPlanes;
  t.BandRows = rows;
  t.RowWidth = width;
  t.RowPitch = uint64_t(kPlanes + 1) * width;
  for (uint32_t p = 0; p < kPlanes; ++p) t.Planes[p] = samples.data() + p * size_t(width);
  t.AlphaPlane = samples.data() + kPlanes * size_t(width);
  t.ColorAlpha = 255;
  t.Context = ctx;
  t.RecordCursor = table[0].Data;
  t.BytesLeft = int64_t(table[0].Length);
  t.BlockCursor = table + 1;
  RunDisplayList(&t);
}

struct Ours {
  std::vector<uint8_t> samples = std::vector<uint8_t>(size_t(kPlanes + 1) * kSize * kSize, 255);
  ConversionContext ctx{};
  Ours() {
    ctx.HostAllocate = Allocate;
    ctx.HostFree = Free;
    ctx.HostReallocate = Reallocate;
  }
  void Run(const std::vector<uint8_t>& list) { RunListOnBand(list, samples, kSize, kSize, &ctx); }
};

void Report(benchmark::State& state, double pixels) {
  state.counters["Mpix/s"] =
      benchmark::Counter(pixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_OursBrush(benchmark::State& state) {
  Case* c = Make(Family(state.range(0)));
  const bool blend = state.range(1), alpha = state.range(2);
  offtest::ListBuilder b;
  if (blend)
    b.ColorAlpha({0, 0, 0}, 128);
  else
    b.Color({0, 0, 0});
  offtest::BrushSpec brush = c->brush;
  if (alpha) {
    brush.plane_index = {0, 1, 2, 3};
    brush.samples.insert(brush.samples.end(), c->src.alpha.begin(), c->src.alpha.end());
  }
  b.Brush(c->opcode + (alpha ? 2 : 0), brush);
  b.Rect(int16_t(c->y), int16_t(c->h), int16_t(c->x), int16_t(c->x + c->w - 1));
  Ours ours;
  for (auto _ : state) {
    ours.Run(b.bytes);
    benchmark::DoNotOptimize(ours.samples.data());
  }
  Report(state, double(c->w) * c->h);
}

void BM_PixmanBrush(benchmark::State& state) {
  Case* c = Make(Family(state.range(0)));
  const bool blend = state.range(1), alpha = state.range(2);
  std::vector<uint32_t> bits(size_t(kSize) * kSize, 0xFFFFFFFFu);
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, bits.data(), kSize * 4);
  const bool masked = !c->src.mask.empty() || alpha;
  pixman_image_t* src = pixman_image_create_bits(
      masked ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, c->src.sc, c->src.sr,
      alpha ? c->src.argb_alpha.data() : c->src.argb.data(), c->src.sc * 4);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_transform(src, &c->transform);
  pixman_image_set_repeat(src, c->repeat);
  pixman_color_t half = {0, 0, 0, 128 * 257};
  pixman_image_t* mask = blend ? pixman_image_create_solid_fill(&half) : nullptr;
  const pixman_op_t op = blend || masked ? PIXMAN_OP_OVER : PIXMAN_OP_SRC;
  for (auto _ : state) {
    pixman_image_composite32(op, src, mask, dest, 0, 0, 0, 0, c->x, c->y, c->w, c->h);
    benchmark::DoNotOptimize(bits.data());
  }
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dest);
  Report(state, double(c->w) * c->h);
}

// 100-pixel rows of the fractional tile: spans from x = 900 (range 1) or
// rectangles from x = 0 (range 0), over all rows.
void BM_OursFarSpans(benchmark::State& state) {
  Case* c = Make(kTileFraction);
  const bool far = state.range(0);
  offtest::ListBuilder b;
  b.Color({0, 0, 0});
  b.Brush(12, c->brush);
  for (int y = 0; y < kSize; y += 100) {
    if (far) {
      b.Spans(int16_t(y), std::vector<offtest::Span>(100, {900, 999}));
    } else {
      b.Rect(int16_t(y), 100, 0, 99);
    }
  }
  Ours ours;
  for (auto _ : state) {
    ours.Run(b.bytes);
    benchmark::DoNotOptimize(ours.samples.data());
  }
  Report(state, 100.0 * kSize);
}

// Shapes whose rows look a position up far into a brush of 32767 one-pixel
// source columns, 1000 rows of an 8-column target (ours alone: the cost of
// the search, per row): range 0, a sheared tile whose anchor lies 32000
// columns into the tile, at a change of source row every row; 1, a straight
// tile passed over from a rectangle's left edge at column -32000; 2, image
// rows whose span starts left of the row before's.
void BM_OursFarPositions(benchmark::State& state) {
  constexpr int kRows = 1000, kWidth = 8;
  const int which = int(state.range(0));
  offtest::BrushSpec s;
  s.kind = which == 0 ? 2 : 0;
  s.columns = 32767;
  s.column_repeats.assign(32767, 1);
  s.width = 32767;
  s.source_rows = which == 2 ? 1 : 2;
  s.row_repeats.assign(s.source_rows, which == 2 ? kRows : 1);
  s.rows = int16_t(which == 2 ? kRows : 2);
  s.x = int16_t(which == 1 ? 0 : -32000);
  s.samples.assign(size_t(32767) * s.source_rows, 7);
  offtest::ListBuilder b;
  b.Color({0, 0, 0});
  b.Brush(which == 2 ? 11 : 12, s);
  if (which == 2) {
    std::vector<offtest::Span> spans;
    for (int k = 0; k < kRows; ++k) spans.push_back(k % 2 ? offtest::Span{0, 5} : offtest::Span{1, 7});
    b.Spans(0, spans);
  } else {
    b.Rect(0, kRows, int16_t(which == 1 ? -32000 : 0), kWidth - 1);
  }
  std::vector<uint8_t> samples(size_t(kPlanes + 1) * kWidth * kRows, 255);
  ConversionContext ctx{};
  ctx.HostAllocate = Allocate;
  ctx.HostFree = Free;
  ctx.HostReallocate = Reallocate;
  for (auto _ : state) {
    RunListOnBand(b.bytes, samples, kRows, kWidth, &ctx);
    benchmark::DoNotOptimize(samples.data());
  }
  state.counters["rows/s"] = benchmark::Counter(double(state.iterations()) * kRows, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_OursBrush)->Args({kImage1, 0, 0});
BENCHMARK(BM_PixmanBrush)->Args({kImage1, 0, 0});
BENCHMARK(BM_OursBrush)->Args({kImage1, 1, 0});
BENCHMARK(BM_PixmanBrush)->Args({kImage1, 1, 0});
BENCHMARK(BM_OursBrush)->Args({kImage4, 0, 0});
BENCHMARK(BM_PixmanBrush)->Args({kImage4, 0, 0});
BENCHMARK(BM_OursBrush)->Args({kImage4, 1, 0});
BENCHMARK(BM_PixmanBrush)->Args({kImage4, 1, 0});
BENCHMARK(BM_OursBrush)->Args({kRows30, 0, 0});
BENCHMARK(BM_PixmanBrush)->Args({kRows30, 0, 0});
BENCHMARK(BM_OursBrush)->Args({kTileFraction, 0, 0});
BENCHMARK(BM_PixmanBrush)->Args({kTileFraction, 0, 0});
BENCHMARK(BM_OursBrush)->Args({kTileFraction, 1, 0});
BENCHMARK(BM_PixmanBrush)->Args({kTileFraction, 1, 0});
BENCHMARK(BM_OursBrush)->Args({kSkewed30, 0, 0});
BENCHMARK(BM_PixmanBrush)->Args({kSkewed30, 0, 0});
BENCHMARK(BM_OursBrush)->Args({kMasked, 0, 0});
BENCHMARK(BM_PixmanBrush)->Args({kMasked, 0, 0});
BENCHMARK(BM_OursBrush)->Args({kMasked, 1, 0});
BENCHMARK(BM_PixmanBrush)->Args({kMasked, 1, 0});
// Paints 13 and 14 with a random alpha plane; 11 BLEND beside 13 BLEND.
BENCHMARK(BM_OursBrush)->Args({kImage1, 0, 1});
BENCHMARK(BM_PixmanBrush)->Args({kImage1, 0, 1});
BENCHMARK(BM_OursBrush)->Args({kImage1, 1, 1});
BENCHMARK(BM_PixmanBrush)->Args({kImage1, 1, 1});
BENCHMARK(BM_OursBrush)->Args({kImage4, 0, 1});
BENCHMARK(BM_PixmanBrush)->Args({kImage4, 0, 1});
BENCHMARK(BM_OursBrush)->Args({kImage4, 1, 1});
BENCHMARK(BM_PixmanBrush)->Args({kImage4, 1, 1});
BENCHMARK(BM_OursBrush)->Args({kRows30, 0, 1});
BENCHMARK(BM_PixmanBrush)->Args({kRows30, 0, 1});
BENCHMARK(BM_OursBrush)->Args({kRows30, 1, 1});
BENCHMARK(BM_PixmanBrush)->Args({kRows30, 1, 1});
BENCHMARK(BM_OursBrush)->Args({kTileFraction, 0, 1});
BENCHMARK(BM_PixmanBrush)->Args({kTileFraction, 0, 1});
BENCHMARK(BM_OursBrush)->Args({kTileFraction, 1, 1});
BENCHMARK(BM_PixmanBrush)->Args({kTileFraction, 1, 1});
BENCHMARK(BM_OursBrush)->Args({kSkewed30, 0, 1});
BENCHMARK(BM_PixmanBrush)->Args({kSkewed30, 0, 1});
BENCHMARK(BM_OursBrush)->Args({kSkewed30, 1, 1});
BENCHMARK(BM_PixmanBrush)->Args({kSkewed30, 1, 1});
BENCHMARK(BM_OursFarSpans)->Arg(0)->Arg(1);
BENCHMARK(BM_OursFarPositions)->DenseRange(0, 2);
