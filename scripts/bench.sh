#!/usr/bin/env bash
# Benchmarks.
#   scripts/bench.sh              both parts below
#   scripts/bench.sh --micro      Google Benchmark of the per-message path (optimised native build,
#                                 no sanitizers); further arguments go to the benchmark program
#   scripts/bench.sh --host       the whole host under Wine against the raw pipe limits of the same run
#                                 (CORVANTA_BENCH_HOST=<exe> measures that host executable instead of
#                                 the shipped one, e.g. an earlier build, with the same benchmark)
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$root/build}
part=${1:-all}
[ $# -gt 0 ] && shift

"$root/scripts/setup.sh"

micro() {
  cmake -S "$root" -B "$build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_SANITIZE=OFF \
        -DCORVANTA_BENCHMARKS=ON >/dev/null
  cmake --build "$build/bench" --target corvanta_bench >/dev/null
  "$build/bench/corvanta_bench" "$@"
}

winpath() { echo "Z:${1//\//\\}"; }

# CPU time (clock ticks, user + system, all threads) of the given processes.
ticks() {
  local total=0 pid fields
  for pid in "$@"; do
    [ -r "/proc/$pid/stat" ] || continue
    # Fields after the command name, which may hold spaces: utime is the 12th, stime the 13th.
    fields=$(sed -E 's/^.*\) //' "/proc/$pid/stat")
    set -- $fields
    total=$(( total + ${12} + ${13} ))
  done
  echo "$total"
}

# The wineserver of this build tree's prefix.
prefix_server() {
  local pid
  for pid in $(pgrep -f 'wine/wineserver' || true); do
    if tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$win/wineprefix"; then
      echo "$pid"
    fi
  done
}

# The prefix's wineserver runs on the benchmark's cores too: one that an
# earlier command started keeps that command's cores, and where it runs
# decides how the loaded row's spinners meet it (sharing the cores with them,
# each of its handovers with a peer is a switch on one core rather than a
# wakeup across cores).
pin_server() {
  local cpus pid
  cpus=$(taskset -pc $$ | sed 's/.*: //')
  for pid in $(prefix_server); do
    taskset -a -pc "$cpus" "$pid" >/dev/null && echo "wineserver $pid on cores $cpus, as the benchmark"
  done
}

# The wineserver's CPU with no host running, over the given seconds.
measure_baseline() {
  local seconds=$1 hz s0 s1 t0 t1 server_pids
  hz=$(getconf CLK_TCK)
  server_pids=$(prefix_server)
  [ -n "$server_pids" ] || { echo "baseline: wineserver not found"; return; }
  s0=$(ticks $server_pids); t0=$(date +%s%N)
  sleep "$seconds"
  s1=$(ticks $server_pids); t1=$(date +%s%N)
  awk -v s=$((s1 - s0)) -v hz="$hz" -v ns=$((t1 - t0)) -v name="wineserver alone, before the host starts" \
    'BEGIN { printf "%-44s %.2f %% of one core (for comparison)\n", name, 100 * s / hz / (ns / 1e9) }'
}

# Idle CPU of the host and the wineserver: three windows, the median.
measure_idle() {
  local token=$1 window=$(( $2 / 3 )) hz host_pids server_pids samples=() i a b c h0 s0 h1 s1
  hz=$(getconf CLK_TCK)
  host_pids=$(pgrep -f -- "$token" || true)
  server_pids=$(prefix_server)
  if [ -z "$host_pids" ] || [ -z "$server_pids" ]; then
    echo "idle CPU: host (${host_pids:-none}) or wineserver (${server_pids:-none}) process not found"
    return
  fi
  for i in 1 2 3; do
    h0=$(ticks $host_pids); s0=$(ticks $server_pids); t0=$(date +%s%N)
    sleep "$window"
    h1=$(ticks $host_pids); s1=$(ticks $server_pids); t1=$(date +%s%N)
    samples+=("$(awk -v h=$((h1 - h0)) -v s=$((s1 - s0)) -v hz="$hz" -v ns=$((t1 - t0)) \
      'BEGIN { t = ns / 1e9; printf "%.3f %.3f %.3f", 100 * h / hz / t, 100 * s / hz / t, 100 * (h + s) / hz / t }')")
  done
  read -r a b c < <(printf '%s\n' "${samples[@]}" | sort -k3 -g | sed -n 2p)
  printf '%-44s host %.2f %%  wineserver %.2f %%  total %.2f %% of one core  target <= 0.50 %%  %s\n' \
    "idle CPU (median of three ${window} s windows)" "$a" "$b" "$c" \
    "$(awk -v c="$c" 'BEGIN { print (c <= 0.5) ? "reached" : "MISSED" }')"
  local pid hwm
  for pid in $host_pids; do
    hwm=$(awk '/^VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$hwm" ] && printf '%-44s %s MiB (VmHWM of the host process)\n' "host peak resident" "$hwm"
  done
}

# CPU ticks at the marks around each big event, per process measured ("host",
# or "raw": the peer that writes the same bytes in 1 MiB writes): every second
# mark of one closes one event.
declare -A event_cpu=() mark_ticks=()
cpu_mark() {
  local who=$1 pids now
  pids=$(pgrep -f -- "$2" || true)
  now=$(ticks $pids)
  if [ -z "${mark_ticks[$who]:-}" ]; then
    mark_ticks[$who]=$now
  else
    event_cpu[$who]+="$(( now - mark_ticks[$who] )) "
    mark_ticks[$who]=
  fi
}

# The median of the tick counts given, in ms.
median_ms() {
  local hz=$1; shift
  printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p" | awk -v hz="$hz" '{ print int($1 * 1000 / hz) }'
}

print_event_cpu() {
  [ -n "${event_cpu[host]:-}" ] || return 0
  local hz host raw
  hz=$(getconf CLK_TCK)
  host=$(median_ms "$hz" ${event_cpu[host]})
  raw=$(median_ms "$hz" ${event_cpu[raw]:-0})
  printf '%-44s raw %d ms  host %d ms  host - raw %d ms  host target <= 50 ms  %s\n' \
    "CPU per 64 Mi-character event (median)" "$raw" "$host" "$(( host - raw ))" \
    "$([ "$host" -le 50 ] && echo reached || echo MISSED)"
  printf '    runs raw: %s ms  host: %s ms (from /proc, all threads, in %s ms ticks)\n' \
    "$(for t in ${event_cpu[raw]:-}; do printf '%d ' $(( t * 1000 / hz )); done)" \
    "$(for t in ${event_cpu[host]}; do printf '%d ' $(( t * 1000 / hz )); done)" "$(( 1000 / hz ))"
}

host() {
  "$root/scripts/build.sh" --windows-only >/dev/null
  win=$build/windows
  local work=$win/bench-work
  # The shipped host the tests run (the release tree's dist/), as the build recorded it.
  local shipped
  shipped=${CORVANTA_BENCH_HOST:-$(sed -n 's/^ *"host_exe": "\(.*\)",$/\1/p' "$win/browser/browser-test.json")}
  rm -rf "$work"; mkdir -p "$work"
  # The engine update needs a host and an engine of one publisher: the test
  # PKI signs copies of both and trusts its root in the build's own prefix.
  bash "$root/tests/pki/setup_test_pki.sh" "$win" "$shipped" >/dev/null
  echo "Whole host under Wine: raw pipe limits and the host, median of three runs each"
  "$win/wine-run" "$win/bench/host_bench.exe" run "$(winpath "$shipped")" \
      "$(winpath "$win/standin/normal/Vorelx64.dll")" "$(winpath "$win/bench/minimal_host.exe")" \
      "$(winpath "$win/bench/design_floor.exe")" "$(winpath "$work")" \
      "$(winpath "$win/test-pki/signed/host-a.exe")" "$(winpath "$win/test-pki/signed/engine-a.dll")" |
  while IFS= read -r line; do
    line=${line%$'\r'}
    case "$line" in
      BASELINE\ *)
        pin_server
        measure_baseline "$(echo "$line" | cut -d' ' -f2)" ;;
      IDLE\ *)
        print_event_cpu
        measure_idle "$(echo "$line" | cut -d' ' -f2)" "$(echo "$line" | cut -d' ' -f3)" ;;
      CPUMARK\ *) cpu_mark "$(echo "$line" | cut -d' ' -f2)" "$(echo "$line" | cut -d' ' -f3)" ;;
      *) echo "$line" ;;
    esac
  done
}

case "$part" in
  --micro) micro "$@" ;;
  --host) host ;;
  all) micro; echo; host ;;
  *) echo "usage: $0 [--micro [benchmark args] | --host]"; exit 2 ;;
esac
