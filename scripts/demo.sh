#!/usr/bin/env bash
# Installs what is needed, builds, converts the example package in examples/
# and prints the page summaries and the display list of page 1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
out=build/demo-output
rm -rf "$out"
status=0
./build/tools/xps2spdl build/examples/example.xps -o "$out" || status=$?
if [ -f "$out/page-0001.spdl" ]; then
  echo "--- spdl-dump $out/page-0001.spdl"
  ./build/tools/spdl-dump "$out/page-0001.spdl"
else
  echo "--- page 1 was not converted (the library does not accept all of its markup yet)"
fi
echo "--- xps2spdl exit status: $status"
