#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests, the checks
# of the release build, then the Windows tests under Wine (with a virtual
# display for message boxes). The summary comes from CTest's JUnit files.
#   ./scripts/test.sh        (CORVANTA_BUILD_DIR puts the build trees elsewhere)
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$root/build}

"$root/scripts/build.sh" || { echo "BUILD FAILED"; exit 1; }

read -r display xvfb_pid < <("$root/scripts/start-display.sh") || { echo "no display"; exit 1; }
export DISPLAY=":$display"
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  server=$(sed -n 's/^SERVER="\(.*\)"$/\1/p' "$build/windows/wine-run" 2>/dev/null)
  # The build tree's prefix, and the test bundle's (the Wine tests run from
  # the unpacked bundle in build/windows/bundle-run).
  for prefix in "$build/windows/wineprefix" "$build/windows/bundle-run/wineprefix"; do
    [ -n "$server" ] && [ -d "$prefix" ] && WINEPREFIX="$prefix" "$server" -k 2>/dev/null || true
  done
}
trap cleanup EXIT

cores=$(nproc)
wine_jobs=$(( cores * 2 )); [ "$wine_jobs" -lt 4 ] && wine_jobs=4; [ "$wine_jobs" -gt 16 ] && wine_jobs=16

status=0
cd "$root"
# Results of an earlier run must not stand in for a run that wrote none.
rm -f "$build/native/native.xml" "$build/release/release.xml" "$build/windows/wine.xml"
ctest --preset native --test-dir "$build/native" -j "$cores" --output-junit native.xml \
  > "$build/native-tests.log" 2>&1 || status=1
tail -n 4 "$build/native-tests.log"
# A short pass of every fuzzer over the pure logic (longer runs: scripts/fuzz.sh).
"$root/scripts/fuzz.sh" --runs 20000 || status=1
# The shipped host's PE properties, imports, and a second build that must
# give the same bytes.
ctest --preset release --test-dir "$build/release" --output-junit release.xml \
  > "$build/release-tests.log" 2>&1 || status=1
tail -n 4 "$build/release-tests.log"
# The Wine tests run from an unpacked copy of the Windows test bundle
# (build/windows/dist/windows-tests-<version>.zip) in a fresh folder and
# prefix, through the bundle's runner (tests/bundle).
# Under Wine a process now and then fails to start or a run stalls in the
# emulator itself, so a Wine test that fails is run once more; every such
# test is listed below, and one that fails twice fails the run (the preset's
# repeat rule).
ctest --preset windows --test-dir "$build/windows" -j "$wine_jobs" --output-junit wine.xml \
  > "$build/wine-tests.log" 2>&1 || status=1
grep -E 'Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "$build/wine-tests.log" \
  | sed -E 's/^.*Test +#[0-9]+: ([^ ]+).*\*\*\*([A-Za-z]+).*/run again after \2: \1/' | sort -u || true
tail -n 4 "$build/wine-tests.log"

echo
/usr/bin/python3 "$root/scripts/junit_summary.py" native="$build/native/native.xml" \
  release="$build/release/release.xml" wine="$build/windows/wine.xml" || status=1
[ "$status" -eq 0 ] && echo "ALL TESTS PASSED" || echo "TESTS FAILED (logs: $build/native-tests.log, $build/release-tests.log, $build/wine-tests.log)"
exit "$status"
