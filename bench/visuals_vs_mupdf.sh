#!/usr/bin/env bash
# Visual-brush pages at 600 dpi, the cases of visual_bench.cpp: 1,000 small
# VisualBrush tiles, one page-sized visual and visuals nested three deep, this
# library against MuPDF (mutool) on the same .xps files, interleaved round by
# round: the pixels of each page (xps2spdl + spdl-render against mutool draw
# -r 600 -A 0) and the display lists alone (xps2spdl against mutool draw
# -F trace), as bench/mupdf_common.sh describes. Prints both tables, the
# ratios peer / ours of time and peak memory, and the goal: no slower.
#
# Not run by CI. Usage: bench/visuals_vs_mupdf.sh [BUILD_DIR] [ROUNDS]
# BUILD_DIR defaults to build/ (configured when new; xps2spdl and spdl-render
# are brought up to date); ROUNDS to 3. The pages are made here with python3.
set -euo pipefail
# shellcheck source=bench/mupdf_common.sh
. "$(dirname "$0")/mupdf_common.sh"

build="${1:-$bench_root/build}"
rounds="${2:-3}"
bench_setup "$build" python3

python3 - "$bench_out" <<'PY'
import sys
out = sys.argv[1]

def square(size):
    s, o = size * 0.8, size * 0.1
    return '<Path Data="M %g,%g l %g,0 0,%g -%g,0 Z" Fill="#C03020"/>' % (o, o, s, s, s)

def visual_path(x, y, size, content):
    return ('<Path Data="M %g,%g l %g,0 0,%g -%g,0 Z"><Path.Fill>'
            '<VisualBrush Viewbox="0,0,%g,%g" ViewboxUnits="Absolute" Viewport="%g,%g,%g,%g" '
            'ViewportUnits="Absolute" TileMode="None"><VisualBrush.Visual>%s'
            '</VisualBrush.Visual></VisualBrush></Path.Fill></Path>') % (
                x, y, size, size, size, size, size, x, y, size, size, content)

nested = square(300)
for _ in range(3):
    nested = visual_path(0, 0, 300, nested)
cases = {
    "small_tiles": "".join(visual_path(20 + (i % 40) * 19, 20 + (i // 40) * 40, 10, square(10))
                           for i in range(1000)),
    "page_sized": visual_path(0, 0, 816, square(816)),
    "nested_3": nested,
}
for name, body in cases.items():
    with open("%s/%s.fpage" % (out, name), "w") as f:
        f.write('<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="816" '
                'Height="1056">' + body + '</FixedPage>')
PY
for name in small_tiles page_sized nested_3; do
  bench_package "$bench_out/$name.xps" "$bench_out/$name.fpage"
  bench_case "$name" "$bench_out/$name.xps" rgb
done
bench_run "$rounds"

echo "visual-brush pages, RGB, $rounds rounds"
bench_summary 1 "no slower" 1
cat <<'NOTE'
- the work differs by design, not by the set-up: ours draws each visual
  off-screen (colour and alpha planes at the device resolution) and places
  the result as an image brush; mutool draws an untiled visual's content
  straight onto the page.
NOTE
