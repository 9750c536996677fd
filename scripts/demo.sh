#!/usr/bin/env bash
# Builds the host and runs the demonstration: a browser-like driver starts
# the host through pipes, as a browser does, and prints every frame.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$root/build}

"$root/scripts/build.sh" --windows-only >/dev/null
# The update scenes need signed files: a throwaway test PKI, trusted inside
# the build tree's Wine prefix only.
bash "$root/tests/pki/setup_test_pki.sh" "$build/windows" >/dev/null
"$build/windows/wine-run" "$build/windows/tests/browser_demo.exe" "$@"
