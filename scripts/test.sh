#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests, then the
# Windows tests under Wine (with a virtual display for message boxes).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$root/build}

"$root/scripts/build.sh" || { echo "BUILD FAILED"; exit 1; }

read -r display xvfb_pid < <("$root/scripts/start-display.sh") || { echo "no display"; exit 1; }
export DISPLAY=":$display"
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  WINEPREFIX="$build/windows/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

cores=$(nproc)
wine_jobs=$(( cores * 2 )); [ "$wine_jobs" -lt 4 ] && wine_jobs=4; [ "$wine_jobs" -gt 16 ] && wine_jobs=16

status=0
cd "$root"
ctest --preset native --test-dir "$build/native" -j "$cores" --output-junit native.xml \
  > "$build/native-tests.log" 2>&1 || status=1
tail -n 4 "$build/native-tests.log"
# A short pass of every fuzzer over the pure logic (longer runs: scripts/fuzz.sh).
"$root/scripts/fuzz.sh" --runs 20000 || status=1
# Under Wine a process now and then fails to start or a run stalls in the
# emulator itself, so a Wine test that fails is run once more; every such
# test is listed below, and one that fails twice fails the run (the preset's
# repeat rule).
ctest --preset windows --test-dir "$build/windows" -j "$wine_jobs" --output-junit wine.xml \
  > "$build/wine-tests.log" 2>&1 || status=1
grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|Not Run|Exception|SEGFAULT|Subprocess aborted)\)' "$build/wine-tests.log" || true
grep -E 'Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "$build/wine-tests.log" \
  | sed -E 's/^.*Test +#[0-9]+: ([^ ]+).*\*\*\*([A-Za-z]+).*/run again after \2: \1/' | sort -u || true
tail -n 4 "$build/wine-tests.log"

count() { grep -o "tests passed, [0-9]* tests failed out of [0-9]*" "$1" | tail -1; }
summary() {
  local line total failed
  line=$(count "$1"); total=${line##* }; failed=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
  [ -n "$line" ] || { total=0; failed=0; }
  echo "$total $failed"
}
read -r n_total n_failed < <(summary "$build/native-tests.log")
read -r w_total w_failed < <(summary "$build/wine-tests.log")
[ "$n_total" -gt 0 ] && [ "$w_total" -gt 0 ] || status=1
echo
echo "native: $(( n_total - n_failed )) passed, $n_failed failed"
echo "wine: $(( w_total - w_failed )) passed, $w_failed failed"
echo "total: $(( n_total + w_total - n_failed - w_failed )) passed, $(( n_failed + w_failed )) failed"
[ "$status" -eq 0 ] && echo "ALL TESTS PASSED" || echo "TESTS FAILED (logs: $build/native-tests.log, $build/wine-tests.log)"
exit "$status"
