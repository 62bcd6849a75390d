#!/usr/bin/env bash
# Builds in fresh folders and runs every test, warnings as errors throughout:
# GCC Release (the type users build), GCC Debug under AddressSanitizer +
# UndefinedBehaviorSanitizer (LeakSanitizer included), a clang build, then
# the fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${XPS2SPDL_JOBS:-$(nproc)}  # parallel jobs of the builds and ctest
stage() { echo "=== $1 ($((SECONDS / 60))m$((SECONDS % 60))s)"; }

rm -rf build-test build-asan build-clang
stage "GCC Release build and tests"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DXPS2SPDL_WERROR=ON >/dev/null
cmake --build build-test -j"$jobs"
(cd build-test && ctest --output-on-failure -j"$jobs")

stage "GCC AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DXPS2SPDL_SANITIZE=ON -DXPS2SPDL_WERROR=ON \
  >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs")

stage "clang Release build and tests"
CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DXPS2SPDL_WERROR=ON \
  >/dev/null
cmake --build build-clang -j"$jobs"
(cd build-clang && ctest --output-on-failure -j"$jobs")

stage "ThreadSanitizer"
# ThreadSanitizer over the engines that two conversions may run at once.
rm -rf build-tsan
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan -j"$jobs" --target xps2spdl_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/xps2spdl_tests --gtest_filter='TrueTypeThreads*'

# Fuzz targets (libFuzzer, clang, AddressSanitizer + UndefinedBehaviorSanitizer), each for a
# bounded time: markup events, path geometry, scan conversion, stroking, raster placement,
# glyph runs, off-screen display lists, CFF glyphs, gradient parameters, and the host's
# package, markup and loader layers.
stage "fuzzers"
rm -rf build-fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DXPS2SPDL_SANITIZE=ON -DXPS2SPDL_FUZZ=ON -DXPS2SPDL_WERROR=ON >/dev/null
fuzzers=(markup_events_fuzz geometry_path_fuzz scan_paths_fuzz stroke_params_fuzz
         raster_placement_fuzz offscreen_lists_fuzz cff_fuzz glyph_run_fuzz
         truetype_fuzz gradient_params_fuzz)
cmake --build build-fuzz -j"$jobs" --target "${fuzzers[@]}" cff_seeds fuzz_host make-example-parts
# Seeds of cff_fuzz: builder fonts and the 'CFF ' tables of two small Debian fonts.
mkdir -p build-fuzz/seeds/cff_fuzz
./build-fuzz/fuzz/cff_seeds build-fuzz/seeds/cff_fuzz \
  /usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf /usr/share/fonts/opentype/urw-base35/D050000L.otf

# run_fuzz BINARY SECONDS MAX_LEN CORPUS...: fails the script with the log's tail on a finding.
# An input may take up to 25 s (the slowest raster placement known, a rotated tile far larger
# than a page-size clip, takes about 2.5 s under the sanitizers).
run_fuzz() {
  local binary=$1 seconds=$2 max_len=$3 name
  shift 3
  name=$(basename "$binary")
  mkdir -p "$@"
  if ! "$binary" -max_total_time="$seconds" -max_len="$max_len" -timeout=25 -rss_limit_mb=3072 \
      -artifact_prefix=build-fuzz/"$name"- "$@" >build-fuzz/"$name".log 2>&1; then
    tail -60 build-fuzz/"$name".log
    echo "$name failed; the input is in build-fuzz/ ($name-crash-*, -leak-*, -timeout-*)"
    exit 1
  fi
  echo "$name: $(tail -1 build-fuzz/"$name".log)"
}
# Up to four fuzzers at a time (each is one process); every one is waited for
# and any finding fails the script.
fuzz_pids=()
spawn_fuzz() {
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do sleep 1; done
  run_fuzz "$@" &
  fuzz_pids+=($!)
}
for f in "${fuzzers[@]}"; do
  [ "$f" = truetype_fuzz ] && continue  # run below with its font seeds
  seeds=()
  max_len=4096
  [ -d build-fuzz/seeds/"$f" ] && seeds=(build-fuzz/seeds/"$f")
  [ "$f" = cff_fuzz ] && max_len=65536  # whole font tables
  spawn_fuzz build-fuzz/fuzz/"$f" "${FUZZ_SECONDS:-20}" "$max_len" build-fuzz/corpus/"$f" "${seeds[@]}"
done
# The TrueType engine starts from real fonts behind an 8-byte header (glyph,
# matrix, glyph count).
mkdir -p build-fuzz/truetype-seeds
for font in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
            /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf \
            /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf; do
  [ -f "$font" ] || continue
  { printf '\x24\x00\x30\x00\x00\x30\x03\x00'; cat "$font"; } >build-fuzz/truetype-seeds/"$(basename "$font")"
  { printf '\x44\x00\x20\xf0\x10\x20\x02\x00'; cat "$font"; } >build-fuzz/truetype-seeds/rotated-"$(basename "$font")"
done
spawn_fuzz build-fuzz/fuzz/truetype_fuzz "${FUZZ_SECONDS:-20}" 1048576 build-fuzz/corpus/truetype_fuzz \
  build-fuzz/truetype-seeds
mkdir -p build-fuzz/fuzz-seeds
./build-fuzz/tools/make-example-parts seeds build-fuzz/fuzz-seeds
spawn_fuzz build-fuzz/tools/fuzz_host 60 65536 build-fuzz/corpus/fuzz_host build-fuzz/fuzz-seeds
fuzz_failed=0
for pid in "${fuzz_pids[@]}"; do wait "$pid" || fuzz_failed=1; done
[ "$fuzz_failed" = 0 ] || exit 1
stage "all passed"
