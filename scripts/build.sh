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

# One line on standard error per step, and during a tree's build one at
# each tenth of its targets, so that a caller that discards the build's own
# output (the demonstration) still shows where the build is.
steps=4; [ "${1:-}" = "--windows-only" ] && steps=3
step=0
started=$SECONDS
step() {
  step=$((step + 1))
  echo "build: [$step/$steps] $* ($((SECONDS - started)) s so far)" >&2
}
# Copies the build's output and says on standard error how far it is.
progress() {
  awk -v tree="$1" '{ print; fflush() }
    $1 ~ /^\[[0-9]+\/[0-9]+\]$/ {
      split(substr($1, 2, length($1) - 2), n, "/")
      tenth = int(n[1] * 10 / n[2])
      if (tenth > last) { last = tenth; printf "build:       %s: %d of %d targets\n", tree, n[1], n[2] > "/dev/stderr"; fflush("/dev/stderr") }
    }'
}

step "packages (scripts/setup.sh)"
"$root/scripts/setup.sh"
cd "$root"
# A release tree configured with the earlier (gcc) toolchain cannot change
# its compiler in place: it is made afresh.
if [ -f "$build/release/CMakeCache.txt" ] &&
   ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$build/release/CMakeCache.txt"; then
  rm -rf "$build/release"
fi
step "release tree (the shipped host, clang 19): $build/release"
cmake --preset release -B "$build/release" -DCORVANTA_SIGN_PFX= >/dev/null
cmake --build "$build/release" | progress release
step "windows tree (stand-in engines, Wine tests, demonstration): $build/windows"
cmake --preset windows -B "$build/windows" -DCORVANTA_RELEASE_BINARY_DIR="$build/release" >/dev/null
cmake --build "$build/windows" | progress windows
if [ "${1:-}" != "--windows-only" ]; then
  step "native tree (the pure logic's unit tests): $build/native"
  cmake --preset native -B "$build/native" >/dev/null
  cmake --build "$build/native" | progress native
fi
echo "build: done in $((SECONDS - started)) s" >&2
