"""Control Flow Guard in an x64 image: its function table, and the code
addresses that Windows, the C runtime or the program itself may call
indirectly, read from the file (pefile, and mingw-w64's objdump for the
instructions that take an address).

Windows checks every indirect call of guarded code against the table: a
target outside it ends the process. The code that the compiler
instrumented names its own targets, but the runtime's start-up objects,
libgcc, libstdc++ and winpthreads are built without guard metadata, and
for them the linker names only what a relocation against a function
symbol reaches. What else such code gives Windows to call (TLS callbacks,
the C runtime's initializer tables, atexit functions, a vectored exception
handler, a thread's start) has to be found in the image itself:

- every function start: x64 code has an entry in .pdata per function (a
  chained entry continues a function and starts none);
- every exception handler that unwind information names;
- every code address the image takes: an absolute address with a base
  relocation, and a RIP-relative lea into code.
"""
import hashlib
import re
import struct
import subprocess

import pefile

GUARD_CF_INSTRUMENTED = 0x100
GUARD_CF_FUNCTION_TABLE_PRESENT = 0x400
GUARD_CF_LONGJUMP_TABLE_PRESENT = 0x10000
GUARD_CF_FUNCTION_TABLE_SIZE_SHIFT = 28
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
UNW_FLAG_EHANDLER = 0x1
UNW_FLAG_UHANDLER = 0x2
UNW_FLAG_CHAININFO = 0x4
IMAGE_REL_BASED_DIR64 = 10
OBJDUMP = "x86_64-w64-mingw32-objdump"

# The room that host/load_config.S reserves for the completed table.
ROOM_MARKER = b"Corvanta guard table room\0"


