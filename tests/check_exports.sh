#!/bin/sh
# The shared library must export exactly the eight entry points.
set -eu
lib="$1"
expected="XPS2SPDLClose
XPS2SPDLOpen
XPSEndCurElem
XPSEndElem
XPSReadAtt
XPSStartElem
XpsSetConvResAPI
XpsSetPageDevice"
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TWDBRVi]$/ {print $3}' | sed 's/@.*//' | sort)
if [ "$actual" != "$expected" ]; then
  echo "unexpected exported symbols:"; echo "$actual"
  exit 1
fi
echo "exports ok"
