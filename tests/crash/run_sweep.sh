#!/bin/bash
# Runs roads of the crash-consistency sweep (tests/crash/crash_road.cpp):
#   run_sweep.sh BUILD_DIR WORKERS GTEST_FILTER
# Each worker has a Wine prefix of its own (BUILD_DIR/crash/prefix-K, made
# once) whose wineserver runs under crash_supervisor, and takes every
# WORKERS-th kill point of each road. Prints each worker's log; fails when a
# worker does.
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
build="$(cd "${1:?usage: run_sweep.sh BUILD_DIR WORKERS FILTER}" && pwd)"
workers="${2:?}"
filter="${3:?}"
crash="$build/crash"
WINE=/usr/lib/wine/wine64
SERVER=/usr/lib/wine/wineserver
supervisor="$crash/crash_supervisor"
driver="$crash/crash_road.exe"
root_der="Z:$(printf '%s' "$build/test-pki/root.der" | tr '/' '\\')"
for needed in "$supervisor" "$driver" "$build/test-pki/signed/host-a.exe"; do
  [ -e "$needed" ] || { echo "run_sweep.sh: missing $needed" >&2; exit 1; }
done

# No display: a message box returns at once instead of waiting for a click.
unset DISPLAY
export WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d

run_worker() {
  local k=$1
  export WINEPREFIX="$crash/prefix-$k"
  local control="$crash/control-$k"
  local log="$crash/worker-$k.log"
  if [ ! -f "$WINEPREFIX/.crash-ready" ]; then
    mkdir -p "$WINEPREFIX"
    "$WINE" wineboot -u </dev/null >/dev/null 2>&1
    "$SERVER" -w
    touch "$WINEPREFIX/.crash-ready"
  fi
  "$SERVER" -k 2>/dev/null || true
  "$SERVER" -w
  rm -rf "$control"
  mkdir -p "$control"
  # The server in the foreground, held by the supervisor; a Wine program
  # started before its socket exists would start a server of its own.
  "$supervisor" "$control" /usr/lib/wine/wineserver64 -f -p </dev/null >"$control/supervisor.log" 2>&1 &
  held=$!
  # The supervisor's end takes the server with it (and the prefix's programs).
  trap 'kill "$held" 2>/dev/null || true' EXIT
  local server="" ready=""
  : >"$log"
  for _ in $(seq 200); do
    server=$(pgrep -P "$held" -x wineserver64 || true)
    if [ -n "$server" ] && [ -S "/proc/$server/cwd/socket" ]; then ready=1; break; fi
    sleep 0.05
  done
  [ -n "$ready" ] || { echo "worker $k: the supervised server did not start" >"$log"; return 1; }
  # Wine's services start detached, before any counting.
  "$WINE" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  "$WINE" "$build/standin/trust_test_root.exe" "$root_der" </dev/null >"$log" 2>&1 ||
    { echo "worker $k: the test root was not trusted" >>"$log"; return 1; }
  local status=0 tracer=()
  # The flush check: every Windows program of the run under strace, for
  # the flushes they make themselves (the server makes the other steps).
  [ -n "${CRASH_CLIENT_TRACE:-}" ] &&
    tracer=(strace -f -qq -ttt -y -e trace=fsync,fdatasync -o "$CRASH_CLIENT_TRACE")
  CRASH_CONTROL_DIR="$control" CRASH_WORKER="$k" CRASH_WORKERS="$workers" \
    "${tracer[@]}" "$WINE" "$driver" --gtest_filter="$filter" </dev/null >"$log" 2>&1 || status=$?
  "$SERVER" -k 2>/dev/null || true
  wait "$held" 2>/dev/null || true
  return "$status"
}

rm -f "$crash"/worker-*.log
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' INT TERM
for k in $(seq 0 $((workers - 1))); do
  run_worker "$k" &
  pids+=($!)
done
status=0
for k in $(seq 0 $((workers - 1))); do
  wait "${pids[$k]}" || status=1
done
for k in $(seq 0 $((workers - 1))); do
  echo "=== worker $k ($crash/worker-$k.log)"
  cat "$crash/worker-$k.log" 2>/dev/null || echo "(no log)"
done
[ "$status" -eq 0 ] && echo "crash sweep: every kill point left a usable installation" ||
  echo "crash sweep: FAILED"
exit "$status"
