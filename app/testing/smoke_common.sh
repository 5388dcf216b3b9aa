# Shared by the smoke tests, which source it: a check that counts failures,
# and waiting for a process to end.
failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

# wait_exit PID: the process's exit code, or 124 after 30 s (a machine busy
# with other suites may be slow; the wait ends as soon as the process does).
wait_exit() {
  for _ in $(seq 600); do
    if ! kill -0 "$1" 2>/dev/null; then wait "$1"; return $?; fi
    sleep 0.05
  done
  kill -9 "$1" 2>/dev/null
  return 124
}
