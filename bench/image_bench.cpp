// Image placement benchmarks: a 6000 x 4000 RGB image on a 600 dpi page at
// 1:1, reduced 4:1, enlarged 4x and rotated 30 degrees, into RGB and gray
// output, each through the specialised row loops and through the per-pixel
// converter (the fallback), interleaved in one run. The loops/fallback ratio
// is the figure to read (goal: at least 5x at 1:1). Both sides write the same
// record; the enlarged case stores the same samples (repeat counts do the
// enlarging), so it times decoding, not the reader's expansion.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "brush/raster.h"
#include "displaylist/displaylist.h"
#include "fake_host.h"
#include "geometry/geometry.h"

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;

const std::vector<uint8_t>& Pixels() {
  static const std::vector<uint8_t> px = [] {
    std::vector<uint8_t> v(size_t(kWidth) * kHeight * 3);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t((i * 2654435761u) >> 24);
    return v;
  }();
  return px;
}

enum Placement { kOneToOne, kDown4, kUp4, kRotated30 };

void BM_PlaceImage(benchmark::State& state) {
  const auto placement = static_cast<Placement>(state.range(0));
  const uint32_t format = state.range(1) ? OUT_GRAY : OUT_RGB;
  const bool per_pixel = state.range(2) != 0;
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  host.SetA4(ctx, 600);
  ColorConverter* cv = CreateColorConverter(SAMPLE_BYTE, ctx);
  cv->Select(nullptr, COLOR_SRGB, format, cv);
  cv->Open(cv, ctx);
  // A profile URI on a conversion that needs none turns the row loops off
  // without changing what is converted: the per-pixel fallback.
  if (per_pixel) cv->ProfileUri = "";
  const float s = 6.25f;  // 600 dpi over 96
  const float size[4] = {1.0f, 0.25f, 4.0f, 1.0f};
  const float k = size[placement];
  const float vb[4] = {0, 0, float(kWidth), float(kHeight)};
  const float vp[4] = {0, 0, kWidth / s * k, kHeight / s * k};
  AffineMatrix t = {s, 0, 0, s, 0, 0};
  if (placement == kRotated30) {
    const float c = std::cos(0.5235988f), n = std::sin(0.5235988f);
    t = {s * c, s * n, -s * n, s * c, 3000, 0};
  }
  GeometryObject clip{};
  clip.ClipKind = CLIP_RECT;
  clip.ClipLeft = -30000 * 256;
  clip.ClipTop = -30000 * 256;
  clip.ClipRight = 30000 * 256;
  clip.ClipBottom = 30000 * 256;
  uint64_t bytes = 0;
  const uint8_t* pixels = Pixels().data();  // made once, outside the timing
  for (auto _ : state) {
    const int r = PaintTransformedRaster(pixels, kWidth, kHeight, 96, 96, 8, vb, vp, &t,
                                         TILE_NONE, cv, 1.0f, ctx, &clip);
    if (r != RASTER_RECORDED) state.SkipWithError("nothing recorded");
    bytes = 0;
    const DisplayListStore* st = ctx->CurrentStore;
    for (const DisplayListChunk* c = st ? st->FirstChunk : nullptr; c; c = c->Next)
      if (c->Data) bytes += c->Capacity - (c == st->LastChunk ? st->BytesFree : c->BytesFree);
    FreeDisplayListStore(ctx);
  }
  state.counters["record_MB"] = double(bytes) / 1e6;
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
  cv->ProfileUri = nullptr;
  cv->Destroy(cv, ctx);
  XPS2SPDLClose(ctx);
}

// Arguments: placement, gray output, per-pixel fallback; each pair of rows
// is one case through the loops and then through the fallback.
BENCHMARK(BM_PlaceImage)
    ->ArgNames({"place", "gray", "per_pixel"})
    ->ArgsProduct({{kOneToOne, kDown4, kUp4, kRotated30}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
