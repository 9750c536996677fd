#!/usr/bin/env bash
# Starts a virtual X display for the tests that meet real message boxes and
# prints its number. The caller stops it with the printed pid.
#   read -r display pid < <(./scripts/start-display.sh)
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
for n in $(seq 120 -1 100); do
  [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${n}" ] && { echo "$n $pid"; exit 0; }
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
done
echo "start-display: no free display" >&2
exit 1
