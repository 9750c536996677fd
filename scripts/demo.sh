#!/usr/bin/env bash
# Builds the host and runs the demonstration: a browser-like driver starts
# the host through pipes, as a browser does, and prints every frame.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$root/build}

"$root/scripts/build.sh" --windows-only >/dev/null
"$build/windows/wine-run" "$build/windows/tests/browser_demo.exe" "$@"
