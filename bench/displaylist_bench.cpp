// Appending small records to the display-list store, next to glibc's memcpy
// copying the same records one call each into one buffer (and one bulk memcpy
// of all their bytes). Both sides run in every round, their order alternating.
// Argument 0: glibc's default heap (every page's first chunk a fresh mapping);
// 1: a heap that keeps freed chunks; 2: the host program's callbacks
// (xpshost::MallocAllocators, which keep freed large blocks) on glibc's
// default heap, as xps2spdl runs.
// Goal: ratio_to_memcpy (the store's byte rate over per-record memcpy's) >= 0.5.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "allocator_options.h"
#include "displaylist/displaylist.h"
#include "fake_host.h"
#include "host/convert.h"

namespace {

constexpr int kRecordsPerPage = 200000;

// Record payload sizes cycle through 8..64 bytes (header excluded: 0..56).
uint32_t PayloadSize(int i) { return static_cast<uint32_t>((i % 8) * 8); }

// glibc's memcpy, called for every copy: through a volatile pointer the
// compiler can neither inline it nor turn it into a string instruction.
using CopyFunction = void* (*)(void*, const void*, size_t);
CopyFunction volatile glibc_memcpy = &memcpy;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double TimeStore(ConversionContext* ctx, const uint8_t* src) {
  CopyFunction copy = glibc_memcpy;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRecordsPerPage; ++i) {
    uint32_t n = PayloadSize(i);
    void* p = BeginDisplayListRecord(n, ctx);
    copy(p, src, n);
    (void)FinishDisplayListRecord(40, ctx);  // measured work; the input never fails
  }
  double seconds = Seconds(t0);
  FreeDisplayListStore(ctx);
  return seconds;
}

double TimeMemcpyPerRecord(std::vector<uint8_t>& out, const uint8_t* src) {
  CopyFunction copy = glibc_memcpy;
  auto t0 = std::chrono::steady_clock::now();
  size_t at = 0;
  for (int i = 0; i < kRecordsPerPage; ++i) {
    uint32_t n = PayloadSize(i) + 8;
    copy(out.data() + at, src, n);
    at += n;
  }
  benchmark::DoNotOptimize(out.data());
  benchmark::ClobberMemory();
  return Seconds(t0);
}

double TimeBulkMemcpy(std::vector<uint8_t>& out, const std::vector<uint8_t>& in, size_t bytes) {
  auto t0 = std::chrono::steady_clock::now();
  glibc_memcpy(out.data(), in.data(), bytes);
  benchmark::DoNotOptimize(out.data());
  benchmark::ClobberMemory();
  return Seconds(t0);
}

void BM_AppendSmallRecords(benchmark::State& state) {
  const bool host_program = state.range(0) == 2;
  const auto heap = state.range(0) == 1 ? benchalloc::Heap::kKeepFreed : benchalloc::Heap::kDefault;
  benchalloc::AllocatorOptions options(heap);
  testhost::ResetLedger();
  testhost::FakeHost host;
  HostCallbacks callbacks = host.Callbacks();
  if (host_program) {
    const xpshost::HostAllocators a = xpshost::MallocAllocators();
    callbacks.HostAllocate = a.allocate;
    callbacks.HostFree = a.release;
    callbacks.HostReallocate = a.reallocate;
  }
  ConversionContext* ctx = XPS2SPDLOpen(&callbacks);
  uint8_t src[64] = {1, 2, 3};
  uint64_t bytes = 0;
  for (int i = 0; i < kRecordsPerPage; ++i) bytes += PayloadSize(i) + 8;
  std::vector<uint8_t> flat(kRecordsPerPage * 64);
  std::vector<uint8_t> bulk_source(bytes, 7);
  double store_seconds = 0, memcpy_seconds = 0, bulk_seconds = 0;
  bool store_first = true;
  for (auto _ : state) {
    if (store_first) store_seconds += TimeStore(ctx, src);
    memcpy_seconds += TimeMemcpyPerRecord(flat, src);
    bulk_seconds += TimeBulkMemcpy(flat, bulk_source, bytes);
    if (!store_first) store_seconds += TimeStore(ctx, src);
    store_first = !store_first;
  }
  XPS2SPDLClose(ctx);
  double iterations = static_cast<double>(state.iterations());
  state.counters["records_per_s"] = kRecordsPerPage * iterations / store_seconds;
  state.counters["store_bytes_per_s"] = static_cast<double>(bytes) * iterations / store_seconds;
  state.counters["memcpy_bytes_per_s"] = static_cast<double>(bytes) * iterations / memcpy_seconds;
  state.counters["ratio_to_memcpy"] = memcpy_seconds / store_seconds;
  state.counters["ratio_to_bulk_memcpy"] = bulk_seconds / store_seconds;
  state.counters["goal_ratio_to_memcpy"] = 0.5;
  state.SetLabel(host_program ? "host program's allocator" : benchalloc::HeapName(heap));
  if (host_program) xpshost::ReleaseCachedBlocks();
}
BENCHMARK(BM_AppendSmallRecords)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
