#!/usr/bin/python3
"""Checks of the shipped host executable that Windows vendors hold a release to.

    binary_checks.py EXE VERSION [PDB]

Prints one line per problem and exits with 1 when there is one. Debian's
python3 runs it (python3-pefile). The import table has its own check
(tests/check-imports.sh). With PDB, also checks that it is the PDB the
executable names (GUID and age).

What only Windows shows: Wine loads a Control Flow Guard image but enforces
nothing (it never replaces the guard's check with its own), ignores the CET
compatibility mark and DependentLoadFlags, and reads neither supportedOS nor
the DPI settings; these checks prove the image carries what Windows needs,
not that Windows stops a call to a target outside the table.
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import pe_guard  # noqa: E402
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
WINDOWS_SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WINDOWS_SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
WINDOWS_SETTINGS_2019 = "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}"
COMPATIBILITY_V1 = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
# At most this many addresses are named per kind of missing guard target.
NAMED_TARGETS = 8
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


def check_dependent_load_flags(pe):
    config = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
    if config is None:
        return []  # named as a missing load configuration
    # pefile calls the field by its older name, Reserved1.
    flags = getattr(config.struct, "DependentLoadFlags", getattr(config.struct, "Reserved1", 0))
    if flags != LOAD_LIBRARY_SEARCH_SYSTEM32:
        return [f"the load configuration's DependentLoadFlags is 0x{flags:x}, not "
                f"LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800): the imports' own imports may come "
                f"from the executable's folder"]
    return []


def guard_targets_by_kind(image, publics):
    """[(kind, {rva: detail})] of what Windows and the runtime call
    indirectly, each address under the first kind that names it."""
    registered = {}
    for function, at, (kind, target) in pe_guard.registering_calls(image, publics):
        if kind == "target":
            registered.setdefault(target, f"given to {function} at 0x{at:x}")
    handlers = {rva: "named by unwind information" for rva in image.exception_handlers()}
    taken = {rva: f"RIP-relative lea at 0x{at:x}" for rva, at in image.lea_code_addresses().items()}
    taken.update({rva: f"absolute, at 0x{at:x}" for rva, at in image.relocated_code_addresses().items()})
    kinds = [("TLS callbacks", {rva: "" for rva in image.tls_callbacks()}),
             ("C runtime initializers", pe_guard.initializer_entries(image, publics)),
             ("functions handed to a registering call", registered),
             ("exception handlers", handlers),
             ("code addresses the image takes", taken)]
    seen, result = set(), []
    for kind, targets in kinds:
        result.append((kind, {rva: why for rva, why in targets.items() if rva not in seen}))
        seen.update(targets)
    return result


def check_guard_targets(path, pdb):
    """Every address that Windows, the C runtime or the program calls through a
    pointer is in the guard table: a guarded process ends at a call to any
    other. Without the PDB, the initializer tables and calls of the runtime's
    own registering functions (atexit) cannot be found."""
    image = pe_guard.Image(path)
    try:
        config = image.load_config()
        if (not image.guard_flags() & pe_guard.GUARD_CF_FUNCTION_TABLE_PRESENT or
                not getattr(config, "GuardCFFunctionCount", 0)):
            return []  # named as a missing table
        problems = []
        if (image.guard_flags() & pe_guard.GUARD_CF_LONGJUMP_TABLE_PRESENT and
                not getattr(config, "GuardLongJumpTargetCount", 0)):
            problems.append("the image claims a longjmp target table (GuardFlags 0x10000) that is "
                            "empty: every longjmp would be refused")
        table = [rva for rva, _ in image.guard_table()]
        if any(a >= b for a, b in zip(table, table[1:])):
            problems.append("the guard function table is not in ascending order without repeats")
        publics = {}
        if pdb is not None:
            with open(pdb, "rb") as f:
                publics = pe_guard.public_rvas(image, pe_symbols.pdb_public_symbols(f.read()))
        names = {rva: name for name, rva in publics.items()}
        table = set(table)
        for kind, targets in guard_targets_by_kind(image, publics):
            missing = sorted(rva for rva in targets if rva not in table)
            if not missing:
                continue
            named = ", ".join(
                f"0x{rva:x}" + (f" {names[rva]}" if rva in names else "") +
                (f" ({targets[rva]})" if targets[rva] else "") for rva in missing[:NAMED_TARGETS])
            more = f" and {len(missing) - NAMED_TARGETS} more" if len(missing) > NAMED_TARGETS else ""
            problems.append(f"not in the guard table: {len(missing)} {kind}: {named}{more}")
        return problems
    finally:
        image.close()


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
    for key in ("CorvantaInternalVersion", "ProductVersion", "FileVersion"):
        if values.get(key) != version:
            problems.append(f"version resource {key} is {values.get(key)!r}, the build's is {version!r}")
    numbers = [int(part) for part in version.split(".")] + [0, 0, 0]
    wanted = (numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3])
    for fixed in getattr(pe, "VS_FIXEDFILEINFO", []) or []:
        for field in ("FileVersion", "ProductVersion"):
            found = (getattr(fixed, field + "MS"), getattr(fixed, field + "LS"))
            if found != wanted:
                shown = ".".join(str(n) for n in (found[0] >> 16, found[0] & 0xFFFF,
                                                  found[1] >> 16, found[1] & 0xFFFF))
                problems.append(f"version resource's fixed {field} is {shown}, the build's is {version}")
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
    systems = [e.get("Id") for e in root.iter(f"{COMPATIBILITY_V1}supportedOS")]
    if WINDOWS_10_AND_11 not in systems:
        problems.append("the manifest's supportedOS does not name Windows 10 and 11: Windows runs "
                        "the program in the Vista/8 compatibility context")
    long_paths = [(e.text or "").strip().lower() for e in root.iter(f"{WINDOWS_SETTINGS_2016}longPathAware")]
    if long_paths != ["true"]:
        problems.append("the manifest does not declare longPathAware")
    awareness = [(e.text or "").strip() for e in root.iter(f"{WINDOWS_SETTINGS_2016}dpiAwareness")]
    aware = [(e.text or "").strip().lower() for e in root.iter(f"{WINDOWS_SETTINGS_2005}dpiAware")]
    if not awareness or not awareness[0].startswith("PerMonitorV2") or aware != ["true/pm"]:
        problems.append(f"the manifest's DPI awareness is {awareness + aware}, not per-monitor: "
                        f"message boxes are bitmap-scaled")
    return problems


def problems_of(path, version, pdb=None):
    pe = pefile.PE(path)
    try:
        return (check_mitigations(pe) + check_control_flow_guard(pe) + check_guard_targets(path, pdb) +
                check_dependent_load_flags(pe) + check_cet(pe) + check_sections(pe) +
                check_no_symbols(pe) + check_debug_record(pe.__data__, pdb) +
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
        print(f"{sys.argv[1]}: ASLR, high-entropy ASLR, DEP, Control Flow Guard with a table holding "
              f"every target Windows and the runtime call, no empty longjmp table, imports' imports from "
              f"System32, CET-compatible, no W+X section, no debug section, no symbol table, a CodeView "
              f"record{' matching ' + sys.argv[3] if len(sys.argv) == 4 else ''}, "
              f"version {sys.argv[2]} in every field, asInvoker, UTF-8, Windows 10/11, long paths, "
              f"per-monitor DPI")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
