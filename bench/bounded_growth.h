// Growth measurement shared by the bounded-work benchmarks: every size run
// several times, the sizes interleaved, the fastest run of each kept, then
// time and peak memory per size and the growth ratios as counters and one
// printed line. Times are the thread's CPU time (kernel time included), so
// that other processes on the core do not count; with the minimum over
// interleaved runs a burst of load on the machine moves no ratio. (Load on
// the shared cache and memory still does.)
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace benchgrowth {

// CPU time of the calling thread in milliseconds.
inline double ThreadMilliseconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

struct Sample {
  double ms = 0;  // ThreadMilliseconds of the work
  double peak_mb = 0;  // the library's outstanding host blocks at their peak
  double out_mb = 0;   // display-list data written
  int ok = 0;          // 1 converted, 0 refused, -1 leaked
};

constexpr int kRounds = 3;

// run(i) measures one page of sizes[i].
inline std::vector<Sample> MeasureInterleaved(size_t sizes, const std::function<Sample(size_t)>& run) {
  std::vector<Sample> best(sizes);
  for (int round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < sizes; ++i) {
      const Sample s = run(i);
      if (round == 0 || s.ms < best[i].ms) best[i].ms = s.ms;
      best[i].peak_mb = std::max(best[i].peak_mb, s.peak_mb);
      best[i].out_mb = s.out_mb;
      best[i].ok = round == 0 ? s.ok : std::min(best[i].ok, s.ok);
    }
  }
  return best;
}

// Counters ms_N, MB_N, ok_N; growth_time is time per item at the largest size
// over time per item at the smallest, growth_time_last the same over the size
// before the largest (1 is linear); growth_mem as growth_time for peak memory.
inline void Report(benchmark::State& state, const char* family, const std::vector<int>& sizes,
                   const std::vector<Sample>& best) {
  std::string table;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string n = std::to_string(sizes[i]);
    state.counters["ms_" + n] = best[i].ms;
    state.counters["MB_" + n] = best[i].peak_mb;
    state.counters["ok_" + n] = best[i].ok;
    char cell[128];
    std::snprintf(cell, sizeof cell, " | n=%s %.2f ms %.1f MB out %.1f MB%s", n.c_str(), best[i].ms,
                  best[i].peak_mb, best[i].out_mb, best[i].ok == 1 ? "" : best[i].ok == 0 ? " refused" : " LEAKED");
    table += cell;
  }
  auto growth = [&](size_t i, double last, double at) {
    return (last / (double(sizes.back()) / sizes[i])) / at;
  };
  const size_t mid = sizes.size() - 2;
  const double from_first = growth(0, best.back().ms, best[0].ms);
  const double from_mid = growth(mid, best.back().ms, best[mid].ms);
  state.counters["growth_time"] = from_first;
  state.counters["growth_time_last"] = from_mid;
  state.counters["growth_mem"] = growth(0, best.back().peak_mb, best[0].peak_mb);
  std::printf("%s%s | growth %.2f from n=%d, %.2f from n=%d\n", family, table.c_str(), from_first,
              sizes.front(), from_mid, sizes[mid]);
  std::fflush(stdout);
}

}  // namespace benchgrowth
