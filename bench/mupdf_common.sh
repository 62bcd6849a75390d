# shellcheck shell=bash
# Shared by bench/*_vs_mupdf.sh (sourced, not run): the set-up, the package
# writer, the interleaved measurement and the summary of a comparison of this
# library with MuPDF's mutool on the same .xps files.
#
# Two comparisons per case, both printed:
#   pixels        ours: xps2spdl, then spdl-render --pnm of every page file
#                 (the library's band renderer); peer: mutool draw -r DPI -A 0
#                 -B 512 -F pnm. Both draw every page at DPI into 8-bit pixels
#                 on white paper of the same size (mutool's page box; ours
#                 through placement 12, orientation 2 and a paper of mutool's
#                 pixel size), RGB or gray as the case says, aliased on both
#                 sides (spdl-render sets whole pixels; -A 0 turns mutool's
#                 anti-aliasing off), in bands of 512 rows, each band written
#                 as binary PNM rows to /dev/null as soon as it is drawn.
#   display list  ours: xps2spdl alone (page files written); peer: mutool
#                 draw -F trace -o /dev/null (the page interpreted into its
#                 display list and replayed as a text trace, no pixels).
# Each round runs every case, both sides one after the other, the order
# reversed every other round; a case's time is the median of its rounds, its
# memory the largest peak resident set of any of its processes. Ratios are
# peer / ours: above 1, we are faster (time) or smaller (memory). "n/a" where
# mutool refuses the input (non-zero exit), "fail" where ours does.
#
# Use: bench_setup BUILD_DIR [DEBIAN_PACKAGE...]; bench_case NAME FILE.xps
# rgb|gray (once per case); bench_run ROUNDS; bench_summary GOAL TEXT
# [CASE_GOAL]. The time ratios of the cases are left in $bench_out/pixels.ratios
# and $bench_out/list.ratios ("CASE RATIO" lines) for goals of a script's own.

export LC_ALL=C  # decimal points in $EPOCHREALTIME and awk

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench_dpi=600
bench_band=512
bench_names=() bench_files=() bench_colours=() bench_papers=() bench_pages=()

# Installs what is missing (mutool, GNU time, the given Debian packages), builds
# xps2spdl and spdl-render in BUILD_DIR (configured for Release when new), and
# makes the scratch folder $bench_out (removed at exit).
bench_setup() {
  local build="$1"
  shift
  local need=() pkg
  command -v mutool >/dev/null 2>&1 || need+=(mupdf-tools)
  [ -x /usr/bin/time ] || need+=(time)
  for pkg in "$@"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
  done
  if [ ${#need[@]} -gt 0 ]; then
    echo "installing: ${need[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  fi
  # Built every time (nothing to do when up to date), so that a stale program
  # is not measured.
  local log="$build/bench-build.log"
  mkdir -p "$build"
  if ! { { [ -f "$build/CMakeCache.txt" ] ||
           cmake -S "$bench_root" -B "$build" -DCMAKE_BUILD_TYPE=Release; } &&
         cmake --build "$build" -j4 --target xps2spdl-cli spdl-render; } >"$log" 2>&1; then
    tail -30 "$log"
    echo "building xps2spdl and spdl-render in $build failed (whole log: $log)" >&2
    exit 1
  fi
  bench_ours="$build/tools/xps2spdl"
  bench_render="$build/tools/spdl-render"
  bench_out="$(mktemp -d)"
  # shellcheck disable=SC2064  # the folder is known now
  trap "rm -rf '$bench_out'" EXIT
  bench_log="$bench_out/times.log"
  : >"$bench_log"
}

# The corpus folder: CORPUS if given, else ../shared/corpus beside the project
# (for a git worktree also beside its main checkout), else the folder the build
# was configured with (XPS2SPDL_CORPUS_DIR).
bench_corpus() {
  local given="$1" build="$2" dir common
  if [ -n "$given" ]; then
    echo "$given"
    return
  fi
  dir="$bench_root/../shared/corpus"
  if [ ! -d "$dir" ] && common="$(git -C "$bench_root" rev-parse --path-format=absolute \
                                    --git-common-dir 2>/dev/null)"; then
    dir="$(dirname "$common")/../shared/corpus"
  fi
  if [ ! -d "$dir" ] && [ -f "$build/CMakeCache.txt" ]; then
    dir="$(sed -n 's/^XPS2SPDL_CORPUS_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")"
  fi
  if [ -d "$dir" ]; then (cd "$dir" && pwd); else echo "$dir"; fi
}

# bench_package OUT.xps PAGE.fpage [PART...]: a one-page package whose page is
# PAGE.fpage (stored as /1.fpage) and whose other parts (images) are stored
# under their base names at the package root.
bench_package() {
  python3 - "$@" <<'PY'
import os, sys, zipfile
out, page, parts = sys.argv[1], sys.argv[2], sys.argv[3:]
types = "".join('<Default Extension="%s" ContentType="%s"/>' % t for t in (
    ("fdseq", "application/vnd.ms-package.xps-fixeddocumentsequence+xml"),
    ("fdoc", "application/vnd.ms-package.xps-fixeddocument+xml"),
    ("fpage", "application/vnd.ms-package.xps-fixedpage+xml"),
    ("png", "image/png"), ("jpg", "image/jpeg"), ("tif", "image/tiff"),
    ("rels", "application/vnd.openxmlformats-package.relationships+xml")))
with zipfile.ZipFile(out, "w") as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns='
               '"http://schemas.openxmlformats.org/package/2006/content-types">%s</Types>' % types)
    z.writestr("_rels/.rels",
               '<?xml version="1.0"?><Relationships xmlns='
               '"http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="R0" Type="http://schemas.microsoft.com/xps/2005/06/'
               'fixedrepresentation" Target="/doc.fdseq"/></Relationships>')
    z.writestr("doc.fdseq", '<FixedDocumentSequence xmlns="http://schemas.microsoft.com/xps/2005/06">'
               '<DocumentReference Source="/doc.fdoc"/></FixedDocumentSequence>')
    z.writestr("doc.fdoc", '<FixedDocument xmlns="http://schemas.microsoft.com/xps/2005/06">'
               '<PageContent Source="/1.fpage"/></FixedDocument>')
    z.write(page, "1.fpage")
    for part in parts:
        z.write(part, os.path.basename(part))
PY
}

