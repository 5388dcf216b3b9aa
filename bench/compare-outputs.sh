#!/usr/bin/env bash
# Converts every picture of testdata/ with two builds of vistamorph-convert,
# under each set of options below and to each written format, and tells
# whether both gave the same files byte for byte, the same exit status and
# the same messages. For a change that must not change any output:
#   bench/compare-outputs.sh OLD_BINARY NEW_BINARY [NEW_OPTION...]
# NEW_OPTIONs go to the new binary only: an option the old one did not have
# yet and that gives its outputs (--filter nearest).
set -uo pipefail
old=$1
new=$2
shift 2
new_options=("$@")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -d '' inputs < <(find "$root/testdata" -type f \
  \( -iname '*.png' -o -iname '*.bmp' -o -iname '*.gif' -o -iname '*.ico' \
  -o -iname '*.cur' -o -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.webp' \
  -o -iname '*.pcx' -o -iname '*.dib' \) -print0 | sort -z)
option_sets=(
  "-s 600x400"
  "-s 800x600"
  "-s 1024x768"
  "-s 300x --mode fit --shrink-only"
  "-s 200x200 --mode fill --auto-orient"
  "-s 50% --shrink-on-load --keep-metadata"
  "-s x77 --auto-orient --keep-metadata"
)
formats=(jpeg bmp png webp)
differ=0
runs=0
for options in "${option_sets[@]}"; do
  for format in "${formats[@]}"; do
    for side in old new; do
      binary=${!side}
      extra=()
      [ "$side" = new ] && extra=("${new_options[@]}")
      out="$work/$side"
      rm -rf "$out"
      mkdir -p "$out"
      # -r keeps the inputs' folders apart, as their names repeat.
      # shellcheck disable=SC2086
      (cd "$root" && "$binary" $options "${extra[@]}" -f "$format" -q 77 -j 8 -r \
        -d "$out" testdata >"$work/$side.out" 2>"$work/$side.err")
      echo $? >"$work/$side.status"
      # Messages name the output folder: the same words for both sides.
      sed -i "s#$out#OUT#g" "$work/$side.err"
    done
    runs=$((runs + 1))
    if ! diff -r -q "$work/old" "$work/new" >/dev/null ||
      ! cmp -s "$work/old.status" "$work/new.status" ||
      ! cmp -s "$work/old.err" "$work/new.err"; then
      differ=$((differ + 1))
      echo "DIFFERENT: $options -f $format"
      diff -r -q "$work/old" "$work/new" | head -5
      diff "$work/old.err" "$work/new.err" | head -10
      diff "$work/old.status" "$work/new.status"
    fi
    count=$(find "$work/new" -type f | wc -l)
    echo "$options -f $format: $count outputs, exit $(cat "$work/new.status")"
  done
done
echo "${#inputs[@]} pictures, $runs runs, $differ with differences"
[ "$differ" -eq 0 ]
