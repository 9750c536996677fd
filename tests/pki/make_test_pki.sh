#!/bin/bash
#   make_test_pki.sh FOLDER
# Makes a throwaway code-signing PKI in the given folder (created when
# missing; kept when already complete, so a prefix trusts one root only):
#   root.crt / root.der   the test root, to be trusted inside a test prefix
#   a.crt, a.key, a.pfx   publisher A, issued by the root
#   b.crt, b.key          publisher B, issued by the root
#   selfa.crt, selfa.key  self-signed, with exactly publisher A's subject
#   olda.crt, olda.key    A's subject, issued by the root, valid in 2020 only
#   tsa.crt, tsa.key      a time-stamping authority issued by the root
#   tsa-chain.pem         tsa.crt and root.crt, as a time-stamping signer hands them out
#   roguetsa-chain.pem,   a time-stamping authority under a root nobody trusts
#   roguetsa.key          (roguetsa.crt: the authority's certificate alone)
#   unmeta.crt/.key       A's subject and purpose, issued by a root that no
#   unmetroot.crt         machine has met (unmetroot.crt, trusted nowhere)
#   signer-<kind>.crt/.key
#                         certificates issued by the root that sign time-stamp
#                         tokens without being proper authorities: "noeku" (no
#                         extended key usage), "bare" (no extensions at all),
#                         "codesigning" and "serverauth" (that purpose alone),
#                         "mixed" (time stamping and code signing); and
#                         "noncritical", time stamping alone in a non-critical
#                         extension, which the host accepts
#   a.pfx, pfx-password   publisher A as PKCS#12 and its random password
# The root, both authorities and the token signers are valid from 2019 on, so that chains judged
# at a moment of 2020 (a time-stamp's) hold.
# Keys never leave this folder; the folder belongs in a build tree.
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail

out="${1:?usage: make_test_pki.sh OUTPUT_DIR}"
mkdir -p "$out"
cd "$out"

# The marker names the set of files: a PKI from an older set is remade.
readonly MARKER=.complete-with-unmet-root
if [ -f "$MARKER" ]; then
  exit 0
fi
rm -rf ./*.crt ./*.key ./*.der ./*.pfx ./*.pem ./*.csr ./*.srl ./*.ext pfx-password .complete* ca

readonly SUBJECT_ROOT="/C=DE/O=Corvanta Test/CN=Corvanta Test Root"
readonly SUBJECT_A="/C=DE/O=Corvanta Test/CN=Corvanta Test Publisher A"
readonly SUBJECT_B="/C=DE/O=Corvanta Test/CN=Corvanta Test Publisher B"
readonly SUBJECT_TSA="/C=DE/O=Corvanta Test/CN=Corvanta Test Time Stamping"
readonly SUBJECT_ROGUE_ROOT="/C=DE/O=Corvanta Rogue/CN=Corvanta Rogue Root"
readonly SUBJECT_ROGUE_TSA="/C=DE/O=Corvanta Rogue/CN=Corvanta Rogue Time Stamping"
readonly SUBJECT_UNMET_ROOT="/C=DE/O=Corvanta Unmet/CN=Corvanta Unmet Root"
readonly SINCE=20190101000000Z
readonly DAYS=3650

cat > leaf.ext <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
EXT

# Only "openssl ca" can give a certificate dates in the past.
mkdir ca
touch ca/index.txt
echo 01 > ca/serial
cat > ca/ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
database = ca/index.txt
new_certs_dir = ca
serial = ca/serial
default_md = sha256
policy = any
unique_subject = no
[any]
countryName = optional
organizationName = optional
commonName = supplied
[root]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[signer_noeku]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[signer_codesigning]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,codeSigning
[signer_serverauth]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,serverAuth
[signer_mixed]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping,codeSigning
[signer_noncritical]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = timeStamping
CNF

request() {  # name subject
  openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
}
self_signed_root() {  # name subject
  request "$1" "$2"
  openssl ca -batch -config ca/ca.cnf -selfsign -keyfile "$1.key" -in "$1.csr" -out "$1.crt" \
    -startdate "$SINCE" -days "$DAYS" -extensions root -notext 2>/dev/null
  rm -f "$1.csr"
}
issue_dated() {  # name subject issuer extensions-or-empty startdate enddate
  request "$1" "$2"
  local extensions=()
  if [ -n "$4" ]; then extensions=(-extensions "$4"); fi
  openssl ca -batch -config ca/ca.cnf -cert "$3.crt" -keyfile "$3.key" -in "$1.csr" -out "$1.crt" \
    -startdate "$5" -enddate "$6" "${extensions[@]}" -notext 2>/dev/null
  rm -f "$1.csr"
}

self_signed_root root "$SUBJECT_ROOT"
openssl x509 -in root.crt -outform DER -out root.der

issue_leaf() {  # name subject
  openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
  openssl x509 -req -sha256 -days "$DAYS" -in "$1.csr" -CA root.crt -CAkey root.key \
    -CAcreateserial -extfile leaf.ext -out "$1.crt" 2>/dev/null
  rm -f "$1.csr"
}
issue_leaf a "$SUBJECT_A"
issue_leaf b "$SUBJECT_B"

# Same subject as A, same purpose, but nobody vouches for it.
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$DAYS" \
  -keyout selfa.key -out selfa.crt -subj "$SUBJECT_A" \
  -addext "basicConstraints=critical,CA:FALSE" \
  -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" 2>/dev/null

# A's subject and purpose, vouched for by the root, but long expired.
issue_dated olda "$SUBJECT_A" root leaf 20200101000000Z 20210101000000Z

# Time-stamping authorities: one the root vouches for, one under a root of
# its own that no prefix trusts.
readonly UNTIL="$(date -u -d "+$DAYS days" +%Y%m%d%H%M%SZ)"
issue_dated tsa "$SUBJECT_TSA" root tsa "$SINCE" "$UNTIL"
cat tsa.crt root.crt > tsa-chain.pem
self_signed_root rogueroot "$SUBJECT_ROGUE_ROOT"
issue_dated roguetsa "$SUBJECT_ROGUE_TSA" rogueroot tsa "$SINCE" "$UNTIL"
cat roguetsa.crt rogueroot.crt > roguetsa-chain.pem
# A publisher whose root this machine has never met: on Windows, the case
# that automatic root update mends when the root is one Windows trusts.
self_signed_root unmetroot "$SUBJECT_UNMET_ROOT"
issue_dated unmeta "$SUBJECT_A" unmetroot leaf "$SINCE" "$UNTIL"
for kind in noeku bare codesigning serverauth mixed noncritical; do
  section="signer_$kind"
  [ "$kind" = bare ] && section=""
  issue_dated "signer-$kind" "/C=DE/O=Corvanta Test/CN=Corvanta Test Token Signer $kind" root \
    "$section" "$SINCE" "$UNTIL"
done
rm -rf ca rogueroot.key unmetroot.key

openssl rand -hex 16 > pfx-password
openssl pkcs12 -export -in a.crt -inkey a.key -certfile root.crt -out a.pfx \
  -passout file:pfx-password
rm -f root.srl leaf.ext
touch "$MARKER"
