// Stroking a 200,000-segment polyline at 600 dpi, rotated 30 degrees, 1 and
// 20 pixels wide with miter and round joins: segments per second and record
// bytes per segment, next to filling the same polyline (as one figure) with
// our own scan converter, as a ratio of times in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "allocator_options.h"
#include "displaylist/displaylist.h"
#include "fake_host.h"
#include "geometry/geometry.h"
#include "scan/scan.h"
#include "stroke/stroke.h"

namespace {

constexpr int kSegments = 200000;
constexpr float kDeviceScale = 600.0f / 96.0f;

// A deterministic wandering polyline over an A4 page at 600 dpi (4960 x 7016
// dots), built in user units and mapped through a 30-degree rotation and the
// device scale about the page centre.
GeometryObject* BuildPolyline(ConversionContext* ctx) {
  GeometryObject* g = CreatePathGeometry(ctx);
  if (!g) return nullptr;
  const float c = std::cos(30.0f * 3.14159265f / 180), s = std::sin(30.0f * 3.14159265f / 180);
  g->Transform = {kDeviceScale * c, kDeviceScale * s, -kDeviceScale * s, kDeviceScale * c,
                  2480.0f, 3508.0f};
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);
  };
  float x = 0, y = 0, heading = 0;
  (void)AppendMoveTo(x, y, g, ctx);  // measured work; the input never fails
  for (int i = 0; i < kSegments; ++i) {
    heading += (next() - 0.5f) * 2.5f;
    float len = 2.0f + next() * 6.0f;
    x += len * std::cos(heading);
    y += len * std::sin(heading);
    // Stay within about 300 user units (1875 dots) of the centre.
    if (x * x + y * y > 300.0f * 300.0f) heading = std::atan2(-y, -x) + (next() - 0.5f);
    if (!AppendLineTo(x, y, g, ctx)) return g;
  }
  return g;
}

uint64_t StoreBytes(ConversionContext* ctx) {
  DisplayListStore* store = ctx->CurrentStore;
  if (!store) return 0;
  uint64_t bytes = 0;
  for (DisplayListChunk* c = store->FirstChunk; c; c = c->Next)
    bytes += c == store->LastChunk ? c->Capacity - store->BytesFree : c->Capacity - c->BytesFree;
  return bytes;
}

void BM_StrokePolyline(benchmark::State& state) {
  benchalloc::AllocatorOptions options(benchalloc::Heap::kKeepFreed);
  testhost::ResetLedger();
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  host.SetA4(ctx, 600);
  GeometryObject* clip = CreatePageGeometry(0, 0, 4959 << 8, 7015 << 8, ctx);
  GeometryObject* path = BuildPolyline(ctx);
  const float width = float(state.range(0));
  StrokePen pen{};
  pen.Thickness = width / kDeviceScale;
  pen.MiterLimit = 10;
  pen.LineJoin = state.range(1) ? LINE_ROUND : LINE_MITER;
  pen.Transform = path->Transform;
  uint64_t bytes = 0;
  double stroke_seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!StrokePathWithPen(&pen, clip, path, ctx)) state.SkipWithError("stroke failed");
    stroke_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    bytes = StoreBytes(ctx);
    FreeDisplayListStore(ctx);
    state.ResumeTiming();
  }
  // The same polyline filled as one figure by the scan converter.
  double fill_seconds = 0;
  const int fills = 3;
  for (int i = 0; i < fills; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (!FillPathNonZero(clip, path, ctx)) state.SkipWithError("fill failed");
    fill_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    FreeDisplayListStore(ctx);
  }
  double stroke_mean = stroke_seconds / double(state.iterations());
  double fill_mean = fill_seconds / fills;
  state.counters["segments_per_s"] =
      benchmark::Counter(kSegments, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes_per_segment"] = double(bytes) / kSegments;
  state.counters["stroke_over_fill"] = fill_mean > 0 ? stroke_mean / fill_mean : 0;
  DestroyGeometry(path, ctx);
  DestroyGeometry(clip, ctx);
  XPS2SPDLClose(ctx);
}

}  // namespace

BENCHMARK(BM_StrokePolyline)
    ->ArgNames({"px", "round"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Unit(benchmark::kMillisecond);
