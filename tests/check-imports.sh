#!/usr/bin/env bash
# The host must be a GUI program that imports only KnownDLLs. Windows takes
# every other DLL named in the import table from the executable's own folder
# first, before any code of the program runs: a version.dll dropped beside a
# downloaded host would run inside it. System DLLs that are not KnownDLLs are
# loaded from System32 at run time instead (base/system_library.h).
# Run after every link of the host (a failure fails the build) and as a test.
#   tests/check-imports.sh HOST_EXE
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
exe=$1
dump=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -q 'Subsystem.*(Windows GUI)' <<<"$dump" || { echo "not a GUI-subsystem executable: $exe"; exit 1; }
# The DLLs that are KnownDLLs on every 64-bit Windows from 7 to 11
# (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs; Shcore
# and combase are missing from the older lists), and the API sets, which the
# loader maps to system DLLs without any search.
known='^(advapi32|clbcatq|comdlg32|difxapi|gdi32|imagehlp|imm32|kernel32|msctf|msvcrt|normaliz|nsi|ole32|oleaut32|psapi|rpcrt4|sechost|setupapi|shell32|shlwapi|user32|wldap32|ws2_32|api-ms-win-.*|ext-ms-win-.*)\.dll$'
status=0
imports=$(sed -n 's/.*DLL Name: //p' <<<"$dump")
while read -r dll; do
  [ -n "$dll" ] || continue
  if [[ ! "${dll,,}" =~ $known ]]; then
    echo "imports a DLL that is not a KnownDLL: $dll"
    status=1
  fi
done <<<"$imports"
if [ "$status" -eq 0 ]; then
  echo "imports only KnownDLLs: $(tr '\n' ' ' <<<"$imports")"
else
  echo "$exe: load these from System32 at run time instead of linking them"
fi
exit "$status"
