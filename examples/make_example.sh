#!/usr/bin/env bash
# Builds examples/example.xps from the text sources in examples/example/: the
# page image is made by make-example-parts, the DejaVu font is embedded
# obfuscated under a GUID part name, and the parts are zipped.
# usage: make_example.sh MAKE_EXAMPLE_PARTS FONT.ttf OUT.xps
set -euo pipefail
helper=$1
font=$2
out=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
src=$(cd "$(dirname "$0")/example" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -R "$src/." "$stage/"
mkdir -p "$stage/Documents/1/Resources/Fonts" "$stage/Documents/1/Resources/Images"
"$helper" image "$stage/Documents/1/Resources/Images/tiles.png"
"$helper" obfuscate "$font" \
  "$stage/Documents/1/Resources/Fonts/4B1F3C2A-8D6E-4F70-9A1B-2C3D4E5F6071.odttf"
rm -f "$out"
# [Content_Types].xml first, as package readers expect; -nw: the brackets are no pattern.
(cd "$stage" && zip -X -q -nw "$out" "[Content_Types].xml" &&
  zip -X -q -r -D "$out" _rels FixedDocumentSequence.fdseq Documents)
