#!/bin/bash
# Unpacks the test bundle into a fresh folder with a fresh Wine prefix (a
# copy of a prefix that no program has run in but Wine's own start and the
# setting of its temporary folder, made once per build tree in
# RUN_DIR-template), records what the prefix holds before
# the run, and lets the bundle's runner prepare the run (it trusts the test
# root):
#   unpack_bundle.sh ZIP RUN_DIR WINE_RUN
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
zip="$1" run_dir="$(realpath -m "$2")" wine_run="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
server=$(sed -n 's/^SERVER="\(.*\)"$/\1/p' "$wine_run")
export CORVANTA_WINEPREFIX="$run_dir/wineprefix"
# A server still running in the earlier prefix writes into it as it ends.
if [ -d "$CORVANTA_WINEPREFIX" ]; then
  WINEPREFIX="$CORVANTA_WINEPREFIX" "$server" -k 2>/dev/null || true
  WINEPREFIX="$CORVANTA_WINEPREFIX" "$server" -w 2>/dev/null || true
fi
rm -rf "$run_dir"
mkdir -p "$run_dir"
/usr/bin/python3 -m zipfile -e "$zip" "$run_dir/unpacked"
template="$run_dir-template"
# The temporary folder of the test programs, which CTest runs without the
# runner: the bundle's own, as the runner sets it. Wine takes TEMP and TMP
# from the prefix's registry, not from the Unix environment.
temp="Z:$(printf '%s' "$run_dir/unpacked/work/temp" | tr '/' '\\')"
if [ ! -f "$template/.corvanta-ready" ] || ! grep -qF 'work\\temp"' "$template/user.reg"; then
  rm -rf "$template"
  CORVANTA_WINEPREFIX="$template" "$wine_run" cmd.exe /c \
    "reg add HKCU\\Environment /v TEMP /d $temp /f >nul && reg add HKCU\\Environment /v TMP /d $temp /f >nul"
  WINEPREFIX="$template" "$server" -k 2>/dev/null || true
  WINEPREFIX="$template" "$server" -w 2>/dev/null || true
fi
cp -a "$template" "$CORVANTA_WINEPREFIX"
mkdir -p "$run_dir/unpacked/work/temp"
/usr/bin/python3 "$here/prefix_snapshot.py" save "$CORVANTA_WINEPREFIX" "$run_dir/prefix-before.json"
root="Z:$(printf '%s' "$run_dir/unpacked/run-tests.exe" | tr '/' '\\')"
"$wine_run" "$root" --prepare
