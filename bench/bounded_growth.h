// Growth measurement shared by the bounded-work benchmarks: time and peak
// memory per size, the growth ratios as counters and one printed line.
//
// Equal work at every size: a sample of size s runs ceil(s_max / s) pages of
// that size back to back and sums their times, so every sample of every size
// covers about s_max items (and, where the work is linear, the same stretch
// of machine time). The sizes are interleaved round by round (every other
// round largest first), and each size keeps its fastest round. Time per item
// is that total over pages × s, so a growth ratio compares one page of s_max
// items with s_max / s pages of s items in a row. The pages in a row run warm
// (their input and heap blocks stay cached; the first page of a row, after
// another size, runs colder) while the largest size is always a first page:
// this leans the ratio upwards, against a linear family, not for it.
//
// Why: this machine's thread CPU time for one and the same page is bimodal
// (the virtual core is sometimes shared; 100 runs of a 24 ms page spread from
// 23 to 44 ms with the median at 40, taskset or not) and the modes last
// seconds. The fastest of a few short pages caught the fast mode where one
// long page averaged both, so linear work read as 1.1 to 1.3. Samples of equal
// length meet the modes alike at every size. Their totals still differ from
// round to round (10-50% for long pages, up to twice the floor for short ones
// under load), and only ever upwards from a floor, so the fastest round is
// kept rather than the median, which followed the load. Rounds go on, at
// least kMinRounds, until kMinMeasuredMs have been measured (a short family
// gets many rounds) or kMaxWallMs have passed (a page refused at once
// measures almost nothing).
//
// Times are the thread's CPU time (kernel time included) of the work the run
// function clocks: in the page benchmarks the feed alone (building the input,
// opening and closing the context are outside the clock), in the host
// benchmark the whole job. A refused page counts with the time until it was
// refused; a growth ratio between sizes of different outcome is not printed
// (n/a, counter NaN). Peak memory is the largest peak of one page among all
// pages of the size; a page that leaks is reported and fails the benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "allocator_options.h"
#include "fake_host.h"

namespace benchgrowth {

// CPU time of the calling thread in milliseconds.
inline double ThreadMilliseconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// One page.
struct Sample {
  double ms = 0;       // ThreadMilliseconds of the work
  double peak_mb = 0;  // the library's outstanding host blocks at their peak
  double out_mb = 0;   // display-list data written
  int ok = 0;          // 1 converted, 0 refused, -1 leaked
};

// One size over all rounds.
struct SizeResult {
  int pages = 0;               // pages of the size in each round
  std::vector<double> totals;  // summed page ms of each round
  double total_ms = 0;         // the fastest round's total
  double peak_mb = 0;          // largest peak of one page
  double out_mb = 0;           // written by one page
  int ok = 1;                  // lowest of the pages' ok
  double PageMs() const { return total_ms / pages; }
  // The slowest round over the fastest, less one.
  double Spread() const {
    return total_ms > 0 ? *std::max_element(totals.begin(), totals.end()) / total_ms - 1 : 0;
  }
};

constexpr int kMinRounds = 3;
constexpr double kMinMeasuredMs = 30000;  // summed over the sizes
constexpr double kMaxWallMs = 120000;     // past kMinRounds

// run(i) measures one page of sizes[i].
inline std::vector<SizeResult> Measure(const std::vector<int>& sizes,
                                       const std::function<Sample(size_t)>& run) {
  const int largest = *std::max_element(sizes.begin(), sizes.end());
  std::vector<SizeResult> res(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) res[i].pages = (largest + sizes[i] - 1) / sizes[i];
  double measured = 0;
  const auto start = std::chrono::steady_clock::now();
  auto wall_ms = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  for (int round = 0; round < kMinRounds || (measured < kMinMeasuredMs && wall_ms() < kMaxWallMs);
       ++round) {
    for (size_t k = 0; k < sizes.size(); ++k) {
      const size_t i = round % 2 ? sizes.size() - 1 - k : k;
      SizeResult& r = res[i];
      double total = 0;
      for (int p = 0; p < r.pages; ++p) {
        const Sample s = run(i);
        total += s.ms;
        r.peak_mb = std::max(r.peak_mb, s.peak_mb);
        r.out_mb = s.out_mb;
        r.ok = std::min(r.ok, s.ok);
      }
      r.totals.push_back(total);
      measured += total;
    }
  }
  for (SizeResult& r : res) r.total_ms = *std::min_element(r.totals.begin(), r.totals.end());
  return res;
}

// Counters ms_N (one page), pages_N, MB_N, ok_N and rounds; growth_time is
// time per item at the largest size over time per item at the smallest,
// growth_time_last the same over the size before the largest (1 is linear);
// growth_mem as growth_time for peak memory.
inline void Report(benchmark::State& state, const char* family, const std::vector<int>& sizes,
                   const std::vector<SizeResult>& res) {
  std::string table;
  bool leaked = false;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const SizeResult& r = res[i];
    const std::string n = std::to_string(sizes[i]);
    state.counters["ms_" + n] = r.PageMs();
    state.counters["pages_" + n] = r.pages;
    state.counters["MB_" + n] = r.peak_mb;
    state.counters["ok_" + n] = r.ok;
    leaked |= r.ok < 0;
    char cell[160];
    std::snprintf(cell, sizeof cell, " | n=%s x%d %.2f ms (+%.0f%%) %.1f MB out %.1f MB%s", n.c_str(),
                  r.pages, r.PageMs(), r.Spread() * 100, r.peak_mb, r.out_mb,
                  r.ok == 1 ? "" : r.ok == 0 ? " refused" : " LEAKED");
    table += cell;
  }
  auto per_item = [&](size_t i, double v) { return v / (double(res[i].pages) * sizes[i]); };
  auto growth = [&](size_t i) {
    if (res[i].ok != res.back().ok) return std::nan("");
    return per_item(sizes.size() - 1, res.back().total_ms) / per_item(i, res[i].total_ms);
  };
  auto ratio = [](double g) {
    if (std::isnan(g)) return std::string("n/a");
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", g);
    return std::string(text);
  };
  const size_t mid = sizes.size() - 2;
  const int rounds = int(res[0].totals.size());
  state.counters["rounds"] = rounds;
  state.counters["growth_time"] = growth(0);
  state.counters["growth_time_last"] = growth(mid);
  state.counters["growth_mem"] = res[0].ok != res.back().ok
                                     ? std::nan("")
                                     : (res.back().peak_mb / sizes.back()) / (res[0].peak_mb / sizes[0]);
  std::printf("%s%s | %d rounds | growth %s from n=%d, %s from n=%d\n", family, table.c_str(), rounds,
              ratio(growth(0)).c_str(), sizes.front(), ratio(growth(mid)).c_str(), sizes[mid]);
  std::fflush(stdout);
  if (leaked) state.SkipWithError("a page leaked host blocks");
}

// The whole benchmark: make(n) builds the input of size n before any clock
// starts, run(input) measures one page of it; under the kept-freed heap and
// the light ledger (the library is measured, not the test host).
template <class Make, class Run>
void Bench(benchmark::State& state, const char* family, const std::vector<int>& sizes, Make make, Run run) {
  benchalloc::AllocatorOptions options(benchalloc::Heap::kKeepFreed);
  testhost::UseLightLedger(true);
  std::vector<decltype(make(0))> inputs;
  for (int n : sizes) inputs.push_back(make(n));
  std::vector<SizeResult> res;
  for (auto _ : state) res = Measure(sizes, [&](size_t i) { return run(inputs[i]); });
  testhost::UseLightLedger(false);
  Report(state, family, sizes, res);
}

}  // namespace benchgrowth
