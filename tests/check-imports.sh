#!/usr/bin/env bash
# The host must start with nothing beside it but system DLLs, as a GUI program.
set -euo pipefail
exe=$1
dump=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -q 'Subsystem.*(Windows GUI)' <<<"$dump" || { echo "not a GUI-subsystem executable"; exit 1; }
allowed='^(KERNEL32|msvcrt|USER32|ADVAPI32|SHELL32|SHLWAPI|ole32|VERSION|dbghelp|DBGHELP|WINTRUST|CRYPT32|api-ms-win-.*)\.dll$'
status=0
while read -r dll; do
  if [[ ! "$dll" =~ $allowed ]]; then echo "imports a non-system DLL: $dll"; status=1; fi
done < <(sed -n 's/.*DLL Name: //p' <<<"$dump")
[ "$status" -eq 0 ] && echo "imports only system DLLs: $(sed -n 's/.*DLL Name: //p' <<<"$dump" | tr '\n' ' ')"
exit "$status"
