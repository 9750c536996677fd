#!/usr/bin/python3
"""Lays out a release folder from the linked (and, when signing is on,
signed) host and its PDB:

    make_dist.py EXE PDB DIST_DIR

    DIST_DIR/<exe>                          the executable to ship
    DIST_DIR/<pdb>                          its symbols (never shipped, always kept)
    DIST_DIR/symbols/<exe>/<TimeDateStamp><SizeOfImage>/<exe>
    DIST_DIR/symbols/<pdb>/<GUID><age>/<pdb>
                                            the same two as a symbol store, for a
                                            debugger's symbol path (srv*DIST_DIR/symbols)
    DIST_DIR/SHA256SUMS                     the SHA-256 of the executable and the PDB
"""
import hashlib
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_symbols  # noqa: E402


def main():
    if len(sys.argv) != 4 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) == 2 else 2
    exe, pdb, dist = sys.argv[1:]
    with open(exe, "rb") as f:
        exe_bytes = f.read()
    with open(pdb, "rb") as f:
        pdb_bytes = f.read()
    record = pe_symbols.codeview_record(exe_bytes)
    if record is None:
        print(f"make_dist: {exe} has no CodeView record", file=sys.stderr)
        return 1
    guid, age, pdb_name = record
    if pe_symbols.pdb_identity(pdb_bytes) != (guid, age):
        print(f"make_dist: {pdb} is not the PDB {exe} was linked with", file=sys.stderr)
        return 1
    exe_name = os.path.basename(exe)
    headers = pe_symbols.PeHeaders(exe_bytes)
    new = dist + ".new"
    shutil.rmtree(new, ignore_errors=True)
    places = {
        exe_name: exe_bytes,
        pdb_name: pdb_bytes,
        os.path.join("symbols", exe_name, pe_symbols.store_key_of_exe(headers), exe_name): exe_bytes,
        os.path.join("symbols", pdb_name, pe_symbols.store_key_of_pdb(guid, age), pdb_name): pdb_bytes,
    }
    for relative, data in places.items():
        os.makedirs(os.path.dirname(os.path.join(new, relative)), exist_ok=True)
        with open(os.path.join(new, relative), "wb") as f:
            f.write(data)
    with open(os.path.join(new, "SHA256SUMS"), "w") as f:
        for name in (exe_name, pdb_name):
            f.write(f"{hashlib.sha256(places[name]).hexdigest()}  {name}\n")
    shutil.rmtree(dist, ignore_errors=True)
    os.rename(new, dist)
    return 0


if __name__ == "__main__":
    sys.exit(main())
