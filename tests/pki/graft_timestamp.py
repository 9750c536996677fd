#!/usr/bin/env python3
"""Moves the time-stamp of one Authenticode signature onto another.

    graft_timestamp.py DONOR.p7 TARGET.p7 OUT.p7

Both are DER PKCS#7 signatures with one signer (osslsigncode
extract-signature). OUT is TARGET with the unauthenticated attributes of
DONOR's signer (its time-stamp token) in place of its own: a genuine token
made over another signature.
"""
import sys

UNAUTHENTICATED = 0xA1


def element(data, at):
    """(tag, header length, content length) of the element at `at`."""
    tag, first = data[at], data[at + 1]
    if first < 0x80:
        return tag, 2, first
    count = first & 0x7F
    return tag, 2 + count, int.from_bytes(data[at + 2:at + 2 + count], "big")


def children(data, at):
    """The elements inside the constructed element at `at`, as (start, end)."""
    _, header, length = element(data, at)
    start, end, found = at + header, at + header + length, []
    while start < end:
        _, h, n = element(data, start)
        found.append((start, start + h + n))
        start += h + n
    return found


def encode(tag, content):
    n = len(content)
    if n < 0x80:
        return bytes([tag, n]) + content
    size = (n.bit_length() + 7) // 8
    return bytes([tag, 0x80 | size]) + n.to_bytes(size, "big") + content


def rebuilt(data, at, path, replace):
    """The element at `at` with its descendant at `path` (child indexes)
    replaced by replace(old bytes of the chosen child's parent's children)."""
    tag = data[at]
    parts = [data[s:e] for s, e in children(data, at)]
    if len(path) == 1:
        parts = replace(parts)
    else:
        index = path[0]
        parts[index] = rebuilt(data, children(data, at)[index][0], path[1:], replace)
    return encode(tag, b"".join(parts))


def signer_path(data):
    """Child indexes from the ContentInfo to the one SignerInfo."""
    signed = children(data, children(data, 0)[1][0])[0][0]  # [0] EXPLICIT SignedData
    infos = len(children(data, signed)) - 1  # signerInfos is the last member
    return [1, 0, infos, 0]


def unauthenticated(data):
    path = signer_path(data)
    at = 0
    for index in path:
        at = children(data, at)[index][0]
    for start, end in children(data, at):
        if data[start] == UNAUTHENTICATED:
            return data[start:end]
    raise SystemExit("graft_timestamp.py: the donor's signer has no unauthenticated attributes")


def main():
    donor = open(sys.argv[1], "rb").read()
    target = open(sys.argv[2], "rb").read()
    attributes = unauthenticated(donor)

    def swap(parts):
        kept = [p for p in parts if p[0] != UNAUTHENTICATED]
        return kept + [attributes]

    path = signer_path(target)
    open(sys.argv[3], "wb").write(rebuilt(target, 0, path + [None], swap))


if __name__ == "__main__":
    main()
