#!/usr/bin/python3
"""Reads a crash dump of the host as a story: the exception and what it means,
the faulting address as module + offset, and every thread's stack with
function names and file:line from the symbols of the dump's version.

    read_dump.py DUMP [SYMBOLS [LIBRARY_FOLDER...]]

SYMBOLS is a release folder (the executable and its PDB, as
scripts/release.sh leaves them in dist/<version>/), or the PDB with the
executable beside it. Without it, the version in the dump's file name picks
the folder build/release/dist/<version>/. When the executable or the PDB is
not the one the dump's process ran (the module's time stamp and size of
image, the PDB's GUID and age), the first line says so. The other libraries
of the dump (the engine library Vorelx64.dll of the version the user had)
are looked for in the SYMBOLS folder and in each LIBRARY_FOLDER and the
folders below it (a folder of every engine release will do): the file taken
is the one whose time stamp, size of image and CodeView record (PDB GUID and
age) are those the dump carries for the module, whatever its version. Found,
their frames get names and the stack is followed through them; missing, a
thread's stack ends at the first frame inside them, and a line names the
library, the version the dump shows, and the folder to give.

The modules of the dump are listed with their file version, time stamp and
size of image. A dump whose writing never ended (a ".partial" file the host
left when it was ended while writing, or a file cut short) is named
incomplete in the first line.
"""
import os
import re
import struct
import subprocess
import sys
import uuid
import datetime

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_symbols  # noqa: E402

HOST_EXE = "corvanta-chrome-plugin.exe"
LLDB = "lldb-19"
ENGINE_DLL = "Vorelx64.dll"
# The release build's PDB names every source file under this root
# (cmake/release.cmake), never the folder it was built in.
PDB_SOURCE_ROOT = "C:\\corvanta\\"

# minidump stream types and layouts (minidumpapiset.h)
MODULE_LIST_STREAM = 4
EXCEPTION_STREAM = 6
MODULE_BYTES = 108

EXCEPTION_MEANINGS = {
    0xC0000005: ("EXCEPTION_ACCESS_VIOLATION", "the thread touched memory it may not"),
    0xC00000FD: ("EXCEPTION_STACK_OVERFLOW", "the thread ran out of stack"),
    0xC0000409: ("STATUS_STACK_BUFFER_OVERRUN", "a security check failed or abort() was called"),
    0xC0000374: ("STATUS_HEAP_CORRUPTION", "the heap was found broken"),
    0xC0000094: ("EXCEPTION_INT_DIVIDE_BY_ZERO", "an integer division by zero"),
    0xC0000095: ("EXCEPTION_INT_OVERFLOW", "an integer overflow trapped"),
    0xC000001D: ("EXCEPTION_ILLEGAL_INSTRUCTION", "an instruction the processor does not know"),
    0xC0000096: ("EXCEPTION_PRIV_INSTRUCTION", "an instruction not allowed in user mode"),
    0xC0000006: ("EXCEPTION_IN_PAGE_ERROR", "a page of a mapped file could not be read"),
    0xC000008C: ("EXCEPTION_ARRAY_BOUNDS_EXCEEDED", "an array bound check failed"),
    0xC000008E: ("EXCEPTION_FLT_DIVIDE_BY_ZERO", "a floating-point division by zero"),
    0xC0000025: ("EXCEPTION_NONCONTINUABLE_EXCEPTION", "execution continued after a fatal exception"),
    0xC0000026: ("EXCEPTION_INVALID_DISPOSITION", "an exception handler returned nonsense"),
    0x80000003: ("EXCEPTION_BREAKPOINT", "a breakpoint was hit"),
    0x80000001: ("EXCEPTION_GUARD_PAGE", "a guard page was touched"),
    0xE06D7363: ("C++ exception (MSVC)", "a C++ exception nobody caught"),
    0x20474343: ("C++ exception (gcc)", "a C++ exception nobody caught"),
}
ACCESS_KINDS = {0: "read from", 1: "wrote to", 8: "executed"}


def read_string(data, rva):
    (length,) = struct.unpack_from("<I", data, rva)
    return data[rva + 4:rva + 4 + length].decode("utf-16-le", "replace")


PARTIAL_SUFFIX = ".partial"
THREAD_LIST_STREAM = 3


