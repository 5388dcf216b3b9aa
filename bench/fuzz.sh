#!/usr/bin/env bash
# Runs every fuzz target for MINUTES minutes each (default 1; fractions such as
# 0.5 work), seeded from the picture files in testdata/ that match the target's
# own seed globs, and prints runs, coverage and findings per target. Builds the
# clang fuzz build first (configuring it when it is not there yet).
#
# The readers run with the program's own picture limit: a pixel block of at
# most 1 GiB or half of physical memory. One allocation above that limit plus
# 64 MiB is a finding (-malloc_limit_mb); the whole process may hold more
# (-rss_limit_mb), since the sanitizers keep shadow memory and a quarantine of
# freed blocks beside what the program holds.
#
# Usage: bench/fuzz.sh [-f] [-j JOBS] [-s SECONDS] [-b BUILD_DIR] [MINUTES]
#   -f  start every corpus afresh from the seeds
#   -j  targets run at once (default 1)
#   -s  seconds per target instead of minutes (scripts/test uses 30)
#   -b  the fuzz build (default build/asan)
# Each target's working corpus stays in BUILD_DIR/../fuzz/NAME between runs;
# its log and any finding (crash-, leak-, timeout-, oom-, slow-unit- files)
# land beside it. Exits 1 when any target found something or failed to run.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
fresh=0
jobs=1
seconds=
build=build/asan
while getopts "fj:s:b:" opt; do
  case $opt in
    f) fresh=1 ;;
    j) jobs=$OPTARG ;;
    s) seconds=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '2,20p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ -n "$seconds" ] && ! [[ $seconds =~ ^[0-9]+$ ]]; then sed -n '2,20p' "$0"; exit 2; fi
if [ -z "$seconds" ]; then
  if ! [[ ${1:-1} =~ ^[0-9]*\.?[0-9]+$ ]]; then sed -n '2,20p' "$0"; exit 2; fi
  seconds=$(awk -v m="${1:-1}" 'BEGIN { s = int(m * 60 + 0.5); print (s > 0 ? s : 1) }')
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVM_WERROR=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVM_SANITIZE=ON -DVM_FUZZ=ON -DVM_BENCH=OFF >/dev/null || exit 1
fi
cmake --build "$build" -j 6 >/dev/null || { echo "fuzz.sh: build failed"; exit 1; }
list=$build/fuzzers.txt
if ! grep -q . "$list" 2>/dev/null; then
  echo "fuzz.sh: no fuzz targets in $list (configure with -DVM_FUZZ=ON)"
  exit 1
fi

# The program's picture limit, as the bitmap code works it out.
limit_mb=1024
pages=$(getconf _PHYS_PAGES 2>/dev/null || echo 0)
page=$(getconf PAGE_SIZE 2>/dev/null || echo 0)
half_mb=$((pages / 2 * page / 1048576))
[ "$half_mb" -gt 0 ] && [ "$half_mb" -lt "$limit_mb" ] && limit_mb=$half_mb
malloc_mb=$((limit_mb + 64))
# Shadow bytes of a freed 1 GiB block (128 MiB) and the quarantine (256 MiB)
# come on top under AddressSanitizer.
rss_mb=$((malloc_mb + 512))

out=$(dirname "$build")/fuzz
mkdir -p "$out"
out=$(cd "$out" && pwd)

# run_target BINARY GLOBS: one libFuzzer run; its exit status is libFuzzer's.
run_target() {
  local binary=$1 globs=$2 name corpus
  name=$(basename "$binary")
  corpus=$out/$name
  [ "$fresh" -eq 1 ] && rm -rf "$corpus"
  mkdir -p "$corpus"
  rm -f "$out/$name".log "$out/$name".rc "$out/$name"-{crash,leak,timeout,oom,slow-unit}-*
  for g in $globs; do
    find "$root/testdata" -type f -iname "$g" -size -2M \
      -exec cp -t "$corpus" {} + 2>/dev/null
  done
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$root/cmake/lsan.supp" \
    "$binary" "$corpus" -max_total_time="$seconds" \
    -rss_limit_mb="$rss_mb" -malloc_limit_mb="$malloc_mb" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$out/$name-" \
    >"$out/$name.log" 2>&1
  echo $? >"$out/$name.rc"
}

echo "fuzzing ${seconds} s per target, $jobs at once; picture limit ${limit_mb} MiB," \
  "one allocation at most ${malloc_mb} MiB, process at most ${rss_mb} MiB"
mapfile -t targets < <(grep . "$list")
running=0
for line in "${targets[@]}"; do
  IFS=$'\t' read -r binary globs <<<"$line"
  run_target "$binary" "$globs" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf '\n%-20s %6s %10s %6s %7s %7s %8s  %s\n' target inputs runs cov ft corpus "rss MiB" findings
for line in "${targets[@]}"; do
  IFS=$'\t' read -r binary _ <<<"$line"
  name=$(basename "$binary")
  log=$out/$name.log
  seeds=$(grep -m1 -oE 'INFO: seed corpus: files: [0-9]+' "$log" | grep -oE '[0-9]+$')
  [ -n "$seeds" ] || seeds=$(grep -m1 -oE 'INFO: +[0-9]+ files found' "$log" | grep -oE '[0-9]+')
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
  rss=$(grep -oE 'stat::peak_rss_mb: *[0-9]+' "$log" | grep -oE '[0-9]+$')
  last=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: ' | tail -1)
  cov=$(grep -oE 'cov: [0-9]+' <<<"$last" | grep -oE '[0-9]+')
  ft=$(grep -oE 'ft: [0-9]+' <<<"$last" | grep -oE '[0-9]+')
  corp=$(grep -oE 'corp: [0-9]+' <<<"$last" | grep -oE '[0-9]+')
  findings=$(cd "$out" && ls -d "$name"-{crash,leak,timeout,oom,slow-unit}-* 2>/dev/null | tr '\n' ' ')
  rc=$(cat "$out/$name.rc" 2>/dev/null || echo none)
  if [ "$rc" != 0 ] && [ -z "$findings" ]; then
    findings="exit status $rc, see $log"
  fi
  [ -n "$findings" ] && status=1
  printf '%-20s %6s %10s %6s %7s %7s %8s  %s\n' "$name" "${seeds:--}" "${runs:--}" \
    "${cov:--}" "${ft:--}" "${corp:--}" "${rss:--}" "${findings:-none}"
done
if [ "$status" -ne 0 ]; then
  echo
  for line in "${targets[@]}"; do
    IFS=$'\t' read -r binary _ <<<"$line"
    name=$(basename "$binary")
    if grep -qE '^==[0-9]+==|ERROR: libFuzzer|^SUMMARY' "$out/$name.log"; then
      echo "--- $name: $out/$name.log"
      grep -E -A24 '^==[0-9]+==ERROR|ERROR: libFuzzer|^broken:' "$out/$name.log" | head -25
    fi
  done
fi
exit "$status"
