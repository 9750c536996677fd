#!/usr/bin/python3
"""Packs the Windows test bundle: the shipped host and its PDB, the built test
files, the test programs and their runner, in one zip that runs on a Windows
machine as it is (tests/bundle/run-tests.cmd). The layout is the one the
runner sets the test programs' settings from:

  run-tests.cmd, run-tests.exe, not-run.txt, README.txt
  host/       the shipped host and its PDB
  files/      standin/ (engines, updater, trust_test_root.exe), testbuild/,
              planted/, fixtures/, generated/ (manifests),
              test-pki/ (the throwaway test PKI: its root and the signed copies)
  source/     README.md
  tests/      the test programs

No file may hold a path of the build machine's trees: the build fails,
naming the file, when one does.

  make_test_bundle.py --out ZIP --host EXE --build DIR --source DIR
                      --signed DIR --runner EXE TEST_PROGRAM...
"""
import argparse
import os
import sys
import zipfile


def files_in(folder, suffixes):
    for base, _dirs, names in os.walk(folder):
        for name in sorted(names):
            if name.lower().endswith(suffixes):
                yield os.path.join(base, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--host", required=True, help="the shipped host (its PDB lies beside it)")
    parser.add_argument("--build", required=True, help="the windows build tree")
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--signed", required=True, help="the test PKI's signed copies")
    parser.add_argument("--runner", required=True, help="run-tests.exe")
    parser.add_argument("programs", nargs="+", help="the test programs")
    args = parser.parse_args()

    build, source = os.path.realpath(args.build), os.path.realpath(args.source)
    bundle_dir = os.path.join(source, "tests", "bundle")
    entries = []  # (path in the zip, file)

    def add(name, path):
        if not os.path.isfile(path):
            sys.exit(f"make_test_bundle.py: missing {path}")
        entries.append((name, path))

    host_pdb = os.path.splitext(args.host)[0] + ".pdb"
    add("host/" + os.path.basename(args.host), args.host)
    add("host/" + os.path.basename(host_pdb), host_pdb)
    for sub, suffixes in (("standin", (".dll", ".exe")), ("testbuild", (".exe",)),
                          ("planted", (".dll", ".exe")), ("fixtures", (".dll",))):
        found = list(files_in(os.path.join(build, sub), suffixes))
        if not found:
            sys.exit(f"make_test_bundle.py: nothing built in {os.path.join(build, sub)}")
        for path in found:
            add("files/" + os.path.relpath(path, build).replace(os.sep, "/"), path)
    for name in ("manifest-chromium.json", "manifest-firefox.json"):
        add("files/generated/" + name, os.path.join(build, "generated", name))
    add("files/test-pki/root.der", os.path.join(build, "test-pki", "root.der"))
    add("files/test-pki/THROWAWAY-TEST-PKI.txt", os.path.join(bundle_dir, "THROWAWAY-TEST-PKI.txt"))
    for path in files_in(args.signed, (".exe", ".dll")):
        add("files/test-pki/signed/" + os.path.basename(path), path)
    add("source/README.md", os.path.join(source, "README.md"))
    for program in sorted(args.programs):
        add("tests/" + os.path.basename(program), program)
    add("run-tests.exe", args.runner)
    # The settings of a test program started without the runner (CTest's
    # runs in the unpacked copy), relative to tests/; the runner's own
    # settings come first.
    settings = "".join(f"{name}={value}\r\n" for name, value in (
        ("CORVANTA_TEST_HOST_EXE", "..\\host\\" + os.path.basename(args.host)),
        ("CORVANTA_TEST_FILES", "..\\files"), ("CORVANTA_TEST_SOURCE", "..\\source"),
        ("CORVANTA_TEST_WORK", "..\\work")))
    texts = {"tests/corvanta-tests.ini": settings.encode()}
    for name in ("run-tests.cmd", "not-run.txt", "README.txt"):
        add(name, os.path.join(bundle_dir, name))

    # A path of the build machine in a file would make a test depend on it.
    roots = {build, source, os.path.dirname(build)}
    needles = set()
    for root in roots:
        needles.add(root.encode())
        needles.add(("Z:" + root.replace("/", "\\")).encode())
        needles.add(("Z:" + root.replace("/", "\\")).encode("utf-16-le"))
    for name, path in entries:
        with open(path, "rb") as f:
            data = f.read()
        for needle in needles:
            if needle in data:
                sys.exit(f"make_test_bundle.py: {name} holds a path of the build machine: "
                         f"{needle.decode(errors='replace')}")

    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    partial = args.out + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as bundle:
        for name, path in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(path, "rb") as f:
                bundle.writestr(info, f.read())
        for name, data in texts.items():
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            bundle.writestr(info, data)
    os.replace(partial, args.out)
    print(f"test bundle: {args.out} ({len(entries) + len(texts)} files)")


if __name__ == "__main__":
    main()
