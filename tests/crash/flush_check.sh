#!/bin/bash
# Shows that each maintenance road flushes every file it writes before the
# file takes its final name:
#   flush_check.sh BUILD_DIR [GTEST_FILTER]     (default: every road)
# Runs each road once, counting, as the crash sweep does (one worker, no
# kill point), with its Windows programs under strace for their flushes,
# then sets them beside the server's steps (flush_check.py).
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: flush_check.sh BUILD_DIR [FILTER]}" && pwd)"
filter="${2:-Sweep.*}"
trace="$build/crash/flush-client.trace"
rm -f "$trace"
CRASH_COUNT_ONLY=1 CRASH_CLIENT_TRACE="$trace" bash "$here/run_sweep.sh" "$build" 1 "$filter"
exec /usr/bin/python3 "$here/flush_check.py" "$build/crash/control-0/timeline" "$trace"
