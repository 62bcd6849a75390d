#!/usr/bin/env bash
# compare_mutool.sh BUILD_DIR [OUT_DIR]: every corpus page at 150 dpi drawn by
# xps2spdl + spdl-render (placement 12, orientation 2, paper the size of
# mutool's image of the page) next to `mutool draw -r 150 -A 0`, and the share
# of pixels that differ after a one-pixel tolerance (png-compare), worst first.
# Debian's mupdf-tools is installed when missing.
set -euo pipefail
build=${1:?usage: compare_mutool.sh BUILD_DIR [OUT_DIR]}
out=${2:-$build/compare-mutool}
corpus=$(cd "$(dirname "$0")/../.." && pwd)/shared/corpus
[ -d "$corpus" ] || corpus=/work/shared/corpus
if ! command -v mutool >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mupdf-tools >/dev/null
fi
for tool in xps2spdl spdl-render png-compare; do
  [ -x "$build/tools/$tool" ] || { echo "missing $build/tools/$tool (build first)"; exit 1; }
done
rm -rf "$out" && mkdir -p "$out"
results=$out/results.txt
: >"$results"
for doc in "$corpus"/*.xps; do
  name=$(basename "$doc" .xps)
  mkdir -p "$out/$name"
  if ! mutool draw -q -r 150 -A 0 -o "$out/$name/mutool-%d.png" "$doc" >/dev/null 2>&1; then
    echo "$name: mutool cannot draw it" >>"$out/skipped.txt"
    continue
  fi
  for ref in "$out/$name"/mutool-*.png; do
    page=${ref##*/mutool-}
    page=${page%.png}
    # Pixel size of mutool's page image -> paper in mm at 150 dpi.
    read -r w h < <("$build/tools/png-compare" --size "$ref")
    paper=$(awk -v w="$w" -v h="$h" 'BEGIN { printf "%.3fx%.3f", w * 25.4 / 150, h * 25.4 / 150 }')
    dir=$out/$name/page-$page
    mkdir -p "$dir"
    WINDIR=${WINDIR:-/nonexistent} "$build/tools/xps2spdl" "$doc" -o "$dir" --dpi 150 \
      --placement 12 --orientation 2 --paper "$paper" --pages "$page" >/dev/null 2>&1 || true
    spdl=$(ls "$dir"/*.spdl 2>/dev/null | head -1 || true)
    if [ -z "$spdl" ]; then
      echo "1.000000 $name page $page (xps2spdl wrote no page)" >>"$results"
      continue
    fi
    "$build/tools/spdl-render" "$spdl" "$dir/xps2spdl.png" 2>>"$out/render-errors.txt" || true
    share=$("$build/tools/png-compare" "$ref" "$dir/xps2spdl.png" || echo 1.000000)
    echo "$share $name page $page" >>"$results"
  done
done
sort -rn "$results" | awk '{ printf "%6.2f%%  %s\n", $1 * 100, substr($0, index($0, " ") + 1) }'
