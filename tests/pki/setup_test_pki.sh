#!/bin/bash
# Prepares the signing world of the update tests and of the demonstration,
# for one build tree:
#   setup_test_pki.sh BUILD_DIR HOST_EXE [--signed-into DIR]
# (HOST_EXE: the shipped host the tests run, from the release tree;
# --signed-into: the signed copies go to DIR and nothing is trusted, for the
# test bundle, whose runner trusts the root where it runs)
# 1. the throwaway PKI in BUILD_DIR/test-pki (made once per build tree);
# 2. signed copies of the built files in BUILD_DIR/test-pki/signed:
#      host-a.exe, host-b.exe           the host, signed by A / by B
#      testbuild-a.exe                  the host's test build, signed by A
#      engine-a.dll, engine-b.dll,
#      engine-selfa.dll, engine-olda.dll
#                                       the stand-in engine, by A / B / self-signed
#                                       A / an expired certificate of A's subject
#      engine-olda-stamped.dll          the expired certificate of A's subject, time-stamped
#                                       while it was valid by the trusted authority
#      engine-olda-stamped-late.dll     the same, time-stamped a year after it ended
#      engine-olda-rogue-stamped.dll    the same, time-stamped while valid by an
#                                       authority under an untrusted root
#      engine-olda-stamped-short.dll    the same, the authority's chain carrying its
#                                       certificate alone, so it stops short of any root
#      engine-unmeta.dll,               the stand-in engine, by A's subject under a root
#      engine-unmeta-with-root.dll      no machine has met, the signature carrying the
#                                       signer alone / the signer and that root
#      engine-olda-grafted-stamp.dll    engine-olda.dll carrying the genuine time-stamp of
#                                       engine-olda-stamped.dll, made over another signature
#      engine-olda-token-by-<signer>.dll
#                                       the same, carrying a token made over its own
#                                       signature while the certificate was valid, but
#                                       signed with openssl cms by <signer>: "tsa" (the
#                                       proper authority), "root" (the root's own key),
#                                       or one of the test PKI's signer-<kind> certificates
#      engine-a-stamped.dll             the stand-in engine, by A through the build's
#                                       signing step with a time-stamping URL (a
#                                       local service, tests/pki/local_tsa.py)
#      updater-a.exe, updater-b.exe     the stand-in updater, by A / by B
#      updater-olda-stamped.exe,        the stand-in updater, by the expired certificate
#      updater-olda-stamped-late.exe    of A's subject, time-stamped while it was valid /
#                                       a year after it ended
#      updater-olda-token-by-noeku.exe  the same, with a token signed by signer-noeku
#    Publisher A signs through cmake/sign_file.sh, the build's own signing step.
# 3. the test root trusted in BUILD_DIR's Wine prefix (machine Root store).
set -euo pipefail

case "${1:-}" in -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;; esac
build="$(cd "${1:?usage: setup_test_pki.sh BUILD_DIR HOST_EXE}" && pwd)"
host="${2:?usage: setup_test_pki.sh BUILD_DIR HOST_EXE}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
pki="$build/test-pki"
signed="$pki/signed"
trust=1
if [ "${3:-}" = "--signed-into" ]; then
  signed="${4:?usage: setup_test_pki.sh BUILD_DIR HOST_EXE [--signed-into DIR]}"
  trust=0
fi

bash "$here/make_test_pki.sh" "$pki"
rm -rf "$signed"
mkdir -p "$signed"

sign_as_a() {  # input output [timestamp-url]
  cp "$1" "$2"
  CORVANTA_TEST_PFX_PASSWORD="$(cat "$pki/pfx-password")" \
    bash "$source_dir/cmake/sign_file.sh" "$pki/a.pfx" CORVANTA_TEST_PFX_PASSWORD "$2" "${3:-}"
}

# The build's signing step asks a time-stamping URL for a time-stamp; the
# signed file must then carry one that verifies.
sign_as_a_stamped_by_url() {  # input output
  local port_file="$pki/tsa-port"
  rm -f "$port_file"
  python3 "$here/local_tsa.py" "$pki" "$port_file" &
  local service=$!
  for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
  local status=0
  sign_as_a "$1" "$2" "http://127.0.0.1:$(cat "$port_file")" || status=$?
  kill "$service"
  wait "$service" 2>/dev/null || true
  [ "$status" -eq 0 ] || return "$status"
  if ! osslsigncode verify -CAfile "$pki/root.crt" -TSA-CAfile "$pki/root.crt" -in "$2" 2>&1 |
       grep -q "Timestamp Server Signature verification: ok"; then
    echo "setup_test_pki.sh: $2 carries no verifiable time-stamp" >&2
    return 1
  fi
}
sign_with() {  # cert key chain-or-empty input output
  local extra=()
  if [ -n "$3" ]; then extra=(-ac "$3"); fi
  osslsigncode sign -certs "$1" -key "$2" "${extra[@]}" -h sha256 -n "Corvanta" \
    -in "$4" -out "$5" >/dev/null
}

# Time-stamped by osslsigncode's own authority, no network. The signing
# time the signer claims is always one inside its certificate's validity.
readonly WHILE_VALID=1590969600  # 2020-06-01
readonly AFTER_END=1640995200    # 2022-01-01
sign_stamped() {  # authority-chain authority-key stamp-time input output
  osslsigncode sign -certs "$pki/olda.crt" -key "$pki/olda.key" -ac "$pki/root.crt" -h sha256 \
    -n "Corvanta" -time "$WHILE_VALID" -TSA-certs "$1" -TSA-key "$2" -TSA-time "$3" \
    -in "$4" -out "$5" >/dev/null
}