def version_text(ms, ls):
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def read_module(data, at):
    """One MINIDUMP_MODULE: its name, place, identity and version."""
    base, size, _, stamp, name_rva = struct.unpack_from("<QIIII", data, at)
    signature, _, version_ms, version_ls = struct.unpack_from("<IIII", data, at + 24)
    cv_size, cv_rva = struct.unpack_from("<II", data, at + 76)
    path = read_string(data, name_rva)
    name = path.replace("\\", "/").rsplit("/", 1)[-1]
    codeview = None
    if cv_size >= 24 and data[cv_rva:cv_rva + 4] == b"RSDS":
        codeview = (uuid.UUID(bytes_le=data[cv_rva + 4:cv_rva + 20]),
                    struct.unpack_from("<I", data, cv_rva + 20)[0])
    version = version_text(version_ms, version_ls) if signature == 0xFEEF04BD else None
    return {"base": base, "size": size, "stamp": stamp, "name": name, "path": path,
            "codeview": codeview, "version": version}


def read_dump(path):
    with open(path, "rb") as f:
        data = f.read()
    dump = {"modules": [], "records": [], "exception": None, "incomplete": []}
    if path.endswith(PARTIAL_SUFFIX):
        dump["incomplete"].append("its writing never ended (the file kept its partial name)")
    if len(data) < 32 and b"MDMP".startswith(data[:4]):
        # What a process ended before the header went in leaves.
        dump["incomplete"].append(f"it holds {len(data)} bytes, less than a minidump's header")
        return dump
    if data[:4] != b"MDMP":
        raise SystemExit(f"{path}: not a minidump")
    signature, _, streams, directory = struct.unpack_from("<IIII", data, 0)
    if directory + 12 * streams > len(data):
        dump["incomplete"].append(f"its stream directory ends past the file's {len(data)} bytes")
        streams = max(0, (len(data) - directory) // 12)
    seen = set()
    for i in range(streams):
        kind, stream_size, rva = struct.unpack_from("<III", data, directory + 12 * i)
        if stream_size and rva + stream_size > len(data):
            dump["incomplete"].append(f"stream {kind} ends past the file's {len(data)} bytes")
            continue
        try:
            read_stream(data, kind, rva, dump)
            seen.add(kind)
        except (struct.error, IndexError, ValueError):
            dump["incomplete"].append(f"stream {kind} cannot be read")
    dump["streams"] = seen
    for kind, what in ((THREAD_LIST_STREAM, "thread list"), (MODULE_LIST_STREAM, "module list")):
        if kind not in seen:
            dump["incomplete"].append(f"it holds no {what}")
    return dump


def read_stream(data, kind, rva, dump):
    if kind == MODULE_LIST_STREAM:
        (count,) = struct.unpack_from("<I", data, rva)
        for m in range(count):
            module = read_module(data, rva + 4 + m * MODULE_BYTES)
            dump["records"].append(module)
            name = module["name"]
            dump["modules"].append((module["base"], module["size"], name))
            dump.setdefault("identity", {})[name.lower()] = (
                module["stamp"], module["size"], module["codeview"])
    elif kind == EXCEPTION_STREAM:
        thread, _ = struct.unpack_from("<II", data, rva)
        code, flags, _, address, count, _ = struct.unpack_from("<IIQQII", data, rva + 8)
        parameters = struct.unpack_from(f"<{count}Q", data, rva + 8 + 32) if count else ()
        dump["exception"] = (thread, code, address, parameters)


def module_line(module):
    when = datetime.datetime.fromtimestamp(module["stamp"], datetime.timezone.utc)
    text = (f"  {module['name']}  version {module['version'] or 'none'}  time stamp "
            f"{module['stamp']:08X} ({when:%Y-%m-%d %H:%M:%S} UTC)  size of image {module['size']:X}")
    if module["codeview"]:
        text += f"  PDB {module['codeview'][0]} age {module['codeview'][1]}"
    return text


def module_of(modules, address):
    for base, size, name in modules:
        if base <= address < base + size:
            return f"{name}+0x{address - base:x}"
    return f"0x{address:x} (in no module of the dump)"


def matches(record, path):
    """Whether the file at `path` is the module of `record` (the dump's): the
    same time stamp and size of image, and the same CodeView record when the
    dump carries one."""
    try:
        with open(path, "rb") as f:
            data = f.read()
        headers = pe_symbols.PeHeaders(data)
        if (headers.time_date_stamp, headers.size_of_image) != (record["stamp"], record["size"]):
            return False
        codeview = pe_symbols.codeview_record(data)
    except (OSError, ValueError, struct.error):
        return False
    return record["codeview"] is None or (codeview is not None and codeview[:2] == record["codeview"])


def files_named(name, folders, depth=3):
    """Every file called `name` (in any letter case) in the folders and below."""
    found = []
    for top in folders:
        top = os.path.abspath(top)
        for folder, subfolders, files in os.walk(top):
            if folder[len(top):].count(os.sep) >= depth:
                subfolders[:] = []
            found += [os.path.join(folder, f) for f in sorted(files) if f.lower() == name.lower()]
            subfolders.sort()
    return found


def release_folder_of(dump, dump_path, root):
    """The release folder whose executable is the dump's, else the one the
    dump's name gives."""
    dist = os.path.join(root, "build", "release", "dist")
    record = next((r for r in dump["records"] if r["name"].lower() == HOST_EXE.lower()), None)
    if record and os.path.isdir(dist):
        for exe in files_named(HOST_EXE, [dist], depth=1):
            if matches(record, exe):
                return os.path.dirname(exe)
    match = re.match(r"^(.+)-x64-\d{8}-\d{6}-\d+-\d+\.dmp(\.partial)?$", os.path.basename(dump_path))
    if not match:
        raise SystemExit("the dump's name tells no version: name the symbols (SYMBOLS)")
    return os.path.join(dist, match.group(1))


def find_symbols(dump, dump_path, given):
    """The executable and its PDB (or the .debug file of an older release)."""
    if given is None:
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        given = release_folder_of(dump, dump_path, root)
    folder = given if os.path.isdir(given) else os.path.dirname(os.path.abspath(given))
    exe = os.path.join(folder, HOST_EXE)
    if not os.path.isfile(exe):
        raise SystemExit(f"no {HOST_EXE} in {folder}: SYMBOLS is a release folder or its PDB")
    debug = given if os.path.isfile(given) and given.endswith((".pdb", ".debug")) else None
    if debug is None:
        for ending in (".pdb", ".debug"):
            found = sorted(f for f in os.listdir(folder) if f.endswith(ending))
            if found:
                debug = os.path.join(folder, found[0])
                break
    return exe, debug


def mismatch(dump, exe, debug):
    """Why the given executable or symbols are not the dump's, or None."""
    identity = dump.get("identity", {}).get(HOST_EXE.lower())
    if identity is None:
        return f"the dump holds no module {HOST_EXE}"
    stamp, size, codeview = identity
    with open(exe, "rb") as f:
        exe_bytes = f.read()
    headers = pe_symbols.PeHeaders(exe_bytes)
    if (headers.time_date_stamp, headers.size_of_image) != (stamp, size):
        return (f"{exe} is not the dump's {HOST_EXE} (time stamp {headers.time_date_stamp:08X}, "
                f"size of image {headers.size_of_image:X}; the dump's: {stamp:08X}, {size:X})")
    record = pe_symbols.codeview_record(exe_bytes)
    if codeview and record and codeview != record[:2]:
        return f"{exe} is not the dump's {HOST_EXE} (its PDB GUID differs from the dump's)"
    if debug and debug.endswith(".pdb"):
        with open(debug, "rb") as f:
            guid, age = pe_symbols.pdb_identity(f.read())
        wanted = codeview or (record[:2] if record else None)
        if wanted and (guid, age) != wanted:
            return (f"{debug} is not the PDB of the dump's {HOST_EXE} (GUID {guid} age {age}; "
                    f"the dump's: {wanted[0]} age {wanted[1]})")
    return None


def find_libraries(dump, folders):
    """For each of the dump's libraries that are not the system's (the
    engine): the file that is the dump's module, found by its record in the
    folders and below them, or None with the files of its name that are not."""
    found = {}
    for record in dump["records"]:
        if record["name"].lower() != ENGINE_DLL.lower():
            continue
        candidates = files_named(record["name"], folders)
        right = next((c for c in candidates if matches(record, c)), None)
        found[record["name"]] = (record, right, [c for c in candidates if c != right])
    return found


FRAME = "frame|${frame.pc}|{${module.file.basename}}|{${function.name-without-args}}" \
        "|{${line.file.fullpath}}|{${line.number}}\\n"
THREAD = "thread|${thread.id}\\n"


def stacks(dump_path, exe, debug, library_folders):
    """Every thread as (id, [(pc, module, function, file, line)]), from lldb."""
    # Before the dump is loaded: lldb looks for the dump's modules while loading.
    search = " ".join(f'"{os.path.abspath(f)}"' for f in library_folders)
    before = [f"settings set target.exec-search-paths {search}"]
    commands = [f'settings set frame-format "{FRAME}"', f'settings set thread-stop-format "{THREAD}"']
    if debug and debug.endswith(".debug"):
        commands.append(f'target symbols add "{debug}"')
    commands.append("bt all")
    args = [LLDB, "-b", "-x"]
    for command in before:
        args += ["-O", command]
    args += ["-c", dump_path, exe]
    for command in commands:
        args += ["-o", command]
    run = subprocess.run(args, capture_output=True, text=True)
    threads = []
    for line in run.stdout.splitlines():
        line = line.strip().lstrip("* ")
        if line.startswith("thread|"):
            threads.append((int(line.split("|")[1], 0), []))
        elif line.startswith("frame|") and threads:
            _, pc, module, function, source, number = line.split("|", 5)
            threads[-1][1].append((int(pc, 0), module, function, source, number))
    noise = [l for l in run.stderr.splitlines() if l.strip() and "symbol file" not in l]
    return threads, noise


def where(module_offset, function, source, number):
    text = f"{module_offset}  {function or '??'}"
    if source:
        if source.upper().startswith(PDB_SOURCE_ROOT.upper()):
            source = source[len(PDB_SOURCE_ROOT):].replace("\\", "/")
        text += f"  at {os.path.normpath(source)}:{number}"
    return text


def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) >= 2 else 2
    dump_path = sys.argv[1]
    dump = read_dump(dump_path)
    exe, debug = find_symbols(dump, dump_path, sys.argv[2] if len(sys.argv) >= 3 else None)
    library_folders = [os.path.dirname(exe)] + sys.argv[3:]
    if dump["incomplete"]:
        print(f"INCOMPLETE: this dump is incomplete ({'; '.join(dump['incomplete'])}): its writing "
              f"never ended, so threads, modules or memory may be missing")
    wrong = mismatch(dump, exe, debug)
    if wrong:
        print(f"WARNING: {wrong}: the names and lines below may be wrong")
    print(f"dump:      {dump_path}")
    print(f"symbols:   {debug or 'none (names from the symbol table only)'}")
    print(f"           {exe}")
    libraries = find_libraries(dump, library_folders)
    # lldb takes the first file of a module's name in these folders: only
    # those that hold the dump's own file.
    search = [os.path.dirname(exe)] + [os.path.dirname(right)
                                       for _, right, _ in libraries.values() if right]
    # lldb has nothing to read in a dump without a thread list.
    listed = THREAD_LIST_STREAM in dump.get("streams", ())
    threads, noise = stacks(dump_path, exe, debug, search) if listed else ([], [])
    faulting = None
    if dump["exception"]:
        faulting, code, address, parameters = dump["exception"]
        name, meaning = EXCEPTION_MEANINGS.get(code, ("unknown exception", "no meaning known"))
        print(f"exception: 0x{code:08X} {name}: {meaning}")
        if code == 0xC0000005 and len(parameters) >= 2:
            kind = ACCESS_KINDS.get(parameters[0], "touched")
            print(f"           the thread {kind} address 0x{parameters[1]:x}")
        print(f"at:        {module_of(dump['modules'], address)} (thread {faulting})")
    else:
        print("exception: none recorded in the dump")
    missing = []
    for name, (record, right, others) in sorted(libraries.items()):
        if right:
            print(f"library:   {name}: {right} (the dump's, by its time stamp and size)")
            continue
        missing.append(name)
        print(f"missing:   {name} in {', '.join(library_folders)}: its frames cannot be unwound, so a "
              f"stack through it ends there; give the folder of the {name} the user had "
              f"(version {record['version'] or 'none'}, time stamp {record['stamp']:08X}, "
              f"size of image {record['size']:X}) as a LIBRARY_FOLDER")
        for other in others:
            print(f"           {other} is not the dump's {name} (another time stamp, size or PDB)")
    print("modules:")
    for record in dump["records"]:
        print(module_line(record))
    for tid, frames in sorted(threads, key=lambda t: t[0] != faulting):
        print()
        print(f"thread {tid}{' (faulted)' if tid == faulting else ''}:")
        for i, (pc, module, function, source, number) in enumerate(frames):
            place = module_of(dump['modules'], pc)
            print(f"  #{i:<2} {where(place, function, source, number)}")
            # Past a library lldb cannot unwind, the next "frame" is a guess.
            if place.split("+", 1)[0] in missing:
                print(f"      (the stack goes on inside {place.split('+', 1)[0]}: not followed)")
                break
    for line in noise:
        print(f"lldb: {line}", file=sys.stderr)
    # An incomplete dump is read as far as it goes: that is its story.
    return 0 if threads or dump["incomplete"] else 1


if __name__ == "__main__":
    sys.exit(main())
