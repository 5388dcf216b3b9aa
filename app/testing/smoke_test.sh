#!/usr/bin/env bash
# Runs the real program under a virtual X server, as a user would: the window
# "Vistamorph" shows centred at 141 x 298; closing it ends the program with 0;
# "/ih" shows only its box and ends with 0 when the box is dismissed; the end
# of the session ends the program at once with 0.
# Usage: smoke_test.sh PATH_TO_VISTAMORPH (run inside xvfb-run).
set -uo pipefail
program=$1
here=$(dirname "$0")
failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

# find_window NAME: the id of the visible window titled exactly NAME.
find_window() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 0.05
  done
  echo "$id"
}

# wait_exit PID: the process's exit code, or 124 after 10 s.
wait_exit() {
  for _ in $(seq 200); do
    if ! kill -0 "$1" 2>/dev/null; then wait "$1"; return $?; fi
    sleep 0.05
  done
  kill -9 "$1" 2>/dev/null
  return 124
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
  python3 "$here/close_window.py" "$id"
fi
wait_exit "$pid"
check "closing the window ends the program with 0" test $? -eq 0

# The session's end.
"$program" & pid=$!
id=$(find_window Vistamorph)
kill -TERM "$pid"
wait_exit "$pid"
check "the end of the session ends the program with 0" test $? -eq 0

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

[ "$failures" -eq 0 ]
