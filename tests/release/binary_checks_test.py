#!/usr/bin/python3
"""The shipped host passes every check of binary_checks.py, its symbols sit
beside it in the form lldb reads, and each check fails on a copy of the host
that has the fault it looks for.

    binary_checks_test.py EXE VERSION SYMBOL_FILE
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import binary_checks  # noqa: E402

EXE, VERSION, SYMBOLS = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)
OBJCOPY = "x86_64-w64-mingw32-objcopy"


def section_bytes(path, wanted):
    pe = pefile.PE(path)
    try:
        for section in pe.sections:
            if binary_checks.section_name(pe, section) == wanted:
                return section.get_data()[:section.Misc_VirtualSize or section.SizeOfRawData]
        return None
    finally:
        pe.close()


def dwarf_versions(debug_info):
    """The version of every unit in a .debug_info section (32-bit DWARF)."""
    versions, offset = [], 0
    while offset + 6 <= len(debug_info):
        length, version = struct.unpack_from("<IH", debug_info, offset)
        if length == 0 or length >= 0xFFFFFFF0:
            break
        versions.append(version)
        offset += 4 + length
    return versions


# Each fault is made in a copy of the host, edited in place.
def edit_headers(change):
    def edit(path):
        pe = pefile.PE(path)
        change(pe)
        data = pe.write()
        pe.close()
        with open(path, "wb") as f:
            f.write(data)
    return edit


def clear_flag(bit):
    def change(pe):
        pe.OPTIONAL_HEADER.DllCharacteristics &= ~bit
    return edit_headers(change)


def make_text_writable(pe):
    pe.sections[0].Characteristics |= binary_checks.SCN_MEM_WRITE


# On the file's bytes: pefile's write() puts back the version strings it parsed.
def replace_in_resources(old, new):
    assert len(old) == len(new)

    def edit(path):
        pe = pefile.PE(path)
        rsrc = next(s for s in pe.sections if s.Name.startswith(b".rsrc"))
        start, end = rsrc.PointerToRawData, rsrc.PointerToRawData + rsrc.SizeOfRawData
        pe.close()
        with open(path, "rb") as f:
            data = bytearray(f.read())
        found = data.find(old, start, end)
        assert found >= 0, f"{old!r} not in the resources"
        while found >= 0:
            data[found:found + len(old)] = new
            found = data.find(old, found + len(old), end)
        with open(path, "wb") as f:
            f.write(data)
    return edit


def utf16(text):
    return text.encode("utf-16-le")


OTHER_VERSION = (VERSION[:-1] + ("1" if VERSION[-1] != "1" else "2")) if VERSION else ""
FAULTS = [
    ("no ASLR", clear_flag(binary_checks.DYNAMIC_BASE), "no ASLR"),
    ("no high-entropy ASLR", clear_flag(binary_checks.HIGH_ENTROPY_VA), "no high-entropy ASLR"),
    ("no DEP", clear_flag(binary_checks.NX_COMPAT), "no DEP"),
    ("writable code", edit_headers(make_text_writable), "is both writable and executable"),
    ("other version", replace_in_resources(utf16(VERSION or ""), utf16(OTHER_VERSION)),
     f"is '{OTHER_VERSION}', the build's is '{VERSION}'"),
    ("elevated", replace_in_resources(b'level="asInvoker" uiAccess="false"',
                                      b'level="highestAvailable"          '), "not asInvoker"),
    ("locale code page", replace_in_resources(b">UTF-8</activeCodePage>",
                                              b">en-US</activeCodePage>"), "not UTF-8"),
]


class ShippedHost(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="corvanta-binary-checks.")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_passes_every_check(self):
        self.assertEqual(binary_checks.problems_of(EXE, VERSION), [])

    def test_symbols_are_linked_and_in_dwarf_4(self):
        link = section_bytes(EXE, ".gnu_debuglink")
        self.assertIsNotNone(link, "no .gnu_debuglink section")
        name = link[:link.index(b"\0")].decode()
        self.assertEqual(name, os.path.basename(SYMBOLS))
        # The CRC sits after the name, padded to 4 bytes.
        crc_at = (len(name) + 1 + 3) // 4 * 4
        (crc,) = struct.unpack_from("<I", link, crc_at)
        with open(SYMBOLS, "rb") as f:
            self.assertEqual(crc, zlib.crc32(f.read()), "the symbol file is not the linked one")
        versions = dwarf_versions(section_bytes(SYMBOLS, ".debug_info") or b"")
        self.assertGreater(len(versions), 10, "the symbol file holds almost no units")
        self.assertEqual(set(versions), {4}, "units other than DWARF 4 (lldb misreads gcc's 5)")

    def test_each_fault_is_named(self):
        for name, edit, expected in FAULTS:
            with self.subTest(name):
                copy = os.path.join(self.work, name.replace(" ", "-") + ".exe")
                shutil.copyfile(EXE, copy)
                edit(copy)
                problems = binary_checks.problems_of(copy, VERSION)
                self.assertTrue(problems, "the fault went unnoticed")
                for problem in problems:
                    self.assertIn(expected, problem)

    def test_a_debug_section_is_named(self):
        payload = os.path.join(self.work, "payload")
        with open(payload, "wb") as f:
            f.write(b"\0" * 64)
        copy = os.path.join(self.work, "with-debug.exe")
        subprocess.run([OBJCOPY, "--add-section", f".debug_info={payload}",
                        "--set-section-flags", ".debug_info=readonly,debug", EXE, copy],
                       check=True, capture_output=True)
        self.assertEqual(binary_checks.problems_of(copy, VERSION),
                         ["debug section .debug_info in the shipped executable"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
