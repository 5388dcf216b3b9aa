#!/usr/bin/env bash
# Runs the real program under a virtual X server, as a user would: the window
# "Vistamorph" shows centred at 141 x 298, white and of a fixed size; closing
# it ends the program with 0; "/ih" shows only its box and ends with 0 when
# the box is dismissed; at a scale factor of 2 every length doubles; the end
# of the session (a termination signal, or its
# display going away) ends the program at once with 0. Under a window manager
# frame and client measure 141 x 298, with a close box only.
# Usage: smoke_test.sh PATH_TO_VISTAMORPH (run under a virtual X server).
set -uo pipefail
program=$1
here=$(dirname "$0")
# shellcheck source=smoke_common.sh
. "$here/smoke_common.sh"

# find_window NAME: the id of the visible window titled exactly NAME, waited
# for up to 30 s: a machine busy with other suites may start the program
# slowly, and the wait ends as soon as the window shows.
find_window() {
  local id=""
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 0.05
  done
  echo "$id"
}

geometry() {  # geometry ID FIELD
  xwininfo -id "$1" | sed -n "s/^ *$2: *//p"
}

root_w=$(xwininfo -root | sed -n 's/^ *Width: *//p')
root_h=$(xwininfo -root | sed -n 's/^ *Height: *//p')

# The window, and its close box.
"$program" & pid=$!
id=$(find_window Vistamorph)
check "a window titled Vistamorph shows" test -n "$id"
if [ -n "$id" ]; then
  w=$(geometry "$id" Width)
  h=$(geometry "$id" Height)
  x=$(geometry "$id" "Absolute upper-left X")
  y=$(geometry "$id" "Absolute upper-left Y")
  echo "window $w x $h at $x, $y on $root_w x $root_h"
  check "outer size 141 x 298" test "$w x $h" = "141 x 298"
  check "centred on the screen" test "$x,$y" = "$(((root_w - 141) / 2)),$(((root_h - 298) / 2))"
  # A corner that no control covers.
  check "white inside" test "$(import -window "$id" -format '%[pixel:p{3,3}]' info: 2>/dev/null)" = "srgb(255,255,255)"
  hints=$(xprop -id "$id" WM_NORMAL_HINTS)
  check "a fixed size" test "$(sed -n 's/.*minimum size: //p' <<<"$hints")" = "$(sed -n 's/.*maximum size: //p' <<<"$hints")"
  python3 "$here/close_window.py" "$id"
fi
wait_exit "$pid"
check "closing the window ends the program with 0" test $? -eq 0

# At a scale factor of 2 every length doubles: 282 x 596, still centred,
# white and of a fixed size.
QT_SCALE_FACTOR=2 "$program" & pid=$!
id=$(find_window Vistamorph)
check "a window shows at scale factor 2" test -n "$id"
if [ -n "$id" ]; then
  w=$(geometry "$id" Width)
  h=$(geometry "$id" Height)
  x=$(geometry "$id" "Absolute upper-left X")
  y=$(geometry "$id" "Absolute upper-left Y")
  check "scale 2: outer size 282 x 596" test "$w x $h" = "282 x 596"
  # Centred in the screen's own, halved, pixels.
  check "scale 2: centred" test "$x,$y" = "$((2 * ((root_w / 2 - 141) / 2))),$((2 * ((root_h / 2 - 298) / 2)))"
  check "scale 2: white inside" test "$(import -window "$id" -format '%[pixel:p{6,6}]' info: 2>/dev/null)" = "srgb(255,255,255)"
  python3 "$here/close_window.py" "$id"
fi
wait_exit "$pid"
check "scale 2: closing ends the program with 0" test $? -eq 0

# The session's end.
"$program" & pid=$!
id=$(find_window Vistamorph)
kill -TERM "$pid"
wait_exit "$pid"
check "the end of the session ends the program with 0" test $? -eq 0