# The page boxes mutool finds, one "width height" line (points) a page;
# nothing when it refuses the file.
bench_page_boxes() {
  mutool draw -q -F trace -o - "$1" 2>/dev/null |
    sed -n 's/.*<page [^>]*mediabox="\([^"]*\)".*/\1/p' |
    awk '{ printf "%s %s\n", $3 - $1, $4 - $2 }' || true
}

# Our paper for a page box in points: mm of mutool's pixel size at the dpi
# (it rounds a partial pixel up), half a dot more so that ours truncates to
# the same count.
bench_paper() {
  awk -v w="$1" -v h="$2" -v dpi="$bench_dpi" 'function dots(p, d) {
      d = p * dpi / 72 - 0.001; return d == int(d) ? d : int(d) + 1 }
    BEGIN { printf "%.3fx%.3f", (dots(w) + 0.5) * 25.4 / dpi, (dots(h) + 0.5) * 25.4 / dpi }'
}

# bench_case NAME FILE.xps rgb|gray: one case of every round; a document whose
# pages differ in size becomes one case a page (NAME/pK).
bench_case() {
  local name="$1" file="$2" colour="$3" boxes first count
  boxes="$(bench_page_boxes "$file")"
  count="$(printf '%s\n' "$boxes" | grep -c . || true)"
  first="$(printf '%s\n' "$boxes" | head -1)"
  if [ "$count" -eq 0 ]; then
    first="$(awk 'BEGIN { print 210 * 72 / 25.4, 297 * 72 / 25.4 }')"  # A4; mutool refuses it
  fi
  # shellcheck disable=SC2086  # two numbers
  if [ "$count" -le 1 ] || [ "$(printf '%s\n' "$boxes" | sort -u | wc -l)" -eq 1 ]; then
    bench_names+=("$name") bench_files+=("$file") bench_colours+=("$colour")
    bench_papers+=("$(bench_paper $first)") bench_pages+=("")
    return
  fi
  local page=0 box
  while read -r box; do
    page=$((page + 1))
    bench_names+=("$name/p$page") bench_files+=("$file") bench_colours+=("$colour")
    # shellcheck disable=SC2086
    bench_papers+=("$(bench_paper $box)") bench_pages+=("$page")
  done <<<"$boxes"
}

# bench_measure CASE SIDE ROUND COMMAND...: one timed run of COMMAND (wall
# time around /usr/bin/time, which gives the peak resident set); appends
# "CASE SIDE ROUND SECONDS KIB STATUS" to the log. The command's stderr is
# left in $bench_out/stderr.
bench_measure() {
  local name="$1" side="$2" round="$3" start end status=0 kib
  shift 3
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$bench_out/rss" "$@" >/dev/null 2>"$bench_out/stderr" || status=$?
  end=$EPOCHREALTIME
  kib="$(tail -1 "$bench_out/rss")"
  if [ "$status" -ne 0 ] && [ ! -f "$bench_out/why-$side-${name//\//_}" ]; then
    { echo "$* (exit $status):"; head -5 "$bench_out/stderr"; } >"$bench_out/why-$side-${name//\//_}"
  fi
  awk -v n="$name" -v s="$side" -v r="$round" -v a="$start" -v b="$end" -v k="$kib" -v x="$status" \
    'BEGIN { printf "%s %s %s %.6f %s %s\n", n, s, r, b - a, k, x }' >>"$bench_log"
}

