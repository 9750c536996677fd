#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one.
#   scripts/fuzz.sh            each fuzzer for 60 s
#   scripts/fuzz.sh --runs N   each fuzzer for N inputs (the test command's short pass)
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$root/build}
limit=(-max_total_time=60)
[ "${1:-}" = "--runs" ] && limit=(-runs="${2:-20000}")

"$root/scripts/setup.sh"
# A tree configured with another compiler is made afresh: CMake would drop
# this command's settings while it switches compilers.
cache="$build/fuzz/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' "$cache"; then
  rm -rf "$build/fuzz/CMakeCache.txt" "$build/fuzz/CMakeFiles"
fi
cmake -S "$root" -B "$build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCORVANTA_SANITIZE=OFF -DCORVANTA_FUZZERS=ON >/dev/null
cmake --build "$build/fuzz" --target fuzzers >/dev/null
status=0
for fuzzer in "$build"/fuzz/*_fuzzer; do
  name=$(basename "$fuzzer")
  mkdir -p "$build/fuzz/corpus/$name"
  # New inputs go to the build tree; the seeds kept in fuzz/corpus/ are read only.
  corpora=("$build/fuzz/corpus/$name")
  [ -d "$root/fuzz/corpus/$name" ] && corpora+=("$root/fuzz/corpus/$name")
  if "$fuzzer" "${limit[@]}" -max_len=65536 "${corpora[@]}" >"$build/fuzz/$name.log" 2>&1; then
    echo "fuzz $name: ok ($(grep -o 'Done [0-9]* runs' "$build/fuzz/$name.log" | tail -1))"
  else
    echo "fuzz $name: FAILED (see $build/fuzz/$name.log)"
    status=1
  fi
done
exit "$status"
