#!/usr/bin/env bash
# Configures and builds the trees of CMakePresets.json: build/windows (the
# host, the stand-in engines and the Wine tests, cross-compiled),
# build/release (the shipped host, clang-built, with its PDB, unsigned here;
# scripts/release.sh signs; the Wine tests run it) and build/native (the pure logic with its unit
# tests, under ASan and UBSan). CORVANTA_BUILD_DIR puts the trees elsewhere.
#   ./scripts/build.sh [--windows-only]   (--windows-only: without build/native)
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
cd "$root"
# A release tree configured with the earlier (gcc) toolchain cannot change
# its compiler in place: it is made afresh.
if [ -f "$build/release/CMakeCache.txt" ] &&
   ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$build/release/CMakeCache.txt"; then
  rm -rf "$build/release"
fi
cmake --preset release -B "$build/release" -DCORVANTA_SIGN_PFX= >/dev/null
cmake --build "$build/release"
cmake --preset windows -B "$build/windows" -DCORVANTA_RELEASE_BINARY_DIR="$build/release" >/dev/null
cmake --build "$build/windows"
if [ "${1:-}" != "--windows-only" ]; then
  cmake --preset native -B "$build/native" >/dev/null
  cmake --build "$build/native"
fi
