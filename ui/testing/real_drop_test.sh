#!/usr/bin/env bash
# A drop from another program under a real X server: a second process drags
# files, driven by xdotool, onto a window with a file drop component. Every
# path must reach OnDropped whole and in the drag's order, and the other
# program's drag must end while the first name is still being handled (its
# handling runs a local loop for 1.5 s, as a save dialog would); a drag of
# names the target does not want is refused, and its source told so.
# The drag ends for the other program when our window tells it that the drop
# is finished; the source reports when that answer arrives.
# Usage: real_drop_test.sh DROP_TARGET DRAG_SOURCE (run under a virtual X server).
set -uo pipefail
target=$1
source=$2
work=$(mktemp -d)
trap 'kill $tpid $spid 2>/dev/null; rm -rf "$work"' EXIT

# Files as a user has them: blanks, Cyrillic letters, a path of more than
# 258 characters, and an order that is not alphabetical.
long_dir="$work/$(printf 'Папка%.0s' $(seq 20))/$(printf 'x%.0s' $(seq 150))"
mkdir -p "$long_dir"
files=("$work/c picture.pcx" "$work/a.bmp" "$long_dir/Ёлка и снег.JPG" "$work/b.jpeg")
for f in "${files[@]}"; do : > "$f"; done
echo "longest path: ${#files[2]} characters"

wait_for() {  # wait_for FILE PATTERN
  for _ in $(seq 600); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
window_of() {  # window_of TITLE
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  return 1
}
centre() {  # centre ID: "x y" of the window's centre on the screen
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
}

"$target" > "$work/target.log" 2>"$work/target.err" & tpid=$!
"$source" "${files[@]}" > "$work/source.log" 2>"$work/source.err" & spid=$!
wait_for "$work/target.log" ready || { echo "FAILED: the target did not start"; exit 1; }
tid=$(window_of "Drop target") || { echo "FAILED: no target window"; exit 1; }
sid=$(window_of "Drag source") || { echo "FAILED: no source window"; exit 1; }
read -r sx sy <<<"$(centre "$sid")"
read -r tx ty <<<"$(centre "$tid")"

# drag LOG: presses over the source, moves onto the target step by step and
# lets go once the target has answered a position over it.
drag() {
  xdotool mousemove --sync "$sx" "$sy"
  xdotool mousedown 1
  wait_for "$1" drag-start || return 1
  for i in $(seq 1 10); do
    xdotool mousemove --sync $((sx + (tx - sx) * i / 10)) $((sy + (ty - sy) * i / 10))
  done
  wait_for "$1" "status $((tid))\$" || { echo "FAILED: the target never answered the drag"; return 1; }
  xdotool mouseup 1
}

drag "$work/source.log" || { echo "FAILED: no drag began"; exit 1; }

wait_for "$work/target.log" " end" || { echo "FAILED: the drop did not end"; cat "$work"/*.log "$work"/*.err; exit 1; }
wait_for "$work/source.log" finished || { echo "FAILED: the target never finished the drop"; exit 1; }

failures=0
got=()
while IFS= read -r line; do got+=("$line"); done < <(sed -n 's/^[0-9]* name //p' "$work/target.log")
if [ "${#got[@]}" -eq "${#files[@]}" ]; then
  for i in "${!files[@]}"; do
    if [ "${got[$i]}" != "${files[$i]}" ]; then
      echo "FAILED: name $i: '${got[$i]}' instead of '${files[$i]}'"
      failures=$((failures + 1))
    fi
  done
else
  echo "FAILED: ${#got[@]} names instead of ${#files[@]}"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "ok: every path whole and in order"

grep -q "drag-end copied" "$work/source.log" && echo "ok: the drop was taken" ||
  { echo "FAILED: the drop was refused"; failures=$((failures + 1)); }
finished=$(sed -n 's/^\([0-9]*\) finished.*/\1/p' "$work/source.log")
handled=$(sed -n 's/^\([0-9]*\) handled.*/\1/p' "$work/target.log")
started=$(sed -n 's/^\([0-9]*\) start.*/\1/p' "$work/target.log")
echo "the target finished the drop $((finished - started)) ms after the names began; the first name was handled $((handled - started)) ms after"
if [ "$finished" -lt "$handled" ]; then
  echo "ok: the other program's drag ended at once"
else
  echo "FAILED: the other program waited for the handling"
  failures=$((failures + 1))
fi
wait $tpid; rc=$?
[ "$rc" -eq 0 ] || { echo "FAILED: the target ended with $rc"; cat "$work/target.err"; failures=$((failures + 1)); }

# A drag of names the target does not want is refused while it is a drag:
# the other program learns that nothing was dropped.
: > "$work/notes.txt"; : > "$work/more.txt"
"$target" > "$work/target2.log" 2>"$work/target2.err" & tpid=$!
"$source" "$work/notes.txt" "$work/more.txt" > "$work/source2.log" 2>"$work/source2.err" & spid=$!
wait_for "$work/target2.log" ready || { echo "FAILED: the target did not start again"; exit 1; }
tid=$(window_of "Drop target") && sid=$(window_of "Drag source") ||
  { echo "FAILED: no windows for the refused drag"; exit 1; }
read -r sx sy <<<"$(centre "$sid")"
read -r tx ty <<<"$(centre "$tid")"
drag "$work/source2.log" || { echo "FAILED: no second drag began"; exit 1; }
if wait_for "$work/source2.log" "drag-end refused"; then
  echo "ok: a drag of unwanted names is refused"
else
  echo "FAILED: a drag of unwanted names was not refused"; cat "$work/source2.log"
  failures=$((failures + 1))
fi
# Closed after the drag's end, the window handles its close after all that
# the drag sent it: once it has ended, its log is complete.
python3 "$(dirname "$0")/../../app/testing/close_window.py" "$tid"
for _ in $(seq 600); do kill -0 "$tpid" 2>/dev/null || break; sleep 0.05; done
kill "$tpid" 2>/dev/null; wait "$tpid" 2>/dev/null
if grep -q " start" "$work/target2.log"; then
  echo "FAILED: the refused names reached the window"; failures=$((failures + 1))
fi
exit "$failures"
