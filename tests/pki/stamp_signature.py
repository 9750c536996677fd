#!/usr/bin/env python3
"""Time-stamps an Authenticode signature with any certificate and key.

    stamp_signature.py SIGNATURE.p7 AUTHORITY.crt AUTHORITY.key CHAIN.pem|- GENTIME OUT.p7

SIGNATURE is a DER PKCS#7 signature with one signer and no time-stamp
(osslsigncode extract-signature). OUT is the same signature carrying an
RFC 3161 token over its signer's signature value, made at GENTIME
(YYYYMMDDhhmmssZ) and signed by AUTHORITY with `openssl cms`, with the
certificates of CHAIN ("-" for none) beside AUTHORITY's. Unlike a
time-stamping service (osslsigncode's, `openssl ts`), this signs with a
certificate of any key purpose, so that the host's refusal of one that is
no time-stamping authority can be shown.
"""
import hashlib
import os
import subprocess
import sys
import tempfile

from graft_timestamp import UNAUTHENTICATED, children, encode, rebuilt, signer_path

SEQUENCE, SET, OCTET_STRING, INTEGER, OID, GENERALIZED_TIME = 0x30, 0x31, 0x04, 0x02, 0x06, 0x18
RFC3161_COUNTERSIGNATURE = "1.3.6.1.4.1.311.3.3.1"
TSTINFO_CONTENT = "1.2.840.113549.1.9.16.1.4"
SHA256 = "2.16.840.1.101.3.4.2.1"
POLICY = "1.2.3.4.1"


def oid(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    body = bytearray([40 * arcs[0] + arcs[1]])
    for arc in arcs[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.append(0x80 | (arc & 0x7F))
            arc >>= 7
        body += bytes(reversed(chunk))
    return encode(OID, bytes(body))


def signature_value(data):
    """The encryptedDigest of the one SignerInfo: its only OCTET STRING."""
    at = 0
    for index in signer_path(data):
        at = children(data, at)[index][0]
    values = [(s, e) for s, e in children(data, at) if data[s] == OCTET_STRING]
    start, end = values[-1]
    _, content = children_content(data, start)
    return content


def children_content(data, at):
    length = data[at + 1]
    if length < 0x80:
        return 2, data[at + 2:at + 2 + length]
    count = length & 0x7F
    n = int.from_bytes(data[at + 2:at + 2 + count], "big")
    return 2 + count, data[at + 2 + count:at + 2 + count + n]


def tst_info(imprint, gen_time):
    return encode(SEQUENCE, b"".join([
        encode(INTEGER, b"\x01"),
        oid(POLICY),
        encode(SEQUENCE, encode(SEQUENCE, oid(SHA256) + b"\x05\x00") + encode(OCTET_STRING, imprint)),
        encode(INTEGER, b"\x4d\x31"),
        encode(GENERALIZED_TIME, gen_time.encode()),
    ]))


def token(content, certificate, key, chain):
    with tempfile.TemporaryDirectory() as work:
        content_path = os.path.join(work, "tstinfo.der")
        out_path = os.path.join(work, "token.der")
        with open(content_path, "wb") as f:
            f.write(content)
        command = ["openssl", "cms", "-sign", "-binary", "-nodetach", "-nosmimecap", "-md", "sha256",
                   "-econtent_type", TSTINFO_CONTENT, "-signer", certificate, "-inkey", key,
                   "-in", content_path, "-outform", "DER", "-out", out_path]
        if chain != "-":
            command += ["-certfile", chain]
        subprocess.run(command, check=True, capture_output=True)
        with open(out_path, "rb") as f:
            return f.read()


def main():
    signature_path, certificate, key, chain, gen_time, out_path = sys.argv[1:7]
    signature = open(signature_path, "rb").read()
    imprint = hashlib.sha256(signature_value(signature)).digest()
    made = token(tst_info(imprint, gen_time), certificate, key, chain)
    attribute = encode(SEQUENCE, oid(RFC3161_COUNTERSIGNATURE) + encode(SET, made))
    attributes = encode(UNAUTHENTICATED, attribute)

    def swap(parts):
        return [p for p in parts if p[0] != UNAUTHENTICATED] + [attributes]

    path = signer_path(signature)
    open(out_path, "wb").write(rebuilt(signature, 0, path + [None], swap))


main()
