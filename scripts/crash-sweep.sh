#!/usr/bin/env bash
# Kills the host right after every file-system step of each maintenance
# road and checks the installation it leaves (tests/crash, README "Killed at
# any step"):
#   ./scripts/crash-sweep.sh              every road
#   ./scripts/crash-sweep.sh FILTER       the roads a GoogleTest filter names (Sweep.UpdateDll*)
# Builds the Windows tree and the test PKI first. CRASH_WORKERS sets how many
# prefixes run kill points side by side (default: half the cores, 2 to 6).
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$root/build}
filter=${1:-Sweep.*}
cores=$(nproc)
workers=${CRASH_WORKERS:-$(( cores / 2 ))}
[ "$workers" -lt 2 ] && workers=2
[ "$workers" -gt 6 ] && workers=6

"$root/scripts/build.sh" --windows-only
# Signs the fresh build and trusts the test root in the build's own prefix.
# The shipped host the tests run (the release tree's dist/), as the build recorded it.
host=$(sed -n 's/^ *"host_exe": "\(.*\)",$/\1/p' "$build/windows/browser/browser-test.json")
bash "$root/tests/pki/setup_test_pki.sh" "$build/windows" "$host" >/dev/null
exec bash "$root/tests/crash/run_sweep.sh" "$build/windows" "$workers" "$filter"
