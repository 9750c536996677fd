#!/usr/bin/env bash
# Tries the host by hand: starts it as a browser does (on pipes, with the
# browser's arguments), sends the JSON messages given, and prints every
# frame in both directions and each whole message the host's frames make up.
#
#     ./scripts/send-frames.sh [--installed] [--firefox] [--engine VARIANT|none]
#                              [--file FILE] [--gap MS] [--wait MS] [--full] [MESSAGE...]
#
# MESSAGE is one JSON text (quote it for the shell); FILE holds one per line.
# By default the built host (build/release/dist/<version>/) runs from a copy
# in build/windows/send-frames/ with the stand-in engine beside it (VARIANT:
# normal, no_shutdown, init_fails, no_init; none: no engine, as after a fresh
# installation). --installed starts the host the registered manifest names in
# the build tree's Wine prefix, found as a browser finds it. The sender
# (build/windows/sender/frame_sender.exe, built when missing) runs on Windows
# as it is. For example:
#
#     ./scripts/send-frames.sh '{"JSONCommand":"ping"}' \
#         '{"cmd":"reply","topic":"hello","data":"abc","repeat":3}'
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$root/build}

engine=normal
installed=0
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --engine) engine=${2:?--engine needs a variant}; shift 2 ;;
    --installed) installed=1; args+=(--installed); shift ;;
    --file)
      [ -r "${2:-}" ] || { echo "send-frames.sh: cannot read ${2:-(none)}" >&2; exit 2; }
      args+=(--file "Z:$(realpath "$2" | tr / '\\')"); shift 2 ;;
    --gap|--wait) args+=("$1" "${2:?$1 needs milliseconds}"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

sender=$build/windows/sender/frame_sender.exe
config=$build/windows/browser/browser-test.json
if [ ! -f "$sender" ] || [ ! -f "$config" ]; then
  echo "send-frames.sh: building the host and the sender first" >&2
  "$root/scripts/build.sh" --windows-only >/dev/null
fi
if [ "$installed" = 0 ]; then
  # The shipped host the tests run (the release tree's dist/), as the build recorded it.
  host=$(sed -n 's/^ *"host_exe": "\(.*\)",$/\1/p' "$config")
  work=$build/windows/send-frames
  rm -rf "$work"
  mkdir -p "$work"
  cp "$host" "$work/"
  if [ "$engine" != none ]; then
    [ -f "$build/windows/standin/$engine/Vorelx64.dll" ] ||
      { echo "send-frames.sh: no stand-in engine '$engine'" >&2; exit 2; }
    cp "$build/windows/standin/$engine/Vorelx64.dll" "$work/"
  fi
  args=(--host "Z:$(echo "$work/$(basename "$host")" | tr / '\\')" "${args[@]}")
fi
exec "$build/windows/wine-run" "$sender" "${args[@]}"
