#!/usr/bin/env bash
# One Letter page filled by a linear gradient (top half) and a radial
# gradient (bottom half) at 600 dpi, this library against MuPDF (mutool) on
# the same package, interleaved round by round: the page's pixels
# (xps2spdl + spdl-render against mutool draw -r 600 -A 0) and its display
# list alone (xps2spdl against mutool draw -F trace), as bench/mupdf_common.sh
# describes. Prints both tables, the ratios peer / ours of time and peak
# memory, and the goal: ours at least 3 times faster.
#
# Not run by CI. Usage: bench/gradients_vs_mupdf.sh [BUILD_DIR] [ROUNDS]
# BUILD_DIR defaults to build/ (configured when new; xps2spdl and spdl-render
# are brought up to date); ROUNDS to 10.
set -euo pipefail
# shellcheck source=bench/mupdf_common.sh
. "$(dirname "$0")/mupdf_common.sh"

build="${1:-$bench_root/build}"
rounds="${2:-10}"
bench_setup "$build" python3

cat >"$bench_out/1.fpage" <<'PAGE'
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
PAGE
bench_package "$bench_out/gradients.xps" "$bench_out/1.fpage"
bench_case gradients "$bench_out/gradients.xps" rgb
bench_run "$rounds"

echo "one page, two gradients, RGB, $rounds rounds"
bench_summary 3 "ours at least 3 times faster"
cat <<'NOTE'
- pixels, us: our display list holds each gradient as a colour ramp tile
  and a ring raster at 288-300 dpi that the renderer expands to 600 dpi;
  mutool computes the shading at every 600 dpi pixel.
NOTE
