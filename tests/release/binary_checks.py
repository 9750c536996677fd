#!/usr/bin/python3
"""Checks of the shipped host executable that Windows vendors hold a release to.

    binary_checks.py EXE VERSION [PDB]

Prints one line per problem and exits with 1 when there is one. Debian's
python3 runs it (python3-pefile). The import table has its own check
(tests/check-imports.sh). With PDB, also checks that it is the PDB the
executable names (GUID and age).

What only Windows shows: Wine loads a Control Flow Guard image but enforces
nothing (it never replaces the guard's check with its own) and ignores the
CET compatibility mark; these checks prove the image carries what Windows
needs, not that Windows stops a call to a target outside the table.
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import pe_symbols  # noqa: E402

DYNAMIC_BASE = 0x0040
HIGH_ENTROPY_VA = 0x0020
NX_COMPAT = 0x0100
GUARD_CF = 0x4000
GUARD_CF_INSTRUMENTED = 0x100
GUARD_CF_FUNCTION_TABLE_PRESENT = 0x400
IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS = 20
EX_DLLCHARACTERISTICS_CET_COMPAT = 0x01
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
RT_MANIFEST = 24
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
WINDOWS_SETTINGS_2019 = "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}"
COFF_SYMBOL_BYTES = 18


def section_name(pe, section):
    """The full name: names over 8 bytes stand as "/offset" into the COFF
    string table, which follows the symbol table."""
    name = section.Name.rstrip(b"\0").decode("ascii", "replace")
    if not name.startswith("/") or not name[1:].isdigit():
        return name
    header = pe.FILE_HEADER
    table = header.PointerToSymbolTable + header.NumberOfSymbols * COFF_SYMBOL_BYTES
    start = table + int(name[1:])
    end = pe.__data__.find(b"\0", start)
    return pe.__data__[start:end].decode("ascii", "replace") if end > start else name


def check_mitigations(pe):
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    problems = []
    for bit, what in ((DYNAMIC_BASE, "ASLR (DYNAMIC_BASE)"),
                      (HIGH_ENTROPY_VA, "high-entropy ASLR (HIGH_ENTROPY_VA)"),
                      (NX_COMPAT, "DEP (NX_COMPAT)")):
        if not flags & bit:
            problems.append(f"no {what}")
    # Without relocations the loader cannot move the image, whatever the flag says.
    relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    if flags & DYNAMIC_BASE and relocations.Size == 0:
        problems.append("ASLR asked for, but the image has no relocations")
    return problems


def check_control_flow_guard(pe):
    problems = []
    if not pe.OPTIONAL_HEADER.DllCharacteristics & GUARD_CF:
        problems.append("no Control Flow Guard (GUARD_CF)")
    config = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
    if config is None:
        return problems + ["no load configuration: no guard function table"]
    config = config.struct
    flags = getattr(config, "GuardFlags", 0)
    if not (getattr(config, "GuardCFCheckFunctionPointer", 0) and
            getattr(config, "GuardCFDispatchFunctionPointer", 0)):
        problems.append("the load configuration has no guard check and dispatch pointers")
    if (not getattr(config, "GuardCFFunctionTable", 0) or not getattr(config, "GuardCFFunctionCount", 0)
            or flags & GUARD_CF_INSTRUMENTED == 0 or flags & GUARD_CF_FUNCTION_TABLE_PRESENT == 0):
        problems.append(f"the load configuration holds no guard function table (GuardFlags 0x{flags:x}, "
                        f"{getattr(config, 'GuardCFFunctionCount', 0)} entries)")
    return problems


def check_cet(pe):
    for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        if entry.struct.Type != IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS:
            continue
        data = pe.__data__[entry.struct.PointerToRawData:entry.struct.PointerToRawData + 4]
        if len(data) == 4 and int.from_bytes(data, "little") & EX_DLLCHARACTERISTICS_CET_COMPAT:
            return []
    return ["not marked compatible with CET shadow stacks"]


def check_no_symbols(pe):
    header = pe.FILE_HEADER
    if header.PointerToSymbolTable or header.NumberOfSymbols:
        return [f"a COFF symbol table of {header.NumberOfSymbols} symbols (and its string table) "
                f"names the internal functions"]
    return []


def check_debug_record(data, pdb):
    record = pe_symbols.codeview_record(data)
    if record is None:
        return ["no CodeView debug record: Windows debuggers cannot find the PDB"]
    guid, age, name = record
    problems = []
    if "/" in name or "\\" in name:
        problems.append(f"the debug record names the PDB by a path ({name}), not by its file name")
    if pdb is not None:
        with open(pdb, "rb") as f:
            found = pe_symbols.pdb_identity(f.read())
        if found != (guid, age):
            problems.append(f"{pdb} is not the PDB the executable was linked with "
                            f"(its GUID {found[0]} age {found[1]}, the record's {guid} age {age})")
        if os.path.basename(pdb) != os.path.basename(name.replace("\\", "/")):
            problems.append(f"the debug record names {name}, not {os.path.basename(pdb)}")
    return problems


def check_sections(pe):
    problems = []
    for section in pe.sections:
        name = section_name(pe, section)
        both = SCN_MEM_WRITE | SCN_MEM_EXECUTE
        if section.Characteristics & both == both:
            problems.append(f"section {name} is both writable and executable")
        if name.startswith((".debug", ".zdebug")):
            problems.append(f"debug section {name} in the shipped executable")
    return problems


def string_values(pe):
    values = {}
    for info in getattr(pe, "FileInfo", []) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    values[key.decode("utf-8", "replace")] = value.decode("utf-8", "replace")
    return values


def check_version(pe, version):
    values = string_values(pe)
    if not values:
        return ["no version resource"]
    problems = []
    for key in ("CorvantaInternalVersion", "ProductVersion"):
        if values.get(key) != version:
            problems.append(f"version resource {key} is {values.get(key)!r}, the build's is {version!r}")
    return problems


def manifest_bytes(pe):
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in directory.entries if directory else []:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    return None


def check_manifest(pe):
    data = manifest_bytes(pe)
    if data is None:
        return ["no application manifest"]
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        return [f"the application manifest is not XML: {error}"]
    problems = []
    levels = [e.get("level") for e in root.iter(f"{ASM_V3}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        problems.append(f"the manifest's execution level is {levels}, not asInvoker")
    pages = [(e.text or "").strip() for e in root.iter(f"{WINDOWS_SETTINGS_2019}activeCodePage")]
    if pages != ["UTF-8"]:
        problems.append(f"the manifest's active code page is {pages}, not UTF-8")
    return problems


def problems_of(path, version, pdb=None):
    pe = pefile.PE(path)
    try:
        return (check_mitigations(pe) + check_control_flow_guard(pe) + check_cet(pe) +
                check_sections(pe) + check_no_symbols(pe) + check_debug_record(pe.__data__, pdb) +
                check_version(pe, version) + check_manifest(pe))
    finally:
        pe.close()


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip())
        return 0 if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help") else 2
    problems = problems_of(*sys.argv[1:])
    for problem in problems:
        print(problem)
    if not problems:
        print(f"{sys.argv[1]}: ASLR, high-entropy ASLR, DEP, Control Flow Guard with its table, "
              f"CET-compatible, no W+X section, no debug section, no symbol table, a CodeView "
              f"record{' matching ' + sys.argv[3] if len(sys.argv) == 4 else ''}, "
              f"version {sys.argv[2]}, asInvoker, UTF-8")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
