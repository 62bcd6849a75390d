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

# Fuzz targets (libFuzzer, clang, AddressSanitizer + UndefinedBehaviorSanitizer), each for a
# bounded time: the markup events, and the host's package, markup and loader layers.
rm -rf build-fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DXPS2SPDL_SANITIZE=ON -DXPS2SPDL_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$jobs" --target markup_events_fuzz fuzz_host make-example-parts
mkdir -p build-fuzz/corpus/markup_events build-fuzz/fuzz-corpus build-fuzz/fuzz-seeds
build-fuzz/fuzz/markup_events_fuzz -max_total_time="${FUZZ_SECONDS:-30}" -max_len=4096 \
  -timeout=10 build-fuzz/corpus/markup_events
./build-fuzz/tools/make-example-parts seeds build-fuzz/fuzz-seeds
if ! ./build-fuzz/tools/fuzz_host -max_total_time=60 -max_len=65536 -timeout=10 \
    -rss_limit_mb=3072 -artifact_prefix=build-fuzz/ build-fuzz/fuzz-corpus build-fuzz/fuzz-seeds \
    >build-fuzz/fuzz.log 2>&1; then
  tail -60 build-fuzz/fuzz.log
  echo "fuzz_host failed; the input is in build-fuzz/ (crash-*, leak-*, timeout-*)"
  exit 1
fi
tail -1 build-fuzz/fuzz.log
