// Colour benchmarks: a ContextColor solid fill repeated 10,000 times (open,
// match and close each time) with and without the colour-matching layer's
// transform cache, and the per-pixel MatchCMS conversion of a 4000 x 4000
// CMYK image against one cmsDoTransform over the same pixels.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brush/brush.h"
#include "color/cms/cms.h"
#include "color/color.h"
#include "displaylist/displaylist.h"
#include "fake_host.h"
#include "icc_profiles.h"

namespace {

using iccprofiles::CmykProfile;
using iccprofiles::Save;

// A temporary WINDIR whose colour folder holds an sRGB output profile.
struct ColorFolder {
  std::string root;
  // Builds the tree, writes the profile and only then points WINDIR at it. The path made here must
  // match the one the destructor rebuilds, or the folders stay behind in /tmp.
  ColorFolder() {
    char templ[] = "/tmp/xps2spdl-benchXXXXXX";
    root = mkdtemp(templ);
    std::string path = root;
    // mkdir creates one level at a time, so the path grows by one part per pass and each parent
    // exists before its child.
    for (const char* part : {"/system32", "/spool", "/drivers", "/color"}) {
      path += part;
      mkdir(path.c_str(), 0700);
    }
    std::vector<uint8_t> srgb = Save(cmsCreate_sRGBProfile());
    std::FILE* f = std::fopen((path + "/NEVILA63.icc").c_str(), "wb");
    std::fwrite(srgb.data(), 1, srgb.size(), f);
    std::fclose(f);
    setenv("WINDIR", root.c_str(), 1);
  }
  ~ColorFolder() {
    std::string path = root + "/system32/spool/drivers/color";
    std::remove((path + "/NEVILA63.icc").c_str());
    // rmdir removes only empty folders, hence the profile goes first and the walk runs from the
    // innermost folder outwards: color, drivers, spool, system32, then root, five in all.
    for (int i = 0; i < 5; ++i) {
      rmdir(path.c_str());
      path = path.substr(0, path.rfind('/'));
    }
  }
};

// 10,000 ContextColor fills; milliseconds.
double FillMilliseconds(testhost::FakeHost& host, ConversionContext* ctx, int cached) {
  // The switch takes no context and stays set after the return, so each caller has to leave it as
  // later work expects.
  CmsSetTransformCache(cached);
  BrushRecord b{};
  (void)InitBrush(&b, BRUSH_SOLID, ctx);
  b.ColorKind = COLOR_CONTEXT3_COLOR;
  b.Channels.Slots[0] = 0.8f;
  b.Channels.Slots[1] = 0.4f;
  b.Channels.Slots[2] = 0.1f;
  b.Channels.Slots[3] = 1.0f;
  // Must equal the key under which the caller stored the profile in host.profiles.
  std::snprintf(b.ProfileUri, sizeof b.ProfileUri, "/srgb.icc");
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10000; ++i) {
    // A failed fill ends the run, since its time would not be that of a full open, match and
    // close.
    if (!PaintSolidBrushRecord(&b, 1.0f, ctx)) std::abort();
  }
  auto end = std::chrono::steady_clock::now();
  // Outside the clock: the records of this run are dropped so that they do not pile up under the
  // next one on the same context.
  FreeDisplayListStore(ctx);
  host.pending.chunks.clear();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Runs both settings on one context, uncached first. The folder is declared before the host and so
// outlives the context, which is closed by hand at the end.
void BM_ContextColorFill10000(benchmark::State& state) {
  ColorFolder folder;
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  host.profiles["/srgb.icc"] = Save(cmsCreate_sRGBProfile());
  double uncached = 0, cached = 0;
  for (auto _ : state) {
    uncached = FillMilliseconds(host, ctx, 0);
    cached = FillMilliseconds(host, ctx, 1);
  }
  state.counters["uncached_ms"] = uncached;
  state.counters["cached_ms"] = cached;
  state.counters["uncached_over_cached"] = uncached / cached;
  CmsSetTransformCache(1);
  XPS2SPDLClose(ctx);
}
BENCHMARK(BM_ContextColorFill10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CmykImage4000(benchmark::State& state) {
  const std::vector<uint8_t> cmyk = CmykProfile();
  const std::vector<uint8_t> srgb = Save(cmsCreate_sRGBProfile());
  const size_t pixels = 4000u * 4000u;
  std::vector<uint16_t> image(pixels * 4);
  // A fixed seed gives the same image in every run, so times can be compared.
  uint32_t seed = 12345;
  for (auto& v : image) {
    seed = seed * 1664525u + 1013904223u;
    // Keeps the top byte of the seed as the high byte of the sample. The first step wraps modulo
    // 2^32 to 87628868; shifted by 16 that is 1337 (0x539), and the mask leaves 0x500, which is 5
    // * 256.
    v = static_cast<uint16_t>((seed >> 16) & 0xFF00);  // bytes as b * 256
  }
  std::vector<uint16_t> out(pixels * 3);
  double per_pixel_ms = 0, bulk_ms = 0;
  for (auto _ : state) {
    CmsSession* session = nullptr;
    if (OpenCMS(cmyk.data(), static_cast<uint32_t>(cmyk.size()), srgb.data(),
                static_cast<uint32_t>(srgb.size()), 4, 3, 4, testhost::Allocate, testhost::Free,
                testhost::Reallocate, 0x121, &session) < 0) {
      state.SkipWithError("OpenCMS failed");
      return;
    }
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < pixels; ++i) {
      // MatchCMS overwrites its argument with the result, so it gets a copy: the bulk run below
      // must read the same unchanged pixels. The copying counts in the per-pixel time.
      uint16_t px[4] = {image[4 * i], image[4 * i + 1], image[4 * i + 2], image[4 * i + 3]};
      MatchCMS(px, 4, session);
      out[3 * i] = px[0];
      out[3 * i + 1] = px[1];
      out[3 * i + 2] = px[2];
    }
    auto t1 = std::chrono::steady_clock::now();
    CloseCMS(session);
    benchmark::DoNotOptimize(out.data());

    cmsHPROFILE in = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
    cmsHPROFILE to = cmsOpenProfileFromMem(srgb.data(), static_cast<cmsUInt32Number>(srgb.size()));
    // The 16-bit formats match the buffers' strides, four values read and three written per pixel.
    // Building the transform stays outside the clock, as OpenCMS does above.
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_16, to, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    auto t2 = std::chrono::steady_clock::now();
    // The size is in pixels, 16,000,000 here, not in values or bytes.
    cmsDoTransform(t, image.data(), out.data(), static_cast<cmsUInt32Number>(pixels));
    auto t3 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(out.data());
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(to);
    // Assigned, not summed: the counters show the last iteration, and the benchmark is registered
    // for just one.
    per_pixel_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    bulk_ms = std::chrono::duration<double, std::milli>(t3 - t2).count();
  }
  state.counters["match_cms_per_pixel_ms"] = per_pixel_ms;
  state.counters["one_cmsDoTransform_ms"] = bulk_ms;
  state.counters["per_pixel_over_bulk"] = per_pixel_ms / bulk_ms;
}
BENCHMARK(BM_CmykImage4000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
