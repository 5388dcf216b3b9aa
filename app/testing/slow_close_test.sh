#!/usr/bin/env bash
# A file that takes seconds to decode, opened in the real program under a
# virtual X server and a window manager: while it decodes, the window
# repaints what another window uncovered, and a close request hides it
# within a second and ends the program with 0, with no save dialog and
# nothing written.
# Usage: slow_close_test.sh PATH_TO_VISTAMORPH (run under a virtual X server).
set -uo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=smoke_common.sh
. "$here/smoke_common.sh"
work=$(mktemp -d)
pid="" wm="" cover=""
trap 'kill $pid $wm $cover 2>/dev/null; rm -rf "$work"' EXIT

# 8000 x 8000 grey, progressive and arithmetic-coded, of a pattern that
# squeezes little: every scan has data for every block, and a decode takes
# seconds in any build.
python3 - "$work/slow.pgm" <<'PYTHON'
import sys
side = 8000
row = bytes((x * 7 + (x >> 5) * 13) & 255 for x in range(2 * side))
with open(sys.argv[1], "wb") as out:
    out.write(b"P5 %d %d 255\n" % (side, side))
    for y in range(side):
        out.write(row[y % side:y % side + side])
PYTHON
cjpeg -progressive -arithmetic -quality 95 "$work/slow.pgm" > "$work/slow.jpg" ||
  { echo "FAILED: cjpeg made no slow file"; exit 1; }
rm -f "$work/slow.pgm"
echo "slow file: $(stat -c %s "$work/slow.jpg") bytes"

visible() {  # visible NAME: ids of the visible windows titled exactly NAME
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null
}
find_window() {  # the first visible window titled NAME, waited for up to 30 s
  local id=""
  for _ in $(seq 600); do
    id=$(visible "$1" | head -1)
    [ -n "$id" ] && break
    sleep 0.05
  done
  echo "$id"
}
pixel() {  # pixel X Y: the screen's pixel there, as ImageMagick names it
  import -window root -format "%[pixel:p{$1,$2}]" info: 2>/dev/null
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

icewm >/dev/null 2>&1 & wm=$!
for _ in $(seq 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done

# Opened as a file-manager action with a size opens it: one drop once the
# window shows, the save
# dialog (if it ever came) in the folder the program started in.
cd "$work" || exit 1
"$program" --size 600x400 "$work/slow.jpg" & pid=$!
id=$(find_window Vistamorph)
shown=$(now_ms)
check "the window shows" test -n "$id"
[ -n "$id" ] || exit 1
# The frame comes after the map; the window is white once it has settled.
eval "$(xdotool getwindowgeometry --shell "$id")"
for _ in $(seq 600); do
  [ "$(pixel $((X + 3)) $((Y + 3)))" = "srgb(255,255,255)" ] && break
  sleep 0.05
  eval "$(xdotool getwindowgeometry --shell "$id")"
done
echo "drawn $(($(now_ms) - shown)) ms after it showed"
check "the window is white before it is covered" \
  test "$(pixel $((X + 3)) $((Y + 3)))" = "srgb(255,255,255)"

# Covered and uncovered while the file decodes: the window draws itself again.
coproc COVER { python3 "$here/cover_window.py" "$X" "$Y" "$WIDTH" "$HEIGHT"; }
cover=$COVER_PID
read -r -t 30 state <&"${COVER[0]}"
check "another window covers it" test "$state" = covered
check "the cover is on the screen" test "$(pixel $((X + 3)) $((Y + 3)))" = "srgb(255,0,0)"
echo >&"${COVER[1]}"
read -r -t 30 state <&"${COVER[0]}"
check "the cover goes" test "$state" = uncovered
repainted=false
uncovered=$(now_ms)
for _ in $(seq 600); do
  [ "$(pixel $((X + 3)) $((Y + 3)))" = "srgb(255,255,255)" ] && { repainted=true; break; }
  sleep 0.05
done
echo "repainted $(($(now_ms) - uncovered)) ms after it was uncovered"
check "the window repaints" $repainted
# The decode runs on a thread of its own, named so that it can be seen here.
check "while the file still decodes, off the event thread" \
  grep -qx off-event-loop /proc/"$pid"/task/*/comm
check "no save dialog yet" test -z "$(visible 'Сохранить как..')"

# The close box, while the file still decodes.
start=$(now_ms)
python3 "$here/close_window.py" "$id"
gone=false
for _ in $(seq 600); do
  [ -z "$(visible Vistamorph)" ] && { gone=true; break; }
  sleep 0.02
done
hidden=$(($(now_ms) - start))
wait_exit "$pid"
status=$?
ended=$(($(now_ms) - start))
pid=""
echo "hidden ${hidden} ms, program ended ${ended} ms after the close request"
check "the window closes on request" $gone
check "within a second" test "$hidden" -lt 1000
check "the program ends with 0" test "$status" -eq 0
check "no save dialog opened" test -z "$(visible 'Сохранить как..')"
check "nothing is written" test "$(ls -A "$work")" = slow.jpg

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) FAILED"
  exit 1
fi
echo "all checks passed"