# The signature of `target` with the time-stamp of `donor`'s signature.
graft_stamp() {  # donor target unsigned-input output
  local work="$signed/graft"
  mkdir -p "$work"
  osslsigncode extract-signature -in "$1" -out "$work/donor.p7" >/dev/null
  osslsigncode extract-signature -in "$2" -out "$work/target.p7" >/dev/null
  python3 "$here/graft_timestamp.py" "$work/donor.p7" "$work/target.p7" "$work/grafted.p7"
  # osslsigncode checks what it attached and fails on the foreign time-stamp,
  # but writes the file.
  osslsigncode attach-signature -sigin "$work/grafted.p7" -in "$3" -out "$4" >/dev/null 2>&1 || true
  rm -rf "$work"
  [ -s "$4" ] || { echo "setup_test_pki.sh: $4 not written" >&2; return 1; }
}

# A signature of the expired certificate made while it was valid, carrying a
# token over it signed by `kind` (see the list above): a time-stamping
# service would refuse to sign with a certificate that is no authority.
stamp_by() {  # kind input output
  local name="signer-$1" chain="$pki/root.crt"
  case "$1" in
    tsa) name=tsa ;;
    root) name=root chain=- ;;
  esac
  local work="$signed/token"
  mkdir -p "$work"
  osslsigncode sign -certs "$pki/olda.crt" -key "$pki/olda.key" -ac "$pki/root.crt" -h sha256 \
    -n "Corvanta" -time "$WHILE_VALID" -in "$2" -out "$work/plain" >/dev/null
  osslsigncode extract-signature -in "$work/plain" -out "$work/plain.p7" >/dev/null
  python3 "$here/stamp_signature.py" "$work/plain.p7" "$pki/$name.crt" "$pki/$name.key" "$chain" \
    20200601000100Z "$work/stamped.p7"
  # osslsigncode checks what it attached against the system's roots, which
  # do not hold the test root, and fails, but writes the file.
  osslsigncode attach-signature -sigin "$work/stamped.p7" -in "$2" -out "$3" >/dev/null 2>&1 || true
  rm -rf "$work"
  [ -s "$3" ] || { echo "setup_test_pki.sh: $3 not written" >&2; return 1; }
}

test_build="$build/testbuild/corvanta-chrome-plugin.exe"
engine="$build/standin/normal/Vorelx64.dll"
updater="$build/standin/standin_updater.exe"

sign_as_a "$host" "$signed/host-a.exe"
sign_with "$pki/b.crt" "$pki/b.key" "$pki/root.crt" "$host" "$signed/host-b.exe"
sign_as_a "$test_build" "$signed/testbuild-a.exe"
sign_as_a "$engine" "$signed/engine-a.dll"
sign_with "$pki/b.crt" "$pki/b.key" "$pki/root.crt" "$engine" "$signed/engine-b.dll"
sign_with "$pki/selfa.crt" "$pki/selfa.key" "" "$engine" "$signed/engine-selfa.dll"
sign_with "$pki/olda.crt" "$pki/olda.key" "$pki/root.crt" "$engine" "$signed/engine-olda.dll"
sign_stamped "$pki/tsa-chain.pem" "$pki/tsa.key" "$((WHILE_VALID + 60))" "$engine" \
  "$signed/engine-olda-stamped.dll"
sign_stamped "$pki/tsa-chain.pem" "$pki/tsa.key" "$AFTER_END" "$engine" \
  "$signed/engine-olda-stamped-late.dll"
sign_stamped "$pki/roguetsa-chain.pem" "$pki/roguetsa.key" "$((WHILE_VALID + 60))" "$engine" \
  "$signed/engine-olda-rogue-stamped.dll"
sign_stamped "$pki/roguetsa.crt" "$pki/roguetsa.key" "$((WHILE_VALID + 60))" "$engine" \
  "$signed/engine-olda-stamped-short.dll"
sign_with "$pki/unmeta.crt" "$pki/unmeta.key" "" "$engine" "$signed/engine-unmeta.dll"
sign_with "$pki/unmeta.crt" "$pki/unmeta.key" "$pki/unmetroot.crt" "$engine" \
  "$signed/engine-unmeta-with-root.dll"
graft_stamp "$signed/engine-olda-stamped.dll" "$signed/engine-olda.dll" "$engine" \
  "$signed/engine-olda-grafted-stamp.dll"
for kind in tsa root noeku bare codesigning serverauth mixed noncritical; do
  stamp_by "$kind" "$engine" "$signed/engine-olda-token-by-$kind.dll"
done
sign_as_a_stamped_by_url "$engine" "$signed/engine-a-stamped.dll"
sign_as_a "$updater" "$signed/updater-a.exe"
sign_with "$pki/b.crt" "$pki/b.key" "$pki/root.crt" "$updater" "$signed/updater-b.exe"
sign_stamped "$pki/tsa-chain.pem" "$pki/tsa.key" "$((WHILE_VALID + 60))" "$updater" \
  "$signed/updater-olda-stamped.exe"
sign_stamped "$pki/tsa-chain.pem" "$pki/tsa.key" "$AFTER_END" "$updater" \
  "$signed/updater-olda-stamped-late.exe"
stamp_by noeku "$updater" "$signed/updater-olda-token-by-noeku.exe"

[ "$trust" -eq 1 ] || { echo "test PKI signed files ready: $signed"; exit 0; }
root_der="Z:$(printf '%s' "$pki/root.der" | tr '/' '\\')"
"$build/wine-run" "$build/standin/trust_test_root.exe" "$root_der"
echo "test PKI ready: $pki"
