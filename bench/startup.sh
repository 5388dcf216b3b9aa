#!/usr/bin/env bash
# Start-up of the real program: launches the Release build of vistamorph under
# a virtual X server RUNS times (default 20) and prints, for each run and as
# median and worst, the time from launch to the first painted window. The goal
# is under 0.2 s. Not run by the tests.
# Usage: bench/startup.sh [RUNS] [PROGRAM]
#   PROGRAM defaults to build/run/app/vistamorph, built here as scripts/run does.
#   WM=icewm runs a window manager too, so that the window is framed.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
program=${2:-}
if [ -z "$program" ]; then
  cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_TESTS=OFF -DVM_BENCH=OFF >/dev/null
  cmake --build build/run -j 4 --target vistamorph >/dev/null
  program=build/run/app/vistamorph
fi
# A black root (-br), so that the white window shows when it is painted.
exec xvfb-run -a -s "-screen 0 1280x1024x24 -br -nolisten tcp" bash -c '
  if [ -n "${WM:-}" ]; then
    "$WM" >/dev/null 2>&1 &
    sleep 1
    trap "kill $! 2>/dev/null" EXIT
  fi
  python3 bench/startup_probe.py "$1" "$2"' bench "$program" "$runs"
