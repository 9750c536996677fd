#!/usr/bin/env bash
# Builds the host and runs the demonstration: a browser-like driver starts
# the host through pipes, as a browser does, and prints every frame.
#
#     ./scripts/demo.sh [SCENE...]                   the browser-like driver
#     ./scripts/demo.sh --browser chromium|firefox   the messaging scene through
#                                                    the real browser
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$root/build}

# The build's own output is left out; its steps are said on standard error.
echo "demo: building the host and the driver (minutes from a fresh clone, seconds after)" >&2
"$root/scripts/build.sh" --windows-only >/dev/null
if [ "${1:-}" = "--browser" ]; then
  case "${2:-}" in
    chromium|firefox) ;;
    *) echo "usage: $0 --browser chromium|firefox" >&2; exit 2 ;;
  esac
  exec python3 "$root/tests/browser/browser_test.py" --config "$build/windows/browser/browser-test.json" \
       --browser "$2" --demo
fi
# The update scenes need signed files: a throwaway test PKI, trusted inside
# the build tree's Wine prefix only.
# The shipped host the tests run (the release tree's dist/), as the build recorded it.
host=$(sed -n 's/^ *"host_exe": "\(.*\)",$/\1/p' "$build/windows/browser/browser-test.json")
echo "demo: the test PKI in the build tree's Wine prefix" >&2
bash "$root/tests/pki/setup_test_pki.sh" "$build/windows" "$host" >/dev/null
echo "demo: the scenes" >&2
"$build/windows/wine-run" "$build/windows/tests/browser_demo.exe" "$@"
