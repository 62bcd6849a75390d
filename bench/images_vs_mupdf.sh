#!/usr/bin/env bash
# Image pages at 600 dpi: a 6000 x 4000 RGB photograph placed at 1:1, reduced
# 4:1, enlarged 4x and rotated 30 degrees, converted by this library through
# the host program (xps2spdl, RGB and --gray) and rendered by MuPDF
# (mutool draw -r 600 -o /dev/null) from the same .xps files, interleaved.
# Prints each page's whole-process time and peak resident memory on both
# sides and their ratio (goal: never slower; 3 times faster upright).
#
# Not run by CI. Usage: bench/images_vs_mupdf.sh [BUILD_DIR]
# BUILD_DIR defaults to build/ (configured and built when the program is
# missing). The pages are made here with python3 (zipfile) and a PNG written
# by python3's zlib.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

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

# One .xps per placement: an A4 page (816 x 1056) whose one Path is filled
# with the image through the Viewport and brush Transform of the case.
python3 - "$out" <<'PY'
import struct, sys, zipfile, zlib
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
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + \
      chunk(b"IDAT", zlib.compress(bytes(rows), 1)) + chunk(b"IEND", b"")
cases = {
    "upright_1to1": ("0,0,960,640", ""),
    "down_4to1": ("0,0,240,160", ""),
    "up_4x": ("0,0,3840,2560", ""),
    "rotated_30": ("0,0,960,640", ' Transform="0.866,0.5,-0.5,0.866,400,0"'),
}
for name, (viewport, transform) in cases.items():
    page = ('<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="816" Height="1056">'
            '<Path Data="M 0,0 L 816,0 816,1056 0,1056 Z"><Path.Fill>'
            '<ImageBrush ImageSource="/img.png" Viewbox="0,0,6000,4000" ViewboxUnits="Absolute" '
            'Viewport="%s" ViewportUnits="Absolute" TileMode="None"%s/>'
            '</Path.Fill></Path></FixedPage>') % (viewport, transform)
    with zipfile.ZipFile("%s/%s.xps" % (out, name), "w") as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/>'
                   '<Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>'
                   '<Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/>'
                   '<Default Extension="png" ContentType="image/png"/>'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="R0" Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" Target="/doc.fdseq"/></Relationships>')
        z.writestr("doc.fdseq", '<FixedDocumentSequence xmlns="http://schemas.microsoft.com/xps/2005/06">'
                   '<DocumentReference Source="/doc.fdoc"/></FixedDocumentSequence>')
        z.writestr("doc.fdoc", '<FixedDocument xmlns="http://schemas.microsoft.com/xps/2005/06">'
                   '<PageContent Source="/1.fpage"/></FixedDocument>')
        z.writestr("1.fpage", page)
        z.writestr("img.png", png)
PY

# Runs one command under /usr/bin/time; prints "seconds kilobytes".
measure() {
  /usr/bin/time -f "%e %M" -o "$out/stats" "$@" >/dev/null 2>&1 || echo "(failed: $*)" >&2
  cat "$out/stats"
}

printf "%-14s %-6s %10s %10s %10s %10s %8s\n" page output ours_s ours_MB mupdf_s mupdf_MB ratio
for f in "$out"/*.xps; do
  name="$(basename "$f" .xps)"
  for mode in rgb gray; do
    flag=()
    [ "$mode" = gray ] && flag=(--gray)
    mkdir -p "$out/o"
    read -r ot om < <(measure "$ours" --dpi 600 "${flag[@]}" "$f" -o "$out/o")
    rm -rf "$out/o"
    mflag=()
    [ "$mode" = gray ] && mflag=(-c gray)
    read -r mt mm < <(measure mutool draw -r 600 "${mflag[@]}" -o /dev/null "$f")
    ratio=$(awk -v a="$ot" -v b="$mt" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "n/a" }')
    printf "%-14s %-6s %10s %10d %10s %10d %8s\n" "$name" "$mode" "$ot" $((om / 1024)) "$mt" $((mm / 1024)) "$ratio"
  done
done
echo "ratio = mupdf time / our time (above 1: we are faster). Both sides decode the PNG;"
echo "ours writes the display list to disk, mutool renders to /dev/null."
