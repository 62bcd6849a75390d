// Gradients: ramps per second (2 and 16 stops, 300 and 30000 entries),
// radial ring rasters for a page-sized box (8.5 x 11 in at 288 dpi, 2448 x
// 3168 RGB) next to pixman's radial gradient filling an image of the same
// size (each pixman case follows its ours-case in the same run), a page of a
// turned flat radial through the exports, and a page whose ring raster hides
// a plane the placement must rule out (ours only).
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
#include <string>
#include <vector>

#include "allocator_options.h"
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

// A 200 x 200-unit page whose square path is filled with a radial brush of
// `brush` attributes and the stops colour(j) at j / (count - 1).
template <typename Colour>
std::vector<testhost::Event> RadialSquarePage(
    std::vector<std::pair<std::string, std::string>> brush, int count, Colour colour) {
  using testhost::Event;
  std::vector<Event> ev = {
      {Event::kStart, "FixedPage", {{"Width", "200"}, {"Height", "200"}}},
      {Event::kStart, "Path", {{"Data", "M 10,10 L 190,10 190,190 10,190 Z"}}},
      {Event::kStart, "Path.Fill", {}},
      {Event::kStart, "RadialGradientBrush", std::move(brush)},
      {Event::kStart, "RadialGradientBrush.GradientStops", {}}};
  for (int j = 0; j < count; ++j) {
    ev.push_back({Event::kStart, "GradientStop",
                  {{"Color", colour(j)}, {"Offset", std::to_string(double(j) / (count - 1))}}});
    ev.push_back({Event::kEnd, "GradientStop", {}});
  }
  for (const char* name : {"RadialGradientBrush.GradientStops", "RadialGradientBrush",
                           "Path.Fill", "Path", "FixedPage"})
    ev.push_back({Event::kEnd, name, {}});
  return ev;
}

// Converts the page `ev` (of RadialSquarePage) at `dpi` through the exports;
// the ledger's peak in MB.
double ConvertSquarePage(benchmark::State& state, const std::vector<testhost::Event>& ev, uint32_t dpi) {
  const uint32_t side = 52917;  // 200 units in thousandths of a millimetre
  testhost::ResetLedger();
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  XpsSetPageDevice(ctx, 0, 0, side, side, 0, 0, side, side, dpi, dpi, 0, 12, 0, 100, side, side, 0, 0,
                   8);
  if (!testhost::Feed(ctx, ev)) state.SkipWithError("page refused");
  XPS2SPDLClose(ctx);
  return static_cast<double>(testhost::Ledger().peak_bytes) / (1 << 20);
}

// A turned flat ellipse (290 x 1.125 units, Reflect) filling a 180-unit
// square on a 200 x 200-unit page through the exports: its ring raster is
// some 100,000 rows of 450 pixels at 600 dpi, nearly every cell reading a
// row of its own. Arguments: stops (2, or 3,000 distinct colours: a ring
// per ramp entry) and dpi. Ours only: no peer draws this gradient.
void BM_TurnedFlatRadialPage(benchmark::State& state) {
  benchalloc::AllocatorOptions heap(benchalloc::Heap::kDefault);
  const int count = static_cast<int>(state.range(0));
  const uint32_t dpi = static_cast<uint32_t>(state.range(1));
  const auto ev = RadialSquarePage(
      {{"MappingMode", "Absolute"}, {"Center", "100,100"}, {"GradientOrigin", "60,40"},
       {"RadiusX", "290"}, {"RadiusY", "1.125"}, {"SpreadMethod", "Reflect"},
       {"Transform", "0.96,0.28,-0.28,0.96,30,-20"}},
      count, [](int j) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "#FF%06X", (j * 2654435761u) & 0xFFFFFFu);
        return std::string(colour);
      });
  double peak = 0;
  for (auto _ : state) peak = ConvertSquarePage(state, ev, dpi);
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_TurnedFlatRadialPage)
    ->Args({2, 96})
    ->Args({2, 600})
    ->Args({3000, 600})
    ->Unit(benchmark::kMillisecond);

// A circle far larger than the box, turned a little and squeezed, its
// stops black and red in turn but the last one green 1 (a plane that only
// the colour outside the circle holds, shown nowhere): a ring raster of 2,012
// rows of 31,876 pixels that the placement reads whole and whose green plane
// it must still rule out. Argument: stops (2, or 2,048: some 500,000 rings).
// Counters: ring-loop runs and raster rows painted a page. Ours only.
void BM_HiddenPlaneRadialPage(benchmark::State& state) {
  benchalloc::AllocatorOptions heap(benchalloc::Heap::kDefault);
  const int count = static_cast<int>(state.range(0));
  const auto ev = RadialSquarePage(
      {{"MappingMode", "Absolute"}, {"Center", "0,0"}, {"GradientOrigin", "0,0"},
       {"RadiusX", "170000"}, {"RadiusY", "170000"},
       {"Transform", "0.02137038,0.003768205,-0.05983979,0.3393655,100,100"}},
      count, [count](int j) {
        return std::string(j == count - 1 ? "#FF000100" : j % 2 ? "#FFFF0000" : "#FF000000");
      });
  double peak = 0, runs = 0, rows = 0;
  for (auto _ : state) {
    const uint64_t runs0 = RadialRingRuns(), rows0 = RadialRowsPainted();
    peak = ConvertSquarePage(state, ev, 96);
    runs = static_cast<double>(RadialRingRuns() - runs0);
    rows = static_cast<double>(RadialRowsPainted() - rows0);
    peak = static_cast<double>(testhost::Ledger().peak_bytes) / (1 << 20);
  }
  state.counters["peak_MB"] = peak;
  state.counters["ring_runs"] = runs;
  state.counters["rows_painted"] = rows;
}
BENCHMARK(BM_HiddenPlaneRadialPage)->Arg(2)->Arg(2048)->Unit(benchmark::kMillisecond);

// Ours and pixman's alternate case by case.
void RegisterRadial() {
  for (int i = 0; i < 3; ++i) {
    benchmark::RegisterBenchmark("BM_RadialRaster", BM_RadialRaster)->Arg(i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PixmanRadial", BM_PixmanRadial)->Arg(i)->Unit(benchmark::kMillisecond);
  }
}
const int kRegistered = (RegisterRadial(), 0);

}  // namespace
