#!/bin/bash
# The bundle's runner refuses a machine where the host is installed (a
# registered host, its roaming folder) or where a native messaging policy
# that the tests change is set, names what it found, and leaves it as it was.
# Each case runs in its own copy of the bundle's pristine prefix, with the
# runner alone in a scratch folder. (Under Wine every program is elevated, so
# the refusal of a console that is not elevated shows only on Windows.)
#   runner_refusal_test.sh TEMPLATE_PREFIX RUNNER_EXE WINE_RUN SCRATCH
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -uo pipefail
template="$1" runner="$2" wine_run="$3" scratch="$(realpath -m "$4")"
server=$(sed -n 's/^SERVER="\(.*\)"$/\1/p' "$wine_run")
host_key='HKCU\Software\Google\Chrome\NativeMessagingHosts\com.corvanta.nativehost'
failures=0

# name, setup command (cmd.exe), the text the refusal must name, check command
cases=(
  "registered host|reg add $host_key /ve /d C:\\elsewhere\\manifest.json /f|NativeMessagingHosts\\com.corvanta.nativehost|reg query $host_key"
  "machine's Firefox host (32-bit view)|reg add HKLM\\Software\\Mozilla\\NativeMessagingHosts\\com.corvanta.nativehost.firefox /ve /d C:\\x.json /f /reg:32|HKLM (32-bit view)\\Software\\Mozilla|reg query HKLM\\Software\\Mozilla\\NativeMessagingHosts\\com.corvanta.nativehost.firefox /reg:32"
  "roaming folder|mkdir %APPDATA%\\Corvanta\\2.0.2|\\Corvanta|dir %APPDATA%\\Corvanta\\2.0.2"
  "allowlist policy|reg add HKLM\\Software\\Policies\\Google\\Chrome\\NativeMessagingAllowlist /v 1 /d com.corvanta.nativehost /f|Policies\\Google\\Chrome\\NativeMessagingAllowlist|reg query HKLM\\Software\\Policies\\Google\\Chrome\\NativeMessagingAllowlist"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name setup expected check <<<"$entry"
  rm -rf "$scratch"
  mkdir -p "$scratch/runner"
  cp "$runner" "$scratch/runner/run-tests.exe"
  cp -a "$template" "$scratch/prefix"
  export CORVANTA_WINEPREFIX="$scratch/prefix"
  "$wine_run" cmd.exe /c "$setup" >/dev/null 2>&1
  out=$("$wine_run" "Z:$(printf '%s' "$scratch/runner/run-tests.exe" | tr '/' '\\')" 2>&1)
  status=$?
  if [ "$status" -ne 2 ] || ! grep -qF "refusing to run" <<<"$out" || ! grep -qF "$expected" <<<"$out"; then
    echo "FAIL $name: exit $status, expected a refusal naming $expected:"; echo "$out"
    failures=$((failures + 1))
  elif ! "$wine_run" cmd.exe /c "$check" >/dev/null 2>&1; then
    echo "FAIL $name: the refusal removed what it found"
    failures=$((failures + 1))
  elif [ -e "$scratch/runner/work" ]; then
    echo "FAIL $name: the refusal made a work folder"
    failures=$((failures + 1))
  else
    echo "ok $name: $(grep -F "$expected" <<<"$out" | head -1 | sed 's/^ *//')"
  fi
  WINEPREFIX="$scratch/prefix" "$server" -k 2>/dev/null || true
done
rm -rf "$scratch"
[ "$failures" -eq 0 ]
