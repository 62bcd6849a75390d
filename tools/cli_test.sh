#!/usr/bin/env bash
# The xps2spdl program end to end: summaries, exit status, page files that
# spdl-dump reads, messages for bad input and bad usage.
# usage: cli_test.sh XPS2SPDL SPDL_DUMP EXAMPLE.xps WORKDIR
set -uo pipefail
cli=$1 dump=$2 example=$3 work=$4
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work"
# The sRGB output profile is made in a cache folder of the test's own.
export XDG_CACHE_HOME=$work/cache
unset WINDIR

"$cli" "$example" -o "$work/out" >"$work/stdout" 2>"$work/stderr"
status=$?
[ "$status" -le 1 ] || fail "example: exit status $status"
grep -q '^page 1: ' "$work/stdout" || fail "example: no summary line for page 1"
grep -q '1 pages converted$' "$work/stdout" || fail "example: no closing count"
if grep -q '^page 1: FAILED' "$work/stdout"; then
  [ "$status" -eq 1 ] || fail "a failed page must give exit status 1"
  [ ! -e "$work/out/page-0001.spdl" ] || fail "a failed page must leave no file"
  grep -q 'line [0-9]' "$work/stderr" || fail "a failed page names its line"
else
  [ "$status" -eq 0 ] || fail "every page converted, yet exit status $status"
  "$dump" "$work/out/page-0001.spdl" >"$work/dump" || fail "spdl-dump cannot read page 1"
  head -1 "$work/dump" | grep -q '^M 4960 7016 600 600 100 8$' || fail "page 1 header"
fi

printf 'not a package' >"$work/bad.xps"
"$cli" "$work/bad.xps" -o "$work/out2" >/dev/null 2>"$work/stderr2"
[ $? -eq 1 ] || fail "a corrupt package must give exit status 1"
grep -q 'bad.xps: not a readable zip package' "$work/stderr2" || fail "corrupt package message"

"$cli" --dpi 0 "$example" -o "$work/out3" 2>/dev/null
[ $? -eq 2 ] || fail "bad usage must give exit status 2"
"$cli" "$example" 2>/dev/null
[ $? -eq 2 ] || fail "a missing -o must give exit status 2"
"$cli" "$example" -o "$work/out4" --output-profile 2>/dev/null
[ $? -eq 2 ] || fail "--output-profile without a file must give exit status 2"
[ -s "$work/cache/xps2spdl/system32/spool/drivers/color/NEVILA63.icc" ] ||
  fail "no sRGB output profile in the cache folder"
echo "xps2spdl end to end: ok"

# A page larger than the records' 16-bit coordinates is refused up front.
"$cli" --dpi 4800 "$example" -o "$work/out5" 2>"$work/stderr5"
[ $? -eq 2 ] || fail "--dpi 4800 on A4 must give exit status 2"
grep -q 'the largest dpi for this paper is 2802' "$work/stderr5" || fail "dpi refusal message"
"$cli" --dpi 2400 "$example" -o "$work/out6" >/dev/null 2>&1
[ $? -le 1 ] || fail "--dpi 2400 on A4 must be accepted"
# Page files are streamed under a temporary name: none is left behind.
! ls "$work/out" "$work/out6" | grep -q '\.tmp$' || fail "a temporary page file was left"
# A page that fails leaves neither its file nor a temporary one.
printf '<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="10" Height="10" xml:lang="en"><Bogus/></FixedPage>' >"$work/bad.fpage"
"$cli" "$work/bad.fpage" -o "$work/out7" >/dev/null 2>&1
[ $? -eq 1 ] || fail "a failing loose page must give exit status 1"
[ -z "$(ls -A "$work/out7" | grep -v '\.icc$')" ] || fail "a failed page left a file: $(ls "$work/out7")"
exit 0
