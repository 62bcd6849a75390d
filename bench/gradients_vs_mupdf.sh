#!/usr/bin/env bash
# One Letter page filled by a linear gradient (top half) and a radial
# gradient (bottom half) at 600 dpi: this library through the host program
# (xps2spdl) next to MuPDF's renderer (mutool draw -r 600 -o /dev/null) on the
# same package, alternating, ROUNDS times each. Prints the total time of each,
# their ratio (goal: ours at least 3 times faster) and the peak resident
# memory of each.
#
# Fairness: mutool rasterises the whole page into pixels; xps2spdl writes a
# display list whose gradients are a ramp tile and a ring raster at 288-300
# dpi that the printer expands. The ratio thus compares the work each tool
# does for its users, not the same output; it flatters us.
#
# Not run by CI. Usage: bench/gradients_vs_mupdf.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-10}"

need=()
command -v mutool >/dev/null 2>&1 || need+=(mupdf-tools)
command -v zip >/dev/null 2>&1 || need+=(zip)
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
stage="$out/stage"
mkdir -p "$stage/_rels" "$stage/Documents/1/Pages"
cp "$root/examples/example/[Content_Types].xml" "$stage/"
cp "$root/examples/example/_rels/.rels" "$stage/_rels/"
cp "$root/examples/example/FixedDocumentSequence.fdseq" "$stage/"
cp "$root/examples/example/Documents/1/FixedDocument.fdoc" "$stage/Documents/1/"
cat >"$stage/Documents/1/Pages/1.fpage" <<'EOF'
<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="816" Height="1056" xml:lang="en-US">
  <Path Data="M 0,0 L 816,0 816,528 0,528 Z">
    <Path.Fill>
      <LinearGradientBrush MappingMode="Absolute" StartPoint="0,0" EndPoint="816,528">
        <LinearGradientBrush.GradientStops>
          <GradientStop Color="#FF2040C0" Offset="0"/>
          <GradientStop Color="#FFF0E020" Offset="0.5"/>
          <GradientStop Color="#FFC02040" Offset="1"/>
        </LinearGradientBrush.GradientStops>
      </LinearGradientBrush>
    </Path.Fill>
  </Path>
  <Path Data="M 0,528 L 816,528 816,1056 0,1056 Z">
    <Path.Fill>
      <RadialGradientBrush MappingMode="Absolute" Center="408,792" GradientOrigin="300,700"
                           RadiusX="400" RadiusY="264" SpreadMethod="Reflect">
        <RadialGradientBrush.GradientStops>
          <GradientStop Color="#FFFFFFFF" Offset="0"/>
          <GradientStop Color="#FF0060A0" Offset="1"/>
        </RadialGradientBrush.GradientStops>
      </RadialGradientBrush>
    </Path.Fill>
  </Path>
</FixedPage>
EOF
xps="$out/gradients.xps"
(cd "$stage" && zip -X -q -nw "$xps" "[Content_Types].xml" &&
  zip -X -q -r -D "$xps" _rels FixedDocumentSequence.fdseq Documents)

# Runs one command under /usr/bin/time; appends "seconds kilobytes" to $2.
measure() {
  local log="$1"
  shift
  local stats="$out/stats"
  /usr/bin/time -f "%e %M" -o "$stats" "$@" >/dev/null 2>&1 || true
  cat "$stats" >>"$log"
}

"$ours" --paper Letter --dpi 600 "$xps" -o "$out/check" >/dev/null ||
  { echo "xps2spdl failed on the page" >&2; exit 1; }
for _ in $(seq "$rounds"); do
  measure "$out/ours.log" "$ours" --paper Letter --dpi 600 "$xps" -o "$out/ours"
  measure "$out/mupdf.log" mutool draw -r 600 -o /dev/null "$xps"
done

summary() {
  awk '{ t += $1; if ($2 > m) m = $2 } END { printf "%.2f %d\n", t, m }' "$1"
}
read -r ours_s ours_kb < <(summary "$out/ours.log")
read -r mupdf_s mupdf_kb < <(summary "$out/mupdf.log")

echo "one page, two gradients, 600 dpi, $rounds rounds"
printf "xps2spdl:    %8.2f s   peak %8d KiB\n" "$ours_s" "$ours_kb"
printf "mutool draw: %8.2f s   peak %8d KiB\n" "$mupdf_s" "$mupdf_kb"
awk -v a="$ours_s" -v b="$mupdf_s" 'BEGIN {
  if (a > 0) printf "mutool time / xps2spdl time: %.2f (goal: 3.00 or more)\n", b / a;
  else print "xps2spdl time too small to compare"
}'
