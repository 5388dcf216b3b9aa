#!/usr/bin/env bash
# Runs the real program on a headless Wayland compositor with no X server in
# reach, as on a Wayland-only session: its window "Vistamorph" is mapped and
# drawn, a termination signal ends it with 0, and so does the compositor
# going away under it.
# Usage: wayland_smoke_test.sh PATH_TO_VISTAMORPH
set -uo pipefail
program=$1
# shellcheck source=smoke_common.sh
. "$(dirname "$0")/smoke_common.sh"

runtime=$(mktemp -d)
chmod 700 "$runtime"
compositor=""
cleanup() {
  [ -n "$compositor" ] && kill "$compositor" 2>/dev/null && wait "$compositor" 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$runtime XDG_SESSION_TYPE=wayland
unset DISPLAY QT_QPA_PLATFORM
socket=vistamorph-test

# start_compositor: a fresh headless Weston on $socket; its pid in $compositor.
start_compositor() {
  weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
    --no-config >"$runtime/weston.log" 2>&1 &
  compositor=$!
  for _ in $(seq 600); do
    [ -S "$runtime/$socket" ] && return 0
    sleep 0.05
  done
  cat "$runtime/weston.log"
  return 1
}

# wait_drawn LOG: the client's protocol log shows the window titled,
# configured by the compositor and given a picture.
wait_drawn() {
  for _ in $(seq 600); do
    if grep -q 'xdg_toplevel@[0-9]*\.set_title("Vistamorph")' "$1" &&
       grep -q 'xdg_surface@[0-9]*\.configure(' "$1" &&
       grep -q 'wl_surface@[0-9]*\.attach(wl_buffer@' "$1"; then
      return 0
    fi
    sleep 0.05
  done
  return 1
}

check "a headless compositor starts" start_compositor || exit 1
export WAYLAND_DISPLAY=$socket

# The window, then the end of the session.
log=$runtime/client.log
WAYLAND_DEBUG=client "$program" 2>"$log" & pid=$!
check "the window is mapped and drawn" wait_drawn "$log"
check "it asks for the desktop entry's name" \
  grep -q 'set_app_id("org.vistamorph.Vistamorph")' "$log"
kill -TERM "$pid"
wait_exit "$pid"
check "a termination signal ends the program with 0" test $? -eq 0

# The compositor goes away under the running program.
WAYLAND_DEBUG=client "$program" 2>"$log" & pid=$!
check "the window shows again" wait_drawn "$log"
kill -TERM "$compositor"
wait "$compositor" 2>/dev/null
compositor=""
wait_exit "$pid"
code=$?
check "the compositor going away ends the program with 0 (got $code)" test "$code" -eq 0

[ "$failures" -eq 0 ]
