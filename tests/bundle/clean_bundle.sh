#!/bin/bash
# After the tests of the unpacked bundle: the runner's clean-up, then a check
# that the prefix holds nothing the run made (tests/bundle/prefix_snapshot.py).
#   clean_bundle.sh RUN_DIR WINE_RUN
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -uo pipefail
run_dir="$(realpath -m "$1")" wine_run="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
server=$(sed -n 's/^SERVER="\(.*\)"$/\1/p' "$wine_run")
export CORVANTA_WINEPREFIX="$run_dir/wineprefix"
status=0
"$wine_run" "Z:$(printf '%s' "$run_dir/unpacked/run-tests.exe" | tr '/' '\\')" --cleanup || status=1
WINEPREFIX="$CORVANTA_WINEPREFIX" "$server" -k 2>/dev/null || true
WINEPREFIX="$CORVANTA_WINEPREFIX" "$server" -w 2>/dev/null || true
/usr/bin/python3 "$here/prefix_snapshot.py" compare "$CORVANTA_WINEPREFIX" "$run_dir/prefix-before.json" \
  || status=1
[ ! -e "$run_dir/unpacked/work" ] || { echo "left behind: $run_dir/unpacked/work"; status=1; }
exit "$status"
