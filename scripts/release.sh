#!/usr/bin/env bash
# Builds a release of the host in build/release and leaves in
# build/release/dist/<version>/ what a vendor ships and keeps:
#   corvanta-chrome-plugin.exe                the signed executable: Control Flow Guard, no
#                                             symbol table, a CodeView record naming its PDB
#   corvanta-chrome-plugin.pdb                its symbols (keep it: scripts/read-dump.sh,
#                                             WinDbg, Visual Studio, a symbol server)
#   symbols/                                  both as a symbol store (srv*<dist>/symbols)
#   SHA256SUMS                                the SHA-256 of the executable and the PDB
# Then it runs the release checks on that folder: the PE file's properties,
# its imports, and a second build elsewhere that must give the same bytes.
#
#   ./scripts/release.sh [--test-sign] [--no-timestamp] [-DSETTING=VALUE...]
#
# Signing takes the build settings from the environment: CORVANTA_SIGN_PFX
# (the publisher's PKCS#12 file), CORVANTA_SIGN_PASSWORD_ENV (the variable
# that holds its password, CORVANTA_SIGN_PASSWORD by default) and
# CORVANTA_SIGN_TIMESTAMP_URL (an RFC 3161 time-stamping service). A release
# signed with CORVANTA_SIGN_PFX but no time-stamping URL is refused (exit 2)
# unless --no-timestamp asks for it: its signatures would end with the
# certificate, and once it expires the installed hosts refuse every engine
# and host update signed with it. Without a certificate the executable stays
# unsigned, unless --test-sign asks for the test PKI's publisher (for trying
# the road, never for shipping; time-stamped only with a URL). -D settings
# go to CMake (HOST_VERSION, ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$root/build}
tree=$build/release

test_sign=false
no_timestamp=false
settings=()
for arg in "$@"; do
  case "$arg" in
    --test-sign) test_sign=true ;;
    --no-timestamp) no_timestamp=true ;;
    -D*) settings+=("$arg") ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "usage: release.sh [--test-sign] [--no-timestamp] [-DSETTING=VALUE...]" >&2; exit 2 ;;
  esac
done

if [ -n "${CORVANTA_SIGN_PFX:-}" ] && [ -z "${CORVANTA_SIGN_TIMESTAMP_URL:-}" ] && ! $no_timestamp; then
  cat >&2 <<'REFUSED'
release: refused: CORVANTA_SIGN_PFX is set but CORVANTA_SIGN_TIMESTAMP_URL is not.
release: signatures without a time-stamp end with the certificate: once it expires, Windows
release: and the installed hosts refuse every file signed with it, engine and host updates too.
release: Set CORVANTA_SIGN_TIMESTAMP_URL to an RFC 3161 time-stamping service, or pass
release: --no-timestamp to sign without one.
REFUSED
  exit 2
fi

"$root/scripts/setup.sh"

pfx=${CORVANTA_SIGN_PFX:-}
password_env=${CORVANTA_SIGN_PASSWORD_ENV:-CORVANTA_SIGN_PASSWORD}
if [ -n "$pfx" ]; then
  echo "release: signing with $pfx"
  if [ -z "${CORVANTA_SIGN_TIMESTAMP_URL:-}" ]; then
    echo "release: --no-timestamp: the signatures carry NO time-stamp and end with the certificate"
  fi
elif $test_sign; then
  bash "$root/tests/pki/make_test_pki.sh" "$tree/test-pki"
  pfx=$tree/test-pki/a.pfx
  password_env=CORVANTA_TEST_PKI_PASSWORD
  CORVANTA_TEST_PKI_PASSWORD=$(cat "$tree/test-pki/pfx-password")
  export CORVANTA_TEST_PKI_PASSWORD
  echo "release: signing with the TEST PKI's publisher ($pfx): not for shipping"
else
  echo "release: no publisher certificate (CORVANTA_SIGN_PFX is not set): the executable is NOT signed"
  echo "release: ./scripts/release.sh --test-sign signs it with the test PKI"
fi

cd "$root"
cmake --preset release -B "$tree" "${settings[@]}" -DCORVANTA_SIGN_PFX="$pfx" \
      -DCORVANTA_SIGN_PASSWORD_ENV="$password_env" \
      -DCORVANTA_SIGN_TIMESTAMP_URL="${CORVANTA_SIGN_TIMESTAMP_URL:-}" >/dev/null
cmake --build "$tree"
ctest --preset release --test-dir "$tree"

version=$(sed -n 's/^HOST_VERSION:STRING=//p' "$tree/CMakeCache.txt")
dist=$tree/dist/$version
echo
echo "release $version in $dist:"
cat "$dist/SHA256SUMS"
