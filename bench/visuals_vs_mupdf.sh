#!/usr/bin/env bash
# Visual-brush pages at 600 dpi, the cases of visual_bench.cpp: 1,000 small
# VisualBrush tiles, one page-sized visual and visuals nested three deep,
# converted by this library through the host program (xps2spdl) and rendered
# by MuPDF (mutool draw -r 600 -o /dev/null) from the same .xps files,
# interleaved. Prints each page's whole-process time and peak resident
# memory on both sides and their ratio (goal: no slower).
#
# Not run by CI. Usage: bench/visuals_vs_mupdf.sh [BUILD_DIR] [ROUNDS]
# BUILD_DIR defaults to build/ (configured and built when the program is
# missing). The pages are made here with python3 (zipfile).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-3}"

need=()
command -v mutool >/dev/null 2>&1 || need+=(mupdf-tools)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
if [ ! -x "$build/tools/xps2spdl" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j4 --target xps2spdl-cli >/dev/null
fi
ours="$build/tools/xps2spdl"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

python3 - "$out" <<'PY'
import sys, zipfile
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
    page = ('<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="816" Height="1056">'
            + body + '</FixedPage>')
    with zipfile.ZipFile("%s/%s.xps" % (out, name), "w") as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/>'
                   '<Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>'
                   '<Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/>'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="R0" Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" Target="/doc.fdseq"/></Relationships>')
        z.writestr("doc.fdseq", '<FixedDocumentSequence xmlns="http://schemas.microsoft.com/xps/2005/06">'
                   '<DocumentReference Source="/doc.fdoc"/></FixedDocumentSequence>')
        z.writestr("doc.fdoc", '<FixedDocument xmlns="http://schemas.microsoft.com/xps/2005/06">'
                   '<PageContent Source="/1.fpage"/></FixedDocument>')
        z.writestr("1.fpage", page)
PY

# Runs one command under /usr/bin/time; prints "seconds kilobytes".
measure() {
  /usr/bin/time -f "%e %M" -o "$out/stats" "$@" >/dev/null 2>&1 || echo "(failed: $*)" >&2
  cat "$out/stats"
}

printf "%-12s %5s %10s %10s %10s %10s %8s\n" page round ours_s ours_MB mupdf_s mupdf_MB ratio
for round in $(seq "$rounds"); do
  for f in "$out"/*.xps; do
    name="$(basename "$f" .xps)"
    mkdir -p "$out/o"
    read -r ot om < <(measure "$ours" --dpi 600 "$f" -o "$out/o")
    rm -rf "$out/o"
    read -r mt mm < <(measure mutool draw -r 600 -o /dev/null "$f")
    ratio=$(awk -v a="$ot" -v b="$mt" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "n/a" }')
    printf "%-12s %5s %10s %10d %10s %10d %8s\n" "$name" "$round" "$ot" $((om / 1024)) "$mt" $((mm / 1024)) "$ratio"
  done
done
echo "ratio = mupdf time / our time (above 1: we are faster). Ours draws each visual off-screen"
echo "and writes the page's display list to disk; mutool also rasterizes the whole page."
