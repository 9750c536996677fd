#!/bin/bash
# Makes a throwaway code-signing PKI in the given folder (created when
# missing; kept when already complete, so a prefix trusts one root only):
#   root.crt / root.der   the test root, to be trusted inside a test prefix
#   a.crt, a.key, a.pfx   publisher A, issued by the root
#   b.crt, b.key          publisher B, issued by the root
#   selfa.crt, selfa.key  self-signed, with exactly publisher A's subject
#   olda.crt, olda.key    A's subject, issued by the root, expired in 2021
#   a.pfx, pfx-password   publisher A as PKCS#12 and its random password
# Keys never leave this folder; the folder belongs in a build tree.
set -euo pipefail

out="${1:?usage: make_test_pki.sh OUTPUT_DIR}"
mkdir -p "$out"
cd "$out"

# The marker names the set of files: a PKI from an older set is remade.
readonly MARKER=.complete-with-expired
if [ -f "$MARKER" ]; then
  exit 0
fi
rm -rf ./*.crt ./*.key ./*.der ./*.pfx ./*.csr ./*.srl ./*.ext pfx-password .complete* ca

readonly SUBJECT_ROOT="/C=DE/O=Corvanta Test/CN=Corvanta Test Root"
readonly SUBJECT_A="/C=DE/O=Corvanta Test/CN=Corvanta Test Publisher A"
readonly SUBJECT_B="/C=DE/O=Corvanta Test/CN=Corvanta Test Publisher B"
readonly DAYS=3650

cat > leaf.ext <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
EXT

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$DAYS" \
  -keyout root.key -out root.crt -subj "$SUBJECT_ROOT" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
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

# A's subject and purpose, vouched for by the root, but long expired: only
# "openssl ca" can give a certificate dates in the past.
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
[leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
openssl req -newkey rsa:2048 -nodes -sha256 -keyout olda.key -out olda.csr -subj "$SUBJECT_A" 2>/dev/null
openssl ca -batch -config ca/ca.cnf -cert root.crt -keyfile root.key -in olda.csr -out olda.crt \
  -startdate 20200101000000Z -enddate 20210101000000Z -extensions leaf -notext 2>/dev/null
rm -rf olda.csr ca

openssl rand -hex 16 > pfx-password
openssl pkcs12 -export -in a.crt -inkey a.key -certfile root.crt -out a.pfx \
  -passout file:pfx-password
rm -f root.srl leaf.ext
touch "$MARKER"
