#!/usr/bin/env bash
# Installs what is needed, builds, converts the example package in examples/,
# prints the page summaries and the start of page 1's display list, and
# renders every page to a PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target xps2spdl-cli spdl-dump spdl-render example_xps >/dev/null
out=build/demo-output
rm -rf "$out"
status=0
echo "--- xps2spdl build/examples/example.xps -o $out"
./build/tools/xps2spdl build/examples/example.xps -o "$out" || status=$?
if [ -f "$out/page-0001.spdl" ]; then
  shown=25
  ./build/tools/spdl-dump "$out/page-0001.spdl" >"$out/page-0001.txt" || true
  total=$(wc -l <"$out/page-0001.txt")
  echo "--- spdl-dump $out/page-0001.spdl (first $shown of $total lines)"
  head -n "$shown" "$out/page-0001.txt"
  [ "$total" -le "$shown" ] || echo "... and $((total - shown)) more (all in $out/page-0001.txt)"
else
  echo "--- page 1 was not converted"
fi
rendered=0
for page in "$out"/page-*.spdl; do
  [ -e "$page" ] || continue
  ./build/tools/spdl-render "$page" "${page%.spdl}.png" && rendered=$((rendered + 1))
done
echo "--- pages rendered: $rendered, as $(cd "$out" && pwd)/page-NNNN.png"
echo "--- xps2spdl exit status: $status"
