#!/usr/bin/env bash
# Reads a crash dump of the host: the exception and its meaning, the faulting
# address as module + offset, every thread's stack with function names and
# file:line (lldb-19 and the symbols of the dump's version), and the dump's
# modules with their versions, time stamps and sizes. A dump whose writing
# never ended (a ".partial" file, or one cut short) is named incomplete in
# the first line.
#   ./scripts/read-dump.sh DUMP [SYMBOLS [LIBRARY_FOLDER...]]
# SYMBOLS: the release folder of that version (by default the folder of
# build/release/dist/ whose executable is the dump's module, else
# build/release/dist/<version>/ from the dump's name), or its PDB.
# LIBRARY_FOLDER: where the dump's other libraries (the engine's Vorelx64.dll
# of the user's version) are found, for names and stacks through them: the
# file taken, in the folder or below it, is the one whose time stamp, size of
# image and PDB record are those the dump holds for the module.
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command -v lldb-19 >/dev/null || { echo "read-dump: lldb-19 is missing (scripts/setup.sh installs it)" >&2; exit 1; }
# Debian's own python3: the one the Debian packages are installed for.
exec /usr/bin/python3 "$root/scripts/read_dump.py" "$@"
