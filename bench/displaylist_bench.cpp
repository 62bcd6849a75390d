// Appending small records to the display-list store, next to a plain memcpy
// of the same bytes into one buffer. The counters report both byte rates and
// their ratio (goal: the store reaches at least half of memcpy's rate).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "displaylist/displaylist.h"
#include "fake_host.h"

namespace {

constexpr int kRecordsPerPage = 200000;

// Record payload sizes cycle through 8..64 bytes (header excluded: 0..56).
uint32_t PayloadSize(int i) { return static_cast<uint32_t>((i % 8) * 8); }

double TimeMemcpy(std::vector<uint8_t>& out, const uint8_t* src) {
  auto t0 = std::chrono::steady_clock::now();
  size_t at = 0;
  for (int i = 0; i < kRecordsPerPage; ++i) {
    uint32_t n = PayloadSize(i) + 8;
    std::memcpy(out.data() + at, src, n);
    at += n;
  }
  benchmark::DoNotOptimize(out.data());
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_AppendSmallRecords(benchmark::State& state) {
  // Keep freed chunks in the heap, as a long-running host's allocator would,
  // so that page faults of fresh mappings are not what is measured.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  testhost::ResetLedger();
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  uint8_t src[64] = {1, 2, 3};
  std::vector<uint8_t> flat(kRecordsPerPage * 64);
  double store_seconds = 0, memcpy_seconds = 0;
  uint64_t bytes = 0;
  for (int i = 0; i < kRecordsPerPage; ++i) bytes += PayloadSize(i) + 8;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRecordsPerPage; ++i) {
      uint32_t n = PayloadSize(i);
      void* p = BeginDisplayListRecord(n, ctx);
      std::memcpy(p, src, n);
      (void)FinishDisplayListRecord(40, ctx);  // measured work; the input never fails
    }
    store_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    FreeDisplayListStore(ctx);
    memcpy_seconds += TimeMemcpy(flat, src);
    state.ResumeTiming();
  }
  XPS2SPDLClose(ctx);
  double iterations = static_cast<double>(state.iterations());
  state.counters["records_per_s"] = kRecordsPerPage * iterations / store_seconds;
  state.counters["store_bytes_per_s"] = static_cast<double>(bytes) * iterations / store_seconds;
  state.counters["memcpy_bytes_per_s"] = static_cast<double>(bytes) * iterations / memcpy_seconds;
  state.counters["ratio_to_memcpy"] = memcpy_seconds / store_seconds;
}
BENCHMARK(BM_AppendSmallRecords)->Unit(benchmark::kMillisecond);

}  // namespace
