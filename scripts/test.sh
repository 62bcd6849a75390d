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

# Fuzz targets (libFuzzer, clang, AddressSanitizer + UndefinedBehaviorSanitizer), each for a
# bounded time: markup events, path geometry, scan conversion, stroking, raster placement,
# off-screen display lists, CFF glyphs, and the host's package, markup and loader layers.
stage "fuzzers"
rm -rf build-fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DXPS2SPDL_SANITIZE=ON -DXPS2SPDL_FUZZ=ON -DXPS2SPDL_WERROR=ON >/dev/null
fuzzers=(markup_events_fuzz geometry_path_fuzz scan_paths_fuzz stroke_params_fuzz
         raster_placement_fuzz offscreen_lists_fuzz cff_fuzz)
cmake --build build-fuzz -j"$jobs" --target "${fuzzers[@]}" cff_seeds fuzz_host make-example-parts
# Seeds of cff_fuzz: builder fonts and the 'CFF ' tables of two small Debian fonts.
mkdir -p build-fuzz/seeds/cff_fuzz
./build-fuzz/fuzz/cff_seeds build-fuzz/seeds/cff_fuzz \
  /usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf /usr/share/fonts/opentype/urw-base35/D050000L.otf

# run_fuzz BINARY SECONDS MAX_LEN CORPUS...: fails the script with the log's tail on a finding.
run_fuzz() {
  local binary=$1 seconds=$2 max_len=$3 name
  shift 3
  name=$(basename "$binary")
  mkdir -p "$@"
  if ! "$binary" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=3072 \
      -artifact_prefix=build-fuzz/"$name"- "$@" >build-fuzz/"$name".log 2>&1; then
    tail -60 build-fuzz/"$name".log
    echo "$name failed; the input is in build-fuzz/ ($name-crash-*, -leak-*, -timeout-*)"
    exit 1
  fi
  echo "$name: $(tail -1 build-fuzz/"$name".log)"
}
for f in "${fuzzers[@]}"; do
  seeds=()
  max_len=4096
  [ -d build-fuzz/seeds/"$f" ] && seeds=(build-fuzz/seeds/"$f")
  [ "$f" = cff_fuzz ] && max_len=65536  # whole font tables
  run_fuzz build-fuzz/fuzz/"$f" "${FUZZ_SECONDS:-20}" "$max_len" build-fuzz/corpus/"$f" "${seeds[@]}"
done
mkdir -p build-fuzz/fuzz-seeds
./build-fuzz/tools/make-example-parts seeds build-fuzz/fuzz-seeds
run_fuzz build-fuzz/tools/fuzz_host 60 65536 build-fuzz/corpus/fuzz_host build-fuzz/fuzz-seeds
stage "all passed"