# The session's display goes away under the running program.
display_file=$(mktemp)
# -noreset, as in scripts/with-xvfb: a reset drops clients that connect in it.
Xvfb -displayfd 5 -noreset -screen 0 800x600x24 -nolisten tcp 5>"$display_file" 2>/dev/null & xvfb=$!
for _ in $(seq 600); do [ -s "$display_file" ] && break; sleep 0.05; done
display=:$(head -1 "$display_file")
rm -f "$display_file"
# Until the new server answers: a busy machine may still be setting it up.
for _ in $(seq 600); do
  xdpyinfo -display "$display" >/dev/null 2>&1 && break
  sleep 0.05
done
DISPLAY=$display "$program" & pid=$!
id=$(DISPLAY=$display find_window Vistamorph)
check "a window shows on the session's own display" test -n "$id"
kill -TERM "$xvfb"
wait "$xvfb" 2>/dev/null
wait_exit "$pid"
status=$?
[ "$status" -eq 0 ] || echo "exit status $status after the display went away"
check "the end of the display ends the program with 0" test "$status" -eq 0

# The switch, plain and quoted.
for arg in /ih '"/ih"'; do
  "$program" "$arg" & pid=$!
  box=$(find_window "Linkwork Info")
  check "$arg shows the box Linkwork Info" test -n "$box"
  check "$arg shows no main window" test -z "$(xdotool search --onlyvisible --name '^Vistamorph$' 2>/dev/null)"
  [ -n "$box" ] && python3 "$here/close_window.py" "$box"
  wait_exit "$pid"
  check "$arg ends with 0 once the box is dismissed" test $? -eq 0
done

# Under a window manager that frames it: frame and client measure 141 x 298,
# centred; a close box but no minimise or maximise box; a taskbar entry.
# Our window maps only once the window manager has framed a window of its
# own: that, and not the name it puts on the root window, shows it manages,
# and a manager that could not start must fail here, not 30 s later.
wm_log=$(mktemp)
icewm >"$wm_log" 2>&1 & wm=$!
check "the window manager frames windows" python3 "$here/wait_for_wm.py" 60
kill -0 "$wm" 2>/dev/null || { echo "the window manager ended:"; cat "$wm_log"; }
rm -f "$wm_log"
"$program" & pid=$!
id=$(find_window Vistamorph)
check "a window shows under the window manager" test -n "$id"
if [ -n "$id" ]; then
  extents=""
  for _ in $(seq 600); do  # the frame, and then our fit to it, come after the map
    extents=$(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ')
    [ -n "$extents" ] && [ "$(geometry "$id" Width)" -lt 141 ] && break
    sleep 0.05
  done
  IFS=, read -r fl fr ft fb <<<"$extents"
  w=$(geometry "$id" Width)
  h=$(geometry "$id" Height)
  x=$(geometry "$id" "Absolute upper-left X")
  y=$(geometry "$id" "Absolute upper-left Y")
  echo "client $w x $h at $x, $y; frame $extents (left, right, top, bottom)"
  check "frame and client measure 141 x 298" \
    test "$((w + fl + fr)) x $((h + ft + fb))" = "141 x 298"
  check "the framed window is centred" \
    test "$((x - fl)),$((y - ft))" = "$(((root_w - 141) / 2)),$(((root_h - 298) / 2))"
  # The window manager sets the actions after the frame, in its own time.
  for _ in $(seq 600); do
    actions=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
    grep -q _NET_WM_ACTION_CLOSE <<<"$actions" && break
    sleep 0.05
  done
  check "a close box" grep -q _NET_WM_ACTION_CLOSE <<<"$actions"
  check "no minimise or maximise box" \
    test -z "$(grep -oE '_NET_WM_ACTION_(MINIMIZE|MAXIMIZE_[A-Z]+)' <<<"$actions")"
  check "a taskbar entry" \
    test -z "$(xprop -id "$id" _NET_WM_STATE | grep -o SKIP_TASKBAR)"
  python3 "$here/close_window.py" "$id"
fi
wait_exit "$pid"
check "closing the framed window ends the program with 0" test $? -eq 0
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null

[ "$failures" -eq 0 ]
