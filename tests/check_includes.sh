#!/bin/sh
# Every folder of src/ includes only the folders that the "Uses" line of its
# door header names, and the engine stays below the elements.
#
# The door of src/F is F/F.h (api/ has context.h). The Uses line is the
# sentence of the door's first comment that holds "Uses" (or "F/ uses"); the
# folders it names are the words ending in '/'. A file of src/F (subfolders
# included) may include "G/..." only when G is F or named there.
set -eu
src="$1"
status=0
undeclared=$(mktemp)
trap 'rm -f "$undeclared"' EXIT

# Folders that a folder may never use, whatever its Uses line says: base/ is
# the leaf, and geometry/ -> scan/ -> stroke/ form an engine that knows no
# element (nor the paint runner) and has no cycle.
forbidden() {
  case "$1" in
    base) echo "api brush color displaylist geometry markup model scan stroke" ;;
    geometry) echo "scan stroke brush markup model" ;;
    scan) echo "stroke brush markup model" ;;
    stroke) echo "brush markup model" ;;
    *) echo "" ;;
  esac
}

for dir in "$src"/*/; do
  folder=$(basename "$dir")
  door="$dir$folder.h"
  [ "$folder" = api ] && door="${dir}context.h"
  if [ ! -f "$door" ]; then
    echo "$folder/: no door header $folder/$folder.h"
    status=1
    continue
  fi
  # The first comment block, as one line.
  comment=$(awk '/^\/\// { sub(/^\/\/ ?/, ""); printf "%s ", $0; next } { exit }' "$door")
  uses=$(printf '%s\n' "$comment" |
         grep -o -E "(Uses|$folder/ uses)[^.]*(\.[^ ][^.]*)*\." | head -n 1 || true)
  if [ -z "$uses" ]; then
    echo "$folder/: the door $(basename "$door") has no Uses line"
    status=1
    continue
  fi
  declared=$(printf '%s\n' "$uses" | grep -o -E '\b[a-z]+/' | tr -d / | sort -u | tr '\n' ' ')
  bad=$(forbidden "$folder")
  for name in $declared; do
    for b in $bad; do
      if [ "$name" = "$b" ]; then
        echo "$folder/: its Uses line names $b/, which $folder/ may not use"
        status=1
      fi
    done
  done
  # Every quoted include with a folder part, from every file of the folder.
  find "$dir" -type f \( -name '*.h' -o -name '*.cpp' \) | sort | while read -r file; do
    grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' "$file" |
      sed -E 's/^([0-9]+):.*"([a-z_]+)\/.*/\1 \2/' |
      while read -r line used; do
        [ "$used" = "$folder" ] && continue
        [ -d "$src/$used" ] || continue
        case " $declared " in
          *" $used "*) ;;
          *) echo "${file#"$src"/}:$line includes $used/, not in the Uses line of $folder/ ($declared)"
             echo x >> "$undeclared" ;;
        esac
      done
  done
done
[ -s "$undeclared" ] && status=1
[ $status -eq 0 ] && echo "includes ok"
exit $status
