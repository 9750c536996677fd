#!/usr/bin/env bash
# Benchmarks of the per-message path (optimised native build, no sanitizers).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_SANITIZE=OFF \
      -DCORVANTA_BENCHMARKS=ON >/dev/null
cmake --build "$build/bench" --target corvanta_bench >/dev/null
"$build/bench/corvanta_bench" "$@"
