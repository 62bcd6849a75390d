// Path text parsing and cubic flattening, each reported next to a plain loop
// that only reads the same numbers with std::from_chars; the counter
// "vs_from_chars" is the ratio of the two times measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "fake_host.h"
#include "geometry/geometry.h"

namespace {

// 100,000 segments: lines, cubics and quadratics in absolute and relative form.
const std::string& PathText() {
  // Built on the first call and shared afterwards; both benchmarks call this before starting their
  // clocks, so building the text is never timed.
  static const std::string text = [] {
    std::string s = "M 0 0";
    char buf[128];
    for (int i = 0; i < 100000; ++i) {
      float a = float(i % 500) * 0.25f, b = float(i % 311) * 0.5f;
      // Four consecutive segments write 2 + 6 + 2 + 4 = 14 numbers, so the whole text holds 2 +
      // 25,000 * 14 = 350,002, counting the opening "M 0 0".
      switch (i % 4) {
        case 0: std::snprintf(buf, sizeof buf, " L %.2f %.2f", a, b); break;
        case 1: std::snprintf(buf, sizeof buf, " C %.2f %.2f %.2f %.2f %.2f %.2f", a, b, b, a, a + 1, b + 1); break;
        case 2: std::snprintf(buf, sizeof buf, " l %.2f,%.2f", b - 60, a - 60); break;
        default: std::snprintf(buf, sizeof buf, " q %.2f %.2f %.2f %.2f", a - 50, b - 50, a - 40, b - 70); break;
      }
      s += buf;
    }
    return s;
  }();
  return text;
}

// Reads every number of the text with from_chars (letters and separators skipped).
double FromCharsSeconds(const std::string& text, int repeat, float* sink) {
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < repeat; ++r) {
    const char* p = text.data();
    const char* end = p + text.size();
    float sum = 0;
    while (p < end) {
      char c = *p;
      if ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == '+') {
        float v;
        auto res = std::from_chars(p, end, v);
        sum += v;
        p = res.ptr;
      } else {
        ++p;
      }
    }
    *sink += sum;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Host {
  // Must stay declared before ctx, whose initializer calls Open() on it.
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
};

void BM_ParsePathText(benchmark::State& state) {
  // Static because the library may call this function several times with different iteration
  // counts; the context stays open between calls, while the geometry object is created and
  // destroyed in each.
  static Host h;
  const std::string& text = PathText();
  GeometryObject* g = CreatePathGeometry(h.ctx);
  g->Transform = {1.5f, 0.25f, -0.25f, 1.5f, 10.0f, 20.0f};
  uint64_t items = 0, runs = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // One geometry object serves every iteration, so it is rewound before each parse.
    g->Ops->RewindPointStore(g);
    if (!ParseAbbreviatedGeometry(text.c_str(), g, h.ctx)) state.SkipWithError("parse failed");
    items += g->Ops->GetPathItemCount(g);
    ++runs;
  }
  double parse = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  float sink = 0;
  // The baseline reads the text once per timed run, so both totals cover the same number of passes
  // and their ratio needs no further scaling: 30 parses are set against 30 reads.
  double baseline = FromCharsSeconds(text, int(runs), &sink);
  benchmark::DoNotOptimize(sink);
  state.counters["items_per_second"] = benchmark::Counter(double(items), benchmark::Counter::kIsRate);
  state.counters["vs_from_chars"] = parse / baseline;
  DestroyGeometry(g, h.ctx);
}
BENCHMARK(BM_ParsePathText)->Unit(benchmark::kMillisecond);

void BM_FlattenCubics(benchmark::State& state) {
  // The cubics of the path text, as numbers, then flattened one by one.
  const std::string& text = PathText();
  // Extracted before the clock starts, so the flattening time contains no text reading, while the
  // baseline it is divided by is nothing but text reading.
  std::vector<float> numbers;
  {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      char c = *p;
      if ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == '+') {
        float v;
        p = std::from_chars(p, end, v).ptr;
        numbers.push_back(v);
      } else {
        ++p;
      }
    }
  }
  static FloatPoint points[kFlattenCapacity];
  static FloatPoint stack[kFlattenStackPoints];
  uint64_t segments = 0, runs = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Takes eight consecutive numbers as one curve, whichever commands they came from: 350,002
    // numbers give 43,750 curves per run and the last two are left over.
    for (size_t i = 0; i + 8 <= numbers.size(); i += 8) {
      // The four control points are written afresh before every call, since the same array is
      // handed over with its full capacity. Scaling by 4 spreads the coordinates from -280 to 624.
      for (int k = 0; k < 4; ++k) points[k] = {numbers[i + 2 * k] * 4, numbers[i + 2 * k + 1] * 4};
      uint32_t n = FlattenCubicBezier(points, stack, 1.0f, kFlattenCapacity);
      // n points join into n - 1 segments; a result of 0 counts as one, as the unsigned
      // subtraction would otherwise wrap to 4,294,967,295.
      segments += n ? n - 1 : 1;
    }
    ++runs;
  }
  double flatten = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  float sink = 0;
  double baseline = FromCharsSeconds(text, int(runs), &sink);
  benchmark::DoNotOptimize(sink);
  state.counters["segments_per_second"] = benchmark::Counter(double(segments), benchmark::Counter::kIsRate);
  state.counters["vs_from_chars"] = flatten / baseline;
}
BENCHMARK(BM_FlattenCubics)->Unit(benchmark::kMillisecond);

}  // namespace
