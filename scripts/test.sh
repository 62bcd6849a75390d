#!/usr/bin/env bash
# Builds in fresh folders and runs every test: once plain, once under
# AddressSanitizer + UndefinedBehaviorSanitizer (LeakSanitizer included).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

rm -rf build-test build-asan
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j"$jobs"
(cd build-test && ctest --output-on-failure -j"$jobs")

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DXPS2SPDL_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs")

# Fuzz targets (clang, libFuzzer, ASan/UBSan), each for a bounded time.
if command -v clang++ >/dev/null; then
  rm -rf build-fuzz
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DXPS2SPDL_SANITIZE=ON -DXPS2SPDL_FUZZ=ON >/dev/null
  cmake --build build-fuzz -j"$jobs" --target markup_events_fuzz
  mkdir -p build-fuzz/corpus/markup_events
  build-fuzz/fuzz/markup_events_fuzz -max_total_time="${FUZZ_SECONDS:-30}" -max_len=4096 \
    -timeout=10 build-fuzz/corpus/markup_events
fi
