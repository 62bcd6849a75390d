// Gradients: ramps per second (2 and 16 stops, 300 and 30000 entries) and
// radial ring rasters for a page-sized box (8.5 x 11 in at 288 dpi, 2448 x
// 3168 RGB) next to pixman's radial gradient filling an image of the same
// size. Each pixman case follows its ours-case in the same run.
//
// Fairness: both sides get the same geometry and spread method and produce
// one page-sized raster. pixman evaluates the gradient per pixel into 32-bit
// pixels (its users composite through pixman_image_composite32); ours writes
// three planes of bytes, ring by ring. pixman's two-circle gradient has no
// separate Reflect-outside cone rule, so that case compares like work only
// roughly.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "brush/brush.h"
#include "fake_host.h"

namespace {

struct Host {
  testhost::FakeHost host;
  ConversionContext* ctx = nullptr;
  Host() { ctx = host.Open(); }
  ~Host() { XPS2SPDLClose(ctx); }
};

Host& Shared() {
  static Host* h = new Host();
  return *h;
}

std::vector<GradientStop> RgbStops(int count) {
  std::vector<GradientStop> s(count);
  for (int j = 0; j < count; ++j) {
    s[j] = {};
    s[j].ColorKind = COLOR_SRGB;
    s[j].Channels.Bytes[0] = static_cast<uint8_t>(j * 53);
    s[j].Channels.Bytes[1] = static_cast<uint8_t>(255 - j * 17);
    s[j].Channels.Bytes[2] = static_cast<uint8_t>(j * 91);
    s[j].Offset = count == 1 ? 0.0f : static_cast<float>(j) / static_cast<float>(count - 1);
  }
  return s;
}

void BM_Ramp(benchmark::State& state) {
  const int stops = static_cast<int>(state.range(0));
  const uint32_t n = static_cast<uint32_t>(state.range(1));
  std::vector<GradientStop> s = RgbStops(stops);
  std::vector<uint8_t> ramp(n * 3);
  for (auto _ : state) {
    BuildGradientRamp(ramp.data(), static_cast<float>(n), 3, s.data(),
                      static_cast<uint32_t>(s.size()));
    benchmark::DoNotOptimize(ramp.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ramp)->Args({2, 300})->Args({16, 300})->Args({2, 30000})->Args({16, 30000});

// The page box is 816 x 1056 brush units on a 96-dpi device; at 288 dpi the
// raster is 2448 x 3168 pixels.
struct RadialCase {
  float center[2], origin[2], radii[2];
  uint32_t spread;
  pixman_repeat_t repeat;
  const char* name;
};

const RadialCase kCases[] = {
    {{408, 528}, {380, 500}, {400, 400}, SPREAD_PAD, PIXMAN_REPEAT_PAD, "pad_inside"},
    {{408, 528}, {408, 1000}, {200, 200}, SPREAD_REFLECT, PIXMAN_REPEAT_REFLECT,
     "reflect_focus_outside"},
    {{408, 528}, {420, 528}, {400, 40}, SPREAD_PAD, PIXMAN_REPEAT_PAD, "ellipse_10_to_1"},
};

void BM_RadialRaster(benchmark::State& state) {
  const RadialCase& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  std::vector<GradientStop> stops = RgbStops(2);
  RadialGradientInput in = {};
  std::memcpy(in.Center, c.center, sizeof in.Center);
  std::memcpy(in.Origin, c.origin, sizeof in.Origin);
  std::memcpy(in.Radii, c.radii, sizeof in.Radii);
  in.RasterFormat = OUT_RGB;
  in.StopFormat = OUT_RGB;
  in.Spread = c.spread;
  in.Stops = stops.data();
  in.StopCount = 2;
  in.Resolution = 288.0f;
  in.Element = {1, 0, 0, 1, 0, 0};
  in.BrushTransform = in.Element;
  const float box[4] = {0, 0, 816, 1056};
  std::memcpy(in.Box, box, sizeof box);
  uint64_t rings = 0;
  for (auto _ : state) {
    RadialGradientRaster r;
    if (BuildRadialGradientRaster(&in, &r, Shared().ctx) != RADIAL_PAINTED) {
      state.SkipWithError("raster not built");
      break;
    }
    rings = r.Rings;
    benchmark::DoNotOptimize(r.Pixels);
    ReleaseRadialGradientRaster(&r, Shared().ctx);
  }
  state.counters["rings"] = static_cast<double>(rings);
  state.SetItemsProcessed(state.iterations());
}

void BM_PixmanRadial(benchmark::State& state) {
  const RadialCase& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  const int w = 2448, h = 3168;
  const double k = 3.0;
  std::vector<uint32_t> bits(static_cast<size_t>(w) * h);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, bits.data(), w * 4);
  pixman_gradient_stop_t stops[2] = {{pixman_int_to_fixed(0), {0, 0xFFFF, 0, 0xFFFF}},
                                     {pixman_int_to_fixed(1), {0x3500, 0xEE00, 0x5B00, 0xFFFF}}};
  // An ellipse as a circle of radius ry under a scale along x.
  const double rx = c.radii[0] * k, ry = c.radii[1] * k, sx = rx / ry;
  pixman_point_fixed_t inner = {pixman_double_to_fixed(c.origin[0] * k / sx),
                                pixman_double_to_fixed(c.origin[1] * k)};
  pixman_point_fixed_t outer = {pixman_double_to_fixed(c.center[0] * k / sx),
                                pixman_double_to_fixed(c.center[1] * k)};
  pixman_image_t* src = pixman_image_create_radial_gradient(&inner, &outer, 0,
                                                            pixman_double_to_fixed(ry), stops, 2);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1.0 / sx), pixman_int_to_fixed(1));
  pixman_image_set_transform(src, &t);
  pixman_image_set_repeat(src, c.repeat);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::DoNotOptimize(bits.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations());
}

// Ours and pixman's alternate case by case.
void RegisterRadial() {
  for (int i = 0; i < 3; ++i) {
    benchmark::RegisterBenchmark("BM_RadialRaster", BM_RadialRaster)->Arg(i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PixmanRadial", BM_PixmanRadial)->Arg(i)->Unit(benchmark::kMillisecond);
  }
}
const int kRegistered = (RegisterRadial(), 0);

}  // namespace
