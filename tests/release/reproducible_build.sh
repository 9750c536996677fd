#!/usr/bin/env bash
# Builds the host a second time from a copy of the same sources, in another
# folder, in another time zone and later, with the build settings of the
# release tree that make the shipped host (SHIPPED_HOST_SETTINGS of
# cmake/shipped_host.cmake, taken from its cache), and fails unless the
# executable (before signing) and its PDB are byte for byte those of the
# release tree:
#   reproducible_build.sh SOURCE_DIR RELEASE_BINARY_DIR SETTING...
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;; esac
source_dir=$1
binary_dir=$2
shift 2
[ "$#" -gt 0 ] || { echo "usage: reproducible_build.sh SOURCE_DIR RELEASE_BINARY_DIR SETTING..."; exit 2; }
exe_name=corvanta-chrome-plugin.exe

version=$(sed -n 's/^HOST_VERSION:STRING=//p' "$binary_dir/CMakeCache.txt")
ours_exe=$binary_dir/unsigned/$exe_name
ours_symbols=$binary_dir/bin/corvanta-chrome-plugin.pdb
for f in "$ours_exe" "$ours_symbols"; do
  [ -f "$f" ] || { echo "not built: $f (build the release tree first)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/corvanta-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
copy=$work/a/different/place/corvanta
mkdir -p "$copy"
# The checkout's files, committed or not, without the build trees.
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
     tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$copy"
else
  (cd "$source_dir" && tar --exclude=./build -cf - .) | tar -xf - -C "$copy"
fi

settings=()
for name in "$@"; do
  settings+=("-D$(grep -m1 "^$name:" "$binary_dir/CMakeCache.txt")")
done

jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
log=$work/build.log
if ! (cd "$copy" && export TZ=Pacific/Kiritimati &&
      cmake --preset release "${settings[@]}" &&
      cmake --build build/release --target corvanta-chrome-plugin -j "$jobs") >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "the second build failed"
  exit 1
fi

status=0
for pair in "$ours_exe:$copy/build/release/unsigned/$exe_name" \
            "$ours_symbols:$copy/build/release/bin/corvanta-chrome-plugin.pdb"; do
  ours=${pair%%:*}
  theirs=${pair#*:}
  if cmp -s "$ours" "$theirs"; then
    echo "identical: $(basename "$ours") ($(sha256sum <"$ours" | cut -c1-16)...)"
  else
    status=1
    echo "DIFFERENT: $(basename "$ours") built in $binary_dir and in $copy/build/release;"
    echo "first differing bytes (offset, ours, theirs, octal):"
    cmp -l "$ours" "$theirs" | head -n 10 || true
  fi
done
exit "$status"
