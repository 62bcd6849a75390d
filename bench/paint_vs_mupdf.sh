#!/usr/bin/env bash
# Every page of the corpus documents at 600 dpi, this library against MuPDF
# (mutool) on the same files, interleaved round by round: the pixels of each
# page (xps2spdl + spdl-render against mutool draw -r 600 -A 0) and the
# display lists alone (xps2spdl against mutool draw -F trace), as
# bench/mupdf_common.sh describes. Prints both tables, the ratios peer / ours
# of time and peak memory, and the goal: ours at least 3 times faster.
#
# Not run by CI. Usage: bench/paint_vs_mupdf.sh [BUILD_DIR] [CORPUS_DIR] [ROUNDS]
# BUILD_DIR defaults to build/ (configured when new; xps2spdl and spdl-render
# are brought up to date); CORPUS_DIR to ../shared/corpus beside the project (see
# bench_corpus); ROUNDS to 3.
set -euo pipefail
# shellcheck source=bench/mupdf_common.sh
. "$(dirname "$0")/mupdf_common.sh"

build="${1:-$bench_root/build}"
bench_setup "$build"
corpus="$(bench_corpus "${2:-}" "$build")"
rounds="${3:-3}"

shopt -s nullglob
files=("$corpus"/*.xps)
if [ ${#files[@]} -eq 0 ]; then
  echo "no .xps files in ${corpus:-the corpus (give CORPUS_DIR)}" >&2
  exit 1
fi
for f in "${files[@]}"; do
  bench_case "$(basename "$f" .xps)" "$f" rgb
done
bench_run "$rounds"

echo "corpus: $corpus, ${#files[@]} documents, every page, RGB, $rounds rounds"
bench_summary 3 "ours at least 3 times faster"
