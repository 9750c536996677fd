#!/usr/bin/python3
"""The shipped host (dist/<version>/, the file the Wine tests run) passes
every check of binary_checks.py, its PDB and symbol store sit beside it, and
each check fails on a copy of the host that has the fault it looks for.

    binary_checks_test.py EXE VERSION PDB

What only Windows shows: that the guard stops a call to a target outside the
table, and that a CET shadow stack is kept (Wine enforces neither).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import uuid

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import binary_checks  # noqa: E402
import complete_guard_table  # noqa: E402
import pe_guard  # noqa: E402
import pe_symbols  # noqa: E402

EXE, VERSION, SYMBOLS = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)
OBJCOPY = "x86_64-w64-mingw32-objcopy"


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


def drop_load_config(pe):
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]]
    directory.VirtualAddress = directory.Size = 0


def empty_guard_table(pe):
    pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct.GuardCFFunctionCount = 0


def drop_cet_mark(pe):
    for entry in pe.DIRECTORY_ENTRY_DEBUG:
        if entry.struct.Type == binary_checks.IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS:
            entry.struct.Type = 0


def clear_dependent_load_flags(pe):
    pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct.Reserved1 = 0


def claim_longjmp_table(pe):
    pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct.GuardFlags |= pe_guard.GUARD_CF_LONGJUMP_TABLE_PRESENT


def edit_guard_table(change):
    """Rewrites the guard table of a copy: change([(rva, extra)]) -> the new list."""
    def edit(path):
        image = pe_guard.Image(path)
        data = pe_guard.write_table(image, change(image.guard_table()))
        image.close()
        with open(path, "wb") as f:
            f.write(data)
    return edit


def swap_first_two(entries):
    return [entries[1], entries[0]] + entries[2:]


def zero_fixed_version(path):
    """FileVersion and ProductVersion of VS_FIXEDFILEINFO set to 0.0.0.0."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = data.find(b"\xbd\x04\xef\xfe")
    assert at >= 0, "no VS_FIXEDFILEINFO"
    data[at + 8:at + 24] = bytes(16)
    with open(path, "wb") as f:
        f.write(data)


def edit_bytes(old, new):
    """Every occurrence of old in the file, replaced by new of the same length."""
    assert len(old) == len(new)

    def edit(path):
        with open(path, "rb") as f:
            data = f.read()
        assert old in data, f"{old!r} not in the file"
        with open(path, "wb") as f:
            f.write(data.replace(old, new))
    return edit


def add_symbol_table(path):
    subprocess.run([OBJCOPY, "--add-symbol", "VerifyPublisher=.text:0", path, path + ".new"],
                   check=True, capture_output=True)
    os.replace(path + ".new", path)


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
    ("no CFG mark", clear_flag(binary_checks.GUARD_CF), "no Control Flow Guard"),
    ("no load configuration", edit_headers(drop_load_config), "no load configuration"),
    ("empty guard table", edit_headers(empty_guard_table), "holds no guard function table"),
    ("no CET mark", edit_headers(drop_cet_mark), "not marked compatible with CET"),
    ("symbol table", add_symbol_table, "a COFF symbol table"),
    ("no CodeView record", edit_bytes(b"RSDS", b"XXXX"), "no CodeView debug record"),
    ("PDB named by a path", edit_bytes(b"\0corvanta-chrome-plugin.pdb\0", b"\0C:/b/nta-chrome-plugin.pdb\0"),
     "names the PDB by a path"),
    ("writable code", edit_headers(make_text_writable), "is both writable and executable"),
    ("other version", replace_in_resources(utf16(VERSION or ""), utf16(OTHER_VERSION)),
     f"is '{OTHER_VERSION}', the build's is '{VERSION}'"),
    ("elevated", replace_in_resources(b'level="asInvoker" uiAccess="false"',
                                      b'level="highestAvailable"          '), "not asInvoker"),
    ("locale code page", replace_in_resources(b">UTF-8</activeCodePage>",
                                              b">en-US</activeCodePage>"), "not UTF-8"),
    ("Vista context", replace_in_resources(b"{8e0f7a12-", b"{00000000-"), "does not name Windows 10"),
    ("short paths", replace_in_resources(b">true</longPathAware>", b">fals</longPathAware>"),
     "does not declare longPathAware"),
    ("bitmap-scaled", replace_in_resources(b">PerMonitorV2, PerMonitor</dpiAwareness>",
                                           b">unaware                 </dpiAwareness>"), "not per-monitor"),
    ("zero version numbers", zero_fixed_version, "version resource's fixed"),
    ("imports' imports from the program folder", edit_headers(clear_dependent_load_flags),
     "DependentLoadFlags is 0x0"),
    ("empty longjmp table", edit_headers(claim_longjmp_table), "claims a longjmp target table"),
    ("unsorted guard table", edit_guard_table(swap_first_two), "not in ascending order"),
]