# Our side of case I in round R: the page files, then each page drawn.
bench_ours_side() {
  local i="$1" round="$2" name="${bench_names[$1]}" dir="$bench_out/pages" page
  local opts=(--dpi "$bench_dpi" --placement 12 --orientation 2 --paper "${bench_papers[$i]}")
  [ "${bench_colours[$i]}" = gray ] && opts+=(--gray)
  [ -n "${bench_pages[$i]}" ] && opts+=(--pages "${bench_pages[$i]}")
  rm -rf "$dir"
  bench_measure "$name" ours_list "$round" "$bench_ours" "${opts[@]}" "${bench_files[$i]}" -o "$dir"
  for page in "$dir"/*.spdl; do
    [ -f "$page" ] || continue
    bench_measure "$name" ours_draw "$round" "$bench_render" "$page" /dev/null --pnm \
      --band "$bench_band" --time
    # The library's share: spdl-render's own time in the band renderer.
    sed -n "s|^spdl-render: band rendering \([0-9.]*\) s|$name ours_band $round \1 0 0|p" \
      "$bench_out/stderr" >>"$bench_log"
  done
  rm -rf "$dir"
}

# The peer's side of case I in round R: the pixels, then the trace.
bench_peer_side() {
  local i="$1" round="$2" name="${bench_names[$1]}" pages=()
  [ -n "${bench_pages[$i]}" ] && pages=("${bench_pages[$i]}")
  bench_measure "$name" peer_draw "$round" mutool draw -q -r "$bench_dpi" -A 0 -B "$bench_band" \
    -c "${bench_colours[$i]}" -F pnm -o /dev/null "${bench_files[$i]}" "${pages[@]}"
  bench_measure "$name" peer_list "$round" mutool draw -q -F trace -o /dev/null \
    "${bench_files[$i]}" "${pages[@]}"
}

# bench_run ROUNDS: every case every round, the sides in turn.
bench_run() {
  local rounds="$1" round i
  for ((round = 1; round <= rounds; ++round)); do
    printf "round %d of %d\r" "$round" "$rounds" >&2
    for i in "${!bench_names[@]}"; do
      if ((round % 2)); then
        bench_ours_side "$i" "$round"
        bench_peer_side "$i" "$round"
      else
        bench_peer_side "$i" "$round"
        bench_ours_side "$i" "$round"
      fi
    done
  done
  printf "%20s\r" "" >&2
}

# bench_summary GOAL TEXT [CASE_GOAL]: the two tables, their totals against
# GOAL (peer time / ours at least GOAL, TEXT says what it stands for), the
# slowest case against CASE_GOAL when given, and why a side failed.
bench_summary() {
  local goal="$1" text="$2" case_goal="${3:-}" order
  order="$(printf '%s\n' "${bench_names[@]}")"
  echo "dpi $bench_dpi, cases ${#bench_names[@]}, median of the rounds, peak RSS of any round"
  echo
  echo "pixels: xps2spdl + spdl-render against mutool draw -r $bench_dpi -A 0 -B $bench_band," \
    "both writing PNM to /dev/null"
  bench_table ours_list+ours_draw peer_draw "$goal" "$text" "$case_goal" \
    "$bench_out/pixels.ratios" <<<"$order"
  # Over every round of every case: the band renderer's share of our time,
  # and the peer against xps2spdl + the band renderer alone.
  awk '$2 == "ours_band" { band += $4 } $2 == "ours_list" { list += $4 }
       $2 == "ours_draw" { draw += $4 } $2 == "peer_draw" { peer += $4 }
       END {
         if (list + draw <= 0) exit
         printf "the library band renderer (spdl-render --time): %.0f %% of our time;\n",
                100 * band / (list + draw)
         if (list + band > 0)
           printf "peer time / (xps2spdl + band renderer alone): %.2f (flatters us: leaves out\n" \
                  "spdl-render'"'"'s start, file read, framing check and PNM rows)\n",
                  peer / (list + band)
       }' "$bench_log"
  echo
  echo "display list: xps2spdl (page files) against mutool draw -F trace -o /dev/null"
  bench_table ours_list peer_list "$goal" "$text" "$case_goal" \
    "$bench_out/list.ratios" <<<"$order"
  local why
  for why in "$bench_out"/why-*; do
    [ -f "$why" ] || continue
    echo
    echo "${why##*/why-}: $(cat "$why")"
  done
  cat <<'NOTE'

