#!/usr/bin/env bash
# Image pages at 600 dpi: a 6000 x 4000 RGB photograph placed at 1:1, reduced
# 4:1, enlarged 4x and rotated 30 degrees, in RGB and gray, this library
# against MuPDF (mutool) on the same .xps files, interleaved round by round:
# the pixels of each page (xps2spdl + spdl-render against mutool draw -r 600
# -A 0) and the display lists alone (xps2spdl against mutool draw -F trace),
# as bench/mupdf_common.sh describes. Prints both tables, the ratios peer /
# ours of time and peak memory, and the goals: never slower, 3 times faster
# upright.
#
# Not run by CI. Usage: bench/images_vs_mupdf.sh [BUILD_DIR] [ROUNDS]
# BUILD_DIR defaults to build/ (configured when new; xps2spdl and spdl-render
# are brought up to date); ROUNDS to 3. The pages are made here with python3 (the PNG
# through its zlib).
set -euo pipefail
# shellcheck source=bench/mupdf_common.sh
. "$(dirname "$0")/mupdf_common.sh"

build="${1:-$bench_root/build}"
rounds="${2:-3}"
bench_setup "$build" python3

# img.png and one page per placement: an 816 x 1056 page whose one Path is
# filled with the image through the Viewport and brush Transform of the case.
python3 - "$bench_out" <<'PY'
import struct, sys, zlib
out = sys.argv[1]
w, h = 6000, 4000
rows = bytearray()
for y in range(h):
    row = bytearray(3 * w)
    row[0::3] = bytes((x * 7 + y * 3) & 255 for x in range(w))
    row[1::3] = bytes((x ^ y) & 255 for x in range(w))
    row[2::3] = bytes((x * y >> 4) & 255 for x in range(w))
    rows.append(0)
    rows += row
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
with open("%s/img.png" % out, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 1)) + chunk(b"IEND", b""))
cases = {
    "upright_1to1": ("0,0,960,640", ""),
    "down_4to1": ("0,0,240,160", ""),
    "up_4x": ("0,0,3840,2560", ""),
    "rotated_30": ("0,0,960,640", ' Transform="0.866,0.5,-0.5,0.866,400,0"'),
}
for name, (viewport, transform) in cases.items():
    with open("%s/%s.fpage" % (out, name), "w") as f:
        f.write('<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="816" Height="1056">'
                '<Path Data="M 0,0 L 816,0 816,1056 0,1056 Z"><Path.Fill>'
                '<ImageBrush ImageSource="/img.png" Viewbox="0,0,6000,4000" ViewboxUnits="Absolute" '
                'Viewport="%s" ViewportUnits="Absolute" TileMode="None"%s/>'
                '</Path.Fill></Path></FixedPage>' % (viewport, transform))
PY
for name in upright_1to1 down_4to1 up_4x rotated_30; do
  bench_package "$bench_out/$name.xps" "$bench_out/$name.fpage" "$bench_out/img.png"
  for colour in rgb gray; do
    bench_case "$name/$colour" "$bench_out/$name.xps" "$colour"
  done
done
bench_run "$rounds"

echo "image pages, $rounds rounds"
bench_summary 1 "never slower" 1
for table in pixels list; do
  awk -v t="$table" '$1 ~ /^upright/ { printf "%s, %s: %s (goal: 3.00 or more: %s)\n", t, $1, $2,
                                          ($2 != "n/a" && $2 >= 3) ? "met" : "missed" }' \
    "$bench_out/$table.ratios"
done
cat <<'NOTE'
- both sides decode the 72 MB PNG in every run of both tables (mutool's
  trace too, as its time and memory show), so that work is alike.
NOTE
