#!/ usr / bin / env python3
"""Reads a zip file with Python's zipfile, the reference reader of the support
archive's tests, and prints what it holds as JSON: whether every entry's CRC
holds (testzip), and for each entry its name, method, flags, size, SHA-256
and, for entries under 1 MiB, its bytes as text (UTF-8, bad bytes replaced).
Each --hash file is hashed with hashlib too.

    zip_contents.py ARCHIVE [--hash FILE]... [--out JSON]
"""
import argparse
import hashlib
import json
import sys
import zipfile


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def read(archive):
    result = {"opened": False, "error": "", "whole": False, "entries": []}
    try:
        with zipfile.ZipFile(archive) as z:
            result["opened"] = True
            result["whole"] = z.testzip() is None
            for info in z.infolist():
                data = z.read(info)
                entry = {"name": info.filename, "method": info.compress_type,
                         "flags": info.flag_bits, "size": info.file_size,
                         "sha256": sha256(data), "text": ""}
                if len(data) < (1 << 20):
                    entry["text"] = data.decode("utf-8", errors="replace")
                result["entries"].append(entry)
    except Exception as error:  # the test names what went wrong
        result["error"] = f"{type(error).__name__}: {error}"
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("archive")
    parser.add_argument("--hash", action="append", default=[])
    parser.add_argument("--out")
    args = parser.parse_args()
    result = read(args.archive)
    result["hashes"] = {}
    for path in args.hash:
        with open(path, "rb") as f:
            result["hashes"][path] = sha256(f.read())
    text = json.dumps(result)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