class Image:
    """An image, read once: its sections, load configuration and code."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = bytearray(f.read())
        self.pe = pefile.PE(data=bytes(self.data), fast_load=False)
        self.base = self.pe.OPTIONAL_HEADER.ImageBase
        self.code = [(s.VirtualAddress, s.VirtualAddress + max(s.Misc_VirtualSize, s.SizeOfRawData))
                     for s in self.pe.sections if s.Characteristics & SCN_MEM_EXECUTE]
        self._instructions = None
        self._pointers = None

    def close(self):
        self.pe.close()

    def is_code(self, rva):
        return any(start <= rva < end for start, end in self.code)

    def offset(self, rva):
        return self.pe.get_offset_from_rva(rva)

    def dword(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def qword(self, rva):
        return struct.unpack_from("<Q", self.data, self.offset(rva))[0]

    # The load configuration's guard fields.
    def load_config(self):
        directory = getattr(self.pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
        return directory.struct if directory else None

    def guard_flags(self):
        config = self.load_config()
        return getattr(config, "GuardFlags", 0) if config else 0

    def entry_size(self):
        return 4 + (self.guard_flags() >> GUARD_CF_FUNCTION_TABLE_SIZE_SHIFT & 0xF)

    def guard_table(self):
        """[(rva, extra bytes)] of the guard function table, in file order."""
        config = self.load_config()
        if config is None or not getattr(config, "GuardCFFunctionTable", 0):
            return []
        size = self.entry_size()
        at = self.offset(config.GuardCFFunctionTable - self.base)
        count = config.GuardCFFunctionCount
        return [(struct.unpack_from("<I", self.data, at + size * i)[0],
                 bytes(self.data[at + size * i + 4:at + size * (i + 1)])) for i in range(count)]

    # What Windows and the runtime are handed.
    def tls_callbacks(self):
        tls = getattr(self.pe, "DIRECTORY_ENTRY_TLS", None)
        if tls is None or not tls.struct.AddressOfCallBacks:
            return []
        callbacks, at = [], tls.struct.AddressOfCallBacks - self.base
        while True:
            va = self.qword(at)
            if not va:
                return callbacks
            callbacks.append(va - self.base)
            at += 8

    def unwind_entries(self):
        """[(function start, unwind flags, handler rva or None)] of .pdata."""
        directory = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXCEPTION"]]
        entries = []
        for i in range(directory.Size // 12):
            begin, _, unwind = struct.unpack_from("<III", self.data, self.offset(directory.VirtualAddress) + 12 * i)
            if not begin:
                continue
            header = self.data[self.offset(unwind)]
            flags, codes = header >> 3, self.data[self.offset(unwind) + 2]
            handler = None
            if flags & (UNW_FLAG_EHANDLER | UNW_FLAG_UHANDLER) and not flags & UNW_FLAG_CHAININFO:
                handler = self.dword(unwind + 4 + 2 * ((codes + 1) & ~1))
            entries.append((begin, flags, handler))
        return entries

    def function_starts(self):
        return {begin for begin, flags, _ in self.unwind_entries() if not flags & UNW_FLAG_CHAININFO}

    def exception_handlers(self):
        return {handler for _, _, handler in self.unwind_entries() if handler}

    def relocated_pointers(self):
        """{rva of the relocated pointer: target rva} of absolute addresses into code."""
        if self._pointers is not None:
            return self._pointers
        found = self._pointers = {}
        for block in getattr(self.pe, "DIRECTORY_ENTRY_BASERELOC", []):
            for entry in block.entries:
                if entry.type != IMAGE_REL_BASED_DIR64:
                    continue
                target = self.qword(entry.rva) - self.base
                if self.is_code(target):
                    found[entry.rva] = target
        return found

    def relocated_code_addresses(self):
        """{target rva: rva of the first relocated pointer to it}."""
        found = {}
        for at, target in sorted(self.relocated_pointers().items()):
            found.setdefault(target, at)
        return found

    def is_read_only(self, rva):
        section = self.pe.get_section_by_rva(rva)
        return section is not None and not section.Characteristics & SCN_MEM_WRITE

    def instructions(self):
        """[(rva, mnemonic, operands, rip-relative target rva or None)] of the code."""
        if self._instructions is None:
            # Copies that differ only outside the code (the release checks'
            # fault copies) are disassembled once.
            key = hashlib.sha256(b"".join(
                bytes(s.get_data()) + s.VirtualAddress.to_bytes(4, "little")
                for s in self.pe.sections if s.Characteristics & SCN_MEM_EXECUTE)).digest()
            key += self.base.to_bytes(8, "little")
            if key not in _DISASSEMBLED:
                _DISASSEMBLED[key] = disassemble(self.path, self.base)
            self._instructions = _DISASSEMBLED[key]
        return self._instructions

    def lea_code_addresses(self):
        """{target rva: rva of the instruction} of RIP-relative address loads into code."""
        found = {}
        for rva, mnemonic, _, target in self.instructions():
            if mnemonic == "lea" and target is not None and self.is_code(target):
                found.setdefault(target, rva)
        return found

    def imports(self):
        """{IAT slot rva: function name} of the import table."""
        slots = {}
        for module in getattr(self.pe, "DIRECTORY_ENTRY_IMPORT", []):
            for symbol in module.imports:
                if symbol.name:
                    slots[symbol.address - self.base] = symbol.name.decode("ascii", "replace")
        return slots


_DISASSEMBLED = {}
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*$")
RIP_TARGET = re.compile(r"\(%rip\).*#\s*(?:0x)?([0-9a-f]+)")


def disassemble(path, base):
    out = subprocess.run([OBJDUMP, "-d", "--no-show-raw-insn", "-w", path], check=True,
                         capture_output=True, text=True).stdout
    instructions = []
    for line in out.splitlines():
        match = INSTRUCTION.match(line)
        if not match:
            continue
        address, mnemonic, operands = match.groups()
        rip = RIP_TARGET.search(operands)
        target = int(rip.group(1), 16) - base if rip else None
        instructions.append((int(address, 16) - base, mnemonic, operands.split("#")[0].strip(), target))
    return instructions


def required_targets(image):
    """{rva: why} of every address the completed table must hold."""
    required = {image.pe.OPTIONAL_HEADER.AddressOfEntryPoint: "entry point"}
    for rva in image.function_starts():
        required.setdefault(rva, "function start")
    for rva in image.exception_handlers():
        required.setdefault(rva, "exception handler")
    for rva in image.tls_callbacks():
        required[rva] = "TLS callback"
    for rva, at in image.relocated_code_addresses().items():
        required.setdefault(rva, f"absolute code address at 0x{at:x}")
    for rva, at in image.lea_code_addresses().items():
        required.setdefault(rva, f"code address taken at 0x{at:x}")
    return required


def find_room(data):
    """(file offset of the entries, room in bytes) of the reserved table room."""
    at = data.find(ROOM_MARKER)
    if at < 0 or data.find(ROOM_MARKER, at + 1) >= 0:
        raise ValueError("the image holds no single guard table room (host/load_config.S)")
    header = at + len(ROOM_MARKER)
    header += -header % 4
    (room,) = struct.unpack_from("<I", data, header)
    return header + 4, room


def write_table(image, entries):
    """Writes `entries` ([(rva, extra bytes)], sorted) into the room and points
    the load configuration at them; returns the new file bytes."""
    data = image.data
    at, room = find_room(data)
    size = image.entry_size()
    if len(entries) * size > room:
        raise ValueError(f"the guard table needs {len(entries) * size} bytes, the room in "
                         f"host/load_config.S holds {room}: make it larger")
    data[at:at + room] = bytes(room)
    for i, (rva, extra) in enumerate(entries):
        struct.pack_into("<I", data, at + size * i, rva)
        data[at + size * i + 4:at + size * (i + 1)] = extra.ljust(size - 4, b"\0")
    config = image.pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
    table_va = image.base + image.pe.get_rva_from_offset(at)
    struct.pack_into("<Q", data, config.get_field_absolute_offset("GuardCFFunctionTable"), table_va)
    struct.pack_into("<Q", data, config.get_field_absolute_offset("GuardCFFunctionCount"), len(entries))
    return bytes(data)


# The calls that hand a function to Windows or the C runtime to call later,
# and the argument register that carries it.
REGISTERING_CALLS = {
    "atexit": "rcx", "_onexit": "rcx", "__dllonexit": "rcx", "at_quick_exit": "rcx",
    "_crt_atexit": "rcx", "__cxa_atexit": "rcx", "_register_onexit_function": "rdx",
    "AddVectoredExceptionHandler": "rdx", "AddVectoredContinueHandler": "rdx",
    "SetUnhandledExceptionFilter": "rcx", "_beginthreadex": "r8", "_beginthread": "rcx",
    "CreateThread": "r8", "CreateRemoteThread": "r9", "_set_invalid_parameter_handler": "rcx",
    "_set_purecall_handler": "rcx", "set_terminate": "rcx", "set_unexpected": "rcx",
    "_set_new_handler": "rcx", "signal": "rdx", "SetConsoleCtrlHandler": "rcx",
    "QueueUserAPC": "rcx", "RegisterWaitForSingleObject": "r8", "CreateTimerQueueTimer": "r8",
    "TrySubmitThreadpoolCallback": "rcx", "CreateThreadpoolWork": "rcx",
    "CreateThreadpoolTimer": "rcx", "CreateThreadpoolWait": "rcx", "FlsAlloc": "rcx",
    "InitOnceExecuteOnce": "rdx", "EnumWindows": "rcx", "EnumChildWindows": "rdx",
    "EnumThreadWindows": "rdx", "SetWindowsHookExA": "rdx", "SetWindowsHookExW": "rdx",
    "SetTimer": "r9", "CreateFiber": "rdx", "CreateFiberEx": "r9",
}
REGISTER_NAMES = {
    "rcx": {"%rcx", "%ecx"}, "rdx": {"%rdx", "%edx"}, "r8": {"%r8", "%r8d"}, "r9": {"%r9", "%r9d"},
    "rax": {"%rax", "%eax"},
}
ENDS_BACKTRACK = ("call", "ret", "jmp", "ud2", "int3")
CALLEE_SAVED = {"rbx", "rbp", "rsi", "rdi", "r12", "r13", "r14", "r15"}


def register_of(operand):
    for name, aliases in REGISTER_NAMES.items():
        if operand in aliases:
            return name
    if re.fullmatch(r"%r(1[0-5]|[89]|[abcd]x|[sd]i|[sb]p)", operand):
        return operand[1:]
    return None


def operands_of(text):
    """AT&T operands, split at the commas outside parentheses."""
    parts, depth, current = [], 0, ""
    for char in text:
        depth += char == "("
        depth -= char == ")"
        if char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += char
    return parts + ([current.strip()] if current.strip() else [])


def value_of_register(image, instructions, index, register):
    """The code address `register` holds at instruction `index`, as far as a
    look back through the same stretch of code tells: ("target", rva),
    ("null", None) for no function, or ("unknown", None)."""
    pointers = image.relocated_pointers()
    for rva, mnemonic, operands, target in reversed(instructions[max(0, index - 48):index]):
        if mnemonic.startswith(ENDS_BACKTRACK) and not (mnemonic.startswith("call") and
                                                         register in CALLEE_SAVED):
            break
        parts = operands_of(operands)
        if not parts or register_of(parts[-1]) != register:
            continue
        source = parts[0] if len(parts) == 2 else None
        if mnemonic.startswith("lea") and target is not None:
            return "target", target
        if mnemonic.startswith("xor") and source is not None and register_of(source) == register:
            return "null", None
        if mnemonic.startswith("mov") and source is not None:
            if register_of(source):
                register = register_of(source)
                continue
            if source.startswith("$0x"):
                value = int(source[1:], 16) - image.base
                return ("target", value) if image.is_code(value) else ("null", None)
            # A constant pointer in read-only data (gcc's .refptr).
            if target is not None and image.is_read_only(target) and target in pointers:
                return "target", pointers[target]
        return "unknown", None
    return "unknown", None


def slot_loaded_into(instructions, index, register):
    """The RIP-relative slot that `register` was last loaded from before
    instruction `index` (a function pointer kept in a register across
    calls), or None."""
    for _, mnemonic, operands, target in reversed(instructions[max(0, index - 64):index]):
        if mnemonic.startswith(("ret", "jmp")):
            return None
        parts = operands_of(operands)
        if parts and register_of(parts[-1]) == register:
            return target if mnemonic.startswith("mov") else None
        if mnemonic.startswith("call") and register not in CALLEE_SAVED:
            return None
    return None


def registering_calls(image, publics):
    """[(function, call rva, ("target", rva) | ("null", None) | ("unknown", None))]
    for every call of a REGISTERING_CALLS function. `publics` is {name: rva}
    from the PDB; the imports are known from the import table."""
    slots = dict(image.imports())
    functions = {}
    for name, rva in publics.items():
        if name.startswith("__imp_"):
            slots.setdefault(rva, name[len("__imp_"):])
        else:
            functions[rva] = name
    instructions = image.instructions()
    # Import thunks: a jmp through an IAT slot.
    for rva, mnemonic, operands, target in instructions:
        if mnemonic == "jmp" and operands.startswith("*") and target in slots:
            functions.setdefault(rva, slots[target])
    config = image.load_config()
    dispatch = getattr(config, "GuardCFDispatchFunctionPointer", 0) - image.base if config else None
    found = []
    for index, (rva, mnemonic, operands, target) in enumerate(instructions):
        if not mnemonic.startswith("call"):
            continue
        name = None
        if operands.startswith("*") and target is not None and target != dispatch:
            name = slots.get(target)
        elif operands.startswith("*") and (target == dispatch or register_of(operands[1:])):
            # Guarded code calls through the dispatch with the target in rax;
            # an import called more than once is kept in a register.
            register = "rax" if target == dispatch else register_of(operands[1:])
            _, callee = value_of_register(image, instructions, index, register)
            name = functions.get(callee) if callee is not None else None
            if name is None:
                name = slots.get(slot_loaded_into(instructions, index, register))
        elif re.fullmatch(r"0x[0-9a-f]+|[0-9a-f]+", operands):
            name = functions.get(int(operands, 16) - image.base)
        if name in REGISTERING_CALLS:
            found.append((name, rva, value_of_register(image, instructions, index, REGISTERING_CALLS[name])))
    return found


def initializer_entries(image, publics):
    """{rva: table name} of the functions in the C runtime's initializer
    tables (__xi_a..__xi_z, __xc_a..__xc_z), which msvcrt's _initterm calls."""
    entries = {}
    for first, last in (("__xi_a", "__xi_z"), ("__xc_a", "__xc_z")):
        if first not in publics or last not in publics:
            continue
        for at in range(publics[first] + 8, publics[last], 8):
            va = image.qword(at)
            if va:
                entries[va - image.base] = f"{first}..{last}"
    return entries


def public_rvas(image, pdb_publics):
    """{name: rva} from the PDB's {name: (section, offset)}."""
    sections = image.pe.sections
    return {name: sections[section - 1].VirtualAddress + offset
            for name, (section, offset) in pdb_publics.items() if 0 < section <= len(sections)}
