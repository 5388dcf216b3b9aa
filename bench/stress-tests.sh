#!/usr/bin/env bash
# Runs the tests that open windows or start the real programs and servers
# (ctest labels gui and process) N rounds on a machine it makes busy itself,
# one busy loop per processor, and counts the failures per test and in all.
# No test is retried: a failure here is a flaky test to find.
#
# Usage: bench/stress-tests.sh [-b BUILD_DIR] [-j JOBS] [-l LOOPS] N
#   -b  a configured and built tree (default build/release, scripts/test's)
#   -j  tests at once in each round (default 4)
#   -l  busy loops beside the tests (default: one per processor)
# Each round's ctest log stays in BUILD_DIR/stress/. Exits 1 when any test
# failed in any round.
set -uo pipefail
cd "$(dirname "$0")/.."
build=build/release
jobs=4
loops=$(nproc)
while getopts "b:j:l:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    j) jobs=$OPTARG ;;
    l) loops=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
rounds=${1:?usage: bench/stress-tests.sh [-b BUILD_DIR] [-j JOBS] [-l LOOPS] N}
[ -f "$build/CTestTestfile.cmake" ] || { echo "no tests in $build: configure and build it first" >&2; exit 2; }
build=$(cd "$build" && pwd)
logs=$build/stress
rm -rf "$logs"
mkdir -p "$logs"

busy=()
stop_busy() {
  [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null
  wait "${busy[@]}" 2>/dev/null
  busy=()
}
trap stop_busy EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for _ in $(seq "$loops"); do
  (while :; do :; done) &
  busy+=($!)
done

mapfile -t tests < <(cd "$build" && ctest -N -L 'gui|process' | sed -n 's/^ *Test *#[0-9]*: //p')
echo "${#tests[@]} tests, $rounds rounds, $jobs at once, beside $loops busy loops"
declare -A failed
total=0
bad_rounds=0
start=$SECONDS
for round in $(seq "$rounds"); do
  log=$logs/round-$round.log
  (cd "$build" && ctest -L 'gui|process' -j "$jobs" --timeout 600 --output-on-failure) >"$log" 2>&1
  mapfile -t now < <(sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$log")
  if [ ${#now[@]} -gt 0 ]; then
    bad_rounds=$((bad_rounds + 1))
    for t in "${now[@]}"; do failed[$t]=$((${failed[$t]:-0} + 1)); total=$((total + 1)); done
    echo "round $round: failed ${now[*]} (log: $log)"
  else
    echo "round $round: all passed"
  fi
done

echo
echo "failures per test, of $rounds runs each:"
for t in "${tests[@]}"; do printf '  %-28s %d\n' "$t" "${failed[$t]:-0}"; done
echo "total: $total failures in $((rounds * ${#tests[@]})) test runs;" \
  "$bad_rounds of $rounds rounds had one; $((SECONDS - start)) s"
[ "$total" -eq 0 ]