class ShippedHost(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="corvanta-binary-checks.")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_passes_every_check(self):
        self.assertEqual(binary_checks.problems_of(EXE, VERSION, SYMBOLS), [])

    def test_the_pdb_of_another_link_is_named(self):
        with open(SYMBOLS, "rb") as f:
            data = f.read()
        guid, _ = pe_symbols.pdb_identity(data)
        other = os.path.join(self.work, os.path.basename(SYMBOLS))
        with open(other, "wb") as f:
            f.write(data.replace(guid.bytes_le, uuid.uuid4().bytes_le))
        problems = binary_checks.problems_of(EXE, VERSION, other)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("is not the PDB the executable was linked with", problems[0])

    def test_dist_is_a_symbol_store(self):
        dist = os.path.dirname(EXE)
        with open(EXE, "rb") as f:
            exe = f.read()
        with open(SYMBOLS, "rb") as f:
            pdb = f.read()
        guid, age, name = pe_symbols.codeview_record(exe)
        headers = pe_symbols.PeHeaders(exe)
        exe_name = os.path.basename(EXE)
        stored_pdb = os.path.join(dist, "symbols", name, guid.hex.upper() + format(age, "X"), name)
        stored_exe = os.path.join(dist, "symbols", exe_name,
                                  f"{headers.time_date_stamp:08X}{headers.size_of_image:X}", exe_name)
        for stored, wanted in ((stored_pdb, pdb), (stored_exe, exe)):
            with self.subTest(stored):
                self.assertTrue(os.path.isfile(stored), f"not in the store: {stored}")
                with open(stored, "rb") as f:
                    self.assertEqual(f.read(), wanted, f"{stored} differs from the shipped file")
        with open(os.path.join(dist, "SHA256SUMS")) as f:
            sums = dict(reversed(line.split()) for line in f if line.strip())
        import hashlib
        self.assertEqual(sums, {exe_name: hashlib.sha256(exe).hexdigest(),
                                name: hashlib.sha256(pdb).hexdigest()})

    def test_each_fault_is_named(self):
        for name, edit, expected in FAULTS:
            with self.subTest(name):
                copy = os.path.join(self.work, name.replace(" ", "-") + ".exe")
                shutil.copyfile(EXE, copy)
                edit(copy)
                problems = binary_checks.problems_of(copy, VERSION)
                self.assertTrue(problems, "the fault went unnoticed")
                self.assertEqual(binary_checks.problems_of(EXE, VERSION), [])
                for problem in problems:
                    self.assertIn(expected, problem)

    def test_each_missing_guard_target_is_named(self):
        """One address of each kind that Windows or the runtime calls through a
        pointer, taken out of the guard table of a copy, is named."""
        image = pe_guard.Image(EXE)
        with open(SYMBOLS, "rb") as f:
            publics = pe_guard.public_rvas(image, pe_symbols.pdb_public_symbols(f.read()))
        kinds = binary_checks.guard_targets_by_kind(image, publics)
        image.close()
        for kind, targets in kinds:
            with self.subTest(kind):
                self.assertTrue(targets, f"the shipped host has no {kind}")
                missing = min(targets)
                copy = os.path.join(self.work, "without-" + kind.split()[0] + ".exe")
                shutil.copyfile(EXE, copy)
                edit_guard_table(lambda entries: [e for e in entries if e[0] != missing])(copy)
                problems = binary_checks.problems_of(copy, VERSION, SYMBOLS)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(f"not in the guard table: 1 {kind}: 0x{missing:x}", problems[0])

    def test_what_the_runtime_registers_is_found(self):
        """The calls that hand a function to Windows or the C runtime are found
        in the code, the function each passes is named, and the runtime's
        start-up tables are read: a check that found none would pass any table."""
        image = pe_guard.Image(EXE)
        with open(SYMBOLS, "rb") as f:
            publics = pe_guard.public_rvas(image, pe_symbols.pdb_public_symbols(f.read()))
        names = {rva: name for name, rva in publics.items()}
        registered = {(function, names.get(target)) for function, _, (kind, target)
                      in pe_guard.registering_calls(image, publics) if kind == "target"}
        functions = {function for function, _ in registered}
        tls = [names.get(rva) for rva in image.tls_callbacks()]
        initializers = pe_guard.initializer_entries(image, publics)
        image.close()
        for function in ("AddVectoredExceptionHandler", "_beginthreadex", "CreateThread",
                         "SetUnhandledExceptionFilter", "_set_invalid_parameter_handler", "atexit"):
            self.assertIn(function, functions)
        self.assertIn(("SetUnhandledExceptionFilter", "_Z15CrashDumpFilterP19_EXCEPTION_POINTERS"),
                      registered)
        self.assertIn(("_beginthreadex", "pthread_create_wrapper"), registered)
        self.assertIn("__dyn_tls_init", tls)
        self.assertEqual(sorted(set(initializers.values())), ["__xc_a..__xc_z", "__xi_a..__xi_z"])

    def test_completing_the_table_again_changes_nothing(self):
        copy = os.path.join(self.work, "again.exe")
        shutil.copyfile(EXE, copy)
        if pe_symbols.PeHeaders(open(copy, "rb").read()).directories[4][1]:
            self.skipTest("a signed host: the signature covers the table")
        complete_guard_table.complete(copy)
        with open(EXE, "rb") as shipped, open(copy, "rb") as again:
            self.assertEqual(shipped.read(), again.read())

    def test_an_image_without_room_for_the_table_is_refused(self):
        def small_room(path):
            with open(path, "rb") as f:
                data = bytearray(f.read())
            at, _ = pe_guard.find_room(data)
            data[at - 4:at] = (16).to_bytes(4, "little")
            with open(path, "wb") as f:
                f.write(data)
        cases = [("no room", edit_bytes(pe_guard.ROOM_MARKER, b"X" * len(pe_guard.ROOM_MARKER)),
                  "no single guard table room"),
                 ("a small room", small_room, r"needs \d+ bytes, the room in host/load_config.S holds 16")]
        for name, edit, expected in cases:
            with self.subTest(name):
                copy = os.path.join(self.work, name.replace(" ", "-") + ".exe")
                shutil.copyfile(EXE, copy)
                edit(copy)
                with open(copy, "rb") as f:
                    before = f.read()
                with self.assertRaisesRegex(ValueError, expected):
                    complete_guard_table.complete(copy)
                with open(copy, "rb") as f:
                    self.assertEqual(f.read(), before, "a refused image was changed")

    def test_a_debug_section_is_named(self):
        payload = os.path.join(self.work, "payload")
        with open(payload, "wb") as f:
            f.write(b"\0" * 64)
        copy = os.path.join(self.work, "with-debug.exe")
        subprocess.run([OBJCOPY, "--add-section", f".debug_info={payload}",
                        "--set-section-flags", ".debug_info=readonly,debug", EXE, copy],
                       check=True, capture_output=True)
        # Without a string table objcopy cuts the name to 8 bytes.
        problems = binary_checks.problems_of(copy, VERSION)
        self.assertEqual(len(problems), 1, problems)
        self.assertRegex(problems[0], r"^debug section \.debug_i\S* in the shipped executable$")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
