#!/usr/bin/env bash
# Configures and builds both trees: build/windows (the host, the stand-in
# engines and the Wine tests, cross-compiled) and build/native (the pure
# logic with its unit tests, under ASan and UBSan).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build/windows"
if [ "${1:-}" != "--windows-only" ]; then
  cmake -S "$root" -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$build/native"
fi
