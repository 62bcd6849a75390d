#!/usr/bin/env bash
# Converting every page of the corpus documents at 600 dpi: this library
# through the host program (xps2spdl) next to MuPDF's renderer
# (mutool draw -r 600 -o /dev/null) on the same files, in the same run.
# Prints the total time of each, their ratio (goal: ours at least 3 times
# faster) and the peak resident memory of each.
#
# Not run by CI. Usage: bench/paint_vs_mupdf.sh [BUILD_DIR] [CORPUS_DIR]
# BUILD_DIR defaults to build/ (configured and built when the program is
# missing); CORPUS_DIR to ../shared/corpus relative to the project root.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
corpus="${2:-$root/../shared/corpus}"

need=()
command -v mutool >/dev/null 2>&1 || need+=(mupdf-tools)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

if [ ! -x "$build/tools/xps2spdl" ]; then
  mkdir -p "$build"
  log="$build/paint_vs_mupdf-build.log"
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release &&
         cmake --build "$build" -j4 --target xps2spdl-cli; } >"$log" 2>&1; then
    tail -30 "$log"
    echo "building xps2spdl failed (whole log: $log)" >&2
    exit 1
  fi
fi
ours="$build/tools/xps2spdl"

shopt -s nullglob
files=("$corpus"/*.xps)
if [ ${#files[@]} -eq 0 ]; then
  echo "no .xps files in $corpus" >&2
  exit 1
fi

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# Runs one command under /usr/bin/time; appends "seconds kilobytes" to $2.
measure() {
  local log="$1"
  shift
  local stats="$out/stats"
  /usr/bin/time -f "%e %M" -o "$stats" "$@" >/dev/null 2>&1 || true
  cat "$stats" >>"$log"
}

for f in "${files[@]}"; do
  name="$(basename "$f" .xps)"
  mkdir -p "$out/ours/$name"
  measure "$out/ours.log" "$ours" --dpi 600 "$f" -o "$out/ours/$name"
  measure "$out/mupdf.log" mutool draw -r 600 -o /dev/null "$f"
  rm -rf "$out/ours/$name"
done

summary() {
  awk '{ t += $1; if ($2 > m) m = $2 } END { printf "%.2f %d\n", t, m }' "$1"
}
read -r ours_s ours_kb < <(summary "$out/ours.log")
read -r mupdf_s mupdf_kb < <(summary "$out/mupdf.log")

echo "documents: ${#files[@]} (every page, 600 dpi)"
printf "xps2spdl:    %8.2f s   peak %8d KiB\n" "$ours_s" "$ours_kb"
printf "mutool draw: %8.2f s   peak %8d KiB\n" "$mupdf_s" "$mupdf_kb"
awk -v a="$ours_s" -v b="$mupdf_s" 'BEGIN {
  if (a > 0) printf "mutool time / xps2spdl time: %.2f (goal: 3.00 or more)\n", b / a;
  else print "xps2spdl time too small to compare"
}'