Where the comparison still flatters a side, for every case:
- pixels, the peer: ours is two programs with a page file between them
  (written, read back and its framing checked before drawing), one
  spdl-render a page; the library draws planar bands that spdl-render
  interleaves into PNM rows, while mutool's pixmap is interleaved already;
  ours matches colours through Little CMS, this mutool has no ICC support.
- display list, the peer: the trace does not depend on the dpi and draws
  nothing (it prints glyphs, shadings and image placements; it does decode
  the images), while our page files hold every shape as device spans, every
  glyph as a bitmap, gradients as ramps and images placed in device space.
- display list, us: the trace prints every call as XML text, more output
  work than our binary records.
NOTE
}

# bench_table OURS PEER GOAL TEXT CASE_GOAL RATIOS < case names: one row a case
# (OURS may add sides with +), the total over the cases both sides did, the
# goals; "CASE RATIO" lines to the file RATIOS.
bench_table() {
  awk -v ours="$1" -v peer="$2" -v goal="$3" -v text="$4" -v case_goal="$5" -v ratios="$6" \
      -v logfile="$bench_log" '
    function median(list,   n, v, i, j, t) {
      n = split(list, v, " ")
      for (i = 2; i <= n; ++i)
        for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    function ratio(a, b) { return a > 0 ? sprintf("%.2f", b / a) : "n/a" }
    BEGIN {
      n = split(ours, o, "+"); for (i = 1; i <= n; ++i) mine[o[i]] = 1
      while ((getline line < logfile) > 0) {
        split(line, f, " ")
        if (f[2] in mine) side = f[1] SUBSEP "ours"
        else if (f[2] == peer) side = f[1] SUBSEP "peer"
        else continue
        key = side SUBSEP f[3]
        if (!(key in t)) rounds[side] = rounds[side] " " f[3]
        t[key] += f[4]
        if (f[5] + 0 > kib[side]) kib[side] = f[5] + 0
        if (f[6] != 0) bad[side] = 1
      }
      printf "%-24s %9s %9s %9s %9s %7s %7s\n", "case", "ours_s", "ours_MiB", "peer_s", "peer_MiB",
             "time", "memory"
    }
    {
      c = $0; so = c SUBSEP "ours"; sp = c SUBSEP "peer"
      split(substr(rounds[so], 2), r, " "); list = ""
      for (i in r) list = list " " t[so SUBSEP r[i]]
      os = median(substr(list, 2))
      split(substr(rounds[sp], 2), r, " "); list = ""
      for (i in r) list = list " " t[sp SUBSEP r[i]]
      ps = median(substr(list, 2))
      oc = bad[so] ? "fail" : sprintf("%.3f", os); om = sprintf("%.0f", kib[so] / 1024)
      pc = bad[sp] ? "n/a" : sprintf("%.3f", ps); pm = bad[sp] ? "n/a" : sprintf("%.0f", kib[sp] / 1024)
      if (bad[so] || bad[sp]) { tr = "n/a"; mr = "n/a" }
      else {
        tr = ratio(os, ps); mr = ratio(kib[so], kib[sp])
        to += os; tp += ps; ++done
        if (os > 0 && (done == 1 || ps / os < slowest)) { slowest = ps / os; slow = c }
        if (kib[so] > ko) ko = kib[so]
        if (kib[sp] > kp) kp = kib[sp]
      }
      printf "%-24s %9s %9s %9s %9s %7s %7s\n", c, oc, om, pc, pm, tr, mr
      print c, tr > ratios
    }
    END {
      if (done == 0) { print "no case that both sides did"; exit }
      printf "%-24s %9.3f %9.0f %9.3f %9.0f %7s %7s\n", "total (" done " cases)", to, ko / 1024,
             tp, kp / 1024, ratio(to, tp), ratio(ko, kp)
      printf "peer time / ours: %s (goal: %.2f or more, %s: %s); peer peak memory / ours: %s\n",
             ratio(to, tp), goal, text, (to > 0 && tp / to >= goal) ? "met" : "missed", ratio(ko, kp)
      if (case_goal != "")
        printf "slowest case: %s, %.2f (goal: every case %.2f or more: %s)\n", slow, slowest,
               case_goal, (slowest >= case_goal) ? "met" : "missed"
    }'
}
