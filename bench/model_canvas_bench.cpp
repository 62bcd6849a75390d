// A page of many sibling Canvas elements, each with a RenderTransform given
// either as numbers or as a reference to a MatrixTransform resource of the
// page, fed through the exports. Counters: markup events per second, host
// allocations per Canvas, and the peak of outstanding host bytes, which must
// not grow with the number of elements (compare the two sizes).
#include <benchmark/benchmark.h>

#include <chrono>

#include "fake_host.h"

namespace {

int FeedPage(ConversionContext* ctx, int64_t canvases, uint64_t* events) {
  uint64_t n = 0;
  auto start = [&](const char* name) { ++n; return XPSStartElem(name, ctx); };
  auto att = [&](const char* name, const char* value) { ++n; return XPSReadAtt(name, value, ctx); };
  auto end = [&](const char* name) { ++n; return XPSEndElem(name, ctx); };
  int ok = start("FixedPage") && att("Width", "816") && att("Height", "1056") &&
           start("FixedPage.Resources") && start("ResourceDictionary") &&
           start("MatrixTransform") && att("x:Key", "m") && att("Matrix", "1,0,0,1,2,3") &&
           end("MatrixTransform") && end("ResourceDictionary") && end("FixedPage.Resources");
  for (int64_t i = 0; ok && i < canvases; ++i) {
    ok = start("Canvas") &&
         att("RenderTransform", (i & 1) ? "{StaticResource m}" : "0.5,0,0,0.5,10,20") &&
         (++n, XPSEndCurElem(ctx));
  }
  ok = ok && end("FixedPage");
  *events += n;
  return ok;
}

void BM_CanvasPage(benchmark::State& state) {
  const int64_t canvases = state.range(0);
  double seconds = 0;
  uint64_t events = 0, allocations = 0, peak = 0;
  for (auto _ : state) {
    testhost::ResetLedger();
    testhost::FakeHost host;
    ConversionContext* ctx = host.Open();
    host.SetA4(ctx);
    const uint64_t before = testhost::Ledger().allocations;
    auto t0 = std::chrono::steady_clock::now();
    if (!FeedPage(ctx, canvases, &events)) state.SkipWithError("the page failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    allocations += testhost::Ledger().allocations - before;
    if (testhost::Ledger().peak_bytes > peak) peak = testhost::Ledger().peak_bytes;
    XPS2SPDLClose(ctx);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["events_per_s"] = static_cast<double>(events) / seconds;
  state.counters["allocations_per_canvas"] =
      static_cast<double>(allocations) / (iterations * static_cast<double>(canvases));
  state.counters["peak_bytes"] = static_cast<double>(peak);
}

BENCHMARK(BM_CanvasPage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
