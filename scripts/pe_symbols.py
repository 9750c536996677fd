"""What ties a Windows executable to its symbols, read from the files
themselves (standard library only):

- the executable's identity in a symbol store: its header's TimeDateStamp
  and SizeOfImage;
- its CodeView debug record (RSDS): the GUID and age of the PDB it was
  linked with, and the PDB's name;
- a PDB's own GUID and age (its PDB information stream, stream 1 of the
  MSF container), and its public symbols.

A debugger, a symbol server or a crash-report service takes a PDB for an
executable only when the GUID and age match.
"""
import struct
import uuid

IMAGE_DEBUG_TYPE_CODEVIEW = 2
DEBUG_DIRECTORY_INDEX = 6
MSF_MAGIC = b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0"


class PeHeaders:
    def __init__(self, data):
        if data[:2] != b"MZ":
            raise ValueError("not a PE file (no MZ header)")
        (pe_at,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe_at:pe_at + 4] != b"PE\0\0":
            raise ValueError("not a PE file (no PE signature)")
        coff = pe_at + 4
        (self.machine, self.section_count, self.time_date_stamp, self.symbol_table_at,
         self.symbol_count, optional_size, _) = struct.unpack_from("<HHIIIHH", data, coff)
        optional = coff + 20
        (magic,) = struct.unpack_from("<H", data, optional)
        if magic != 0x20B:
            raise ValueError("not a 64-bit image")
        (self.size_of_image,) = struct.unpack_from("<I", data, optional + 56)
        (self.dll_characteristics,) = struct.unpack_from("<H", data, optional + 70)
        (directory_count,) = struct.unpack_from("<I", data, optional + 108)
        self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i)
                            for i in range(directory_count)]
        self.sections = []
        at = optional + optional_size
        for i in range(self.section_count):
            name, vsize, va, raw_size, raw_at = struct.unpack_from("<8sIIII", data, at + 40 * i)
            self.sections.append((name.rstrip(b"\0"), va, max(vsize, raw_size), raw_at, raw_size))

    def file_offset(self, rva):
        for _, va, size, raw_at, raw_size in self.sections:
            if va <= rva < va + size and rva - va < raw_size:
                return raw_at + rva - va
        return None


def codeview_record(data):
    """(GUID as uuid.UUID, age, PDB name) of an executable's RSDS record, or None."""
    headers = PeHeaders(data)
    if len(headers.directories) <= DEBUG_DIRECTORY_INDEX:
        return None
    rva, size = headers.directories[DEBUG_DIRECTORY_INDEX]
    at = headers.file_offset(rva) if size else None
    if at is None:
        return None
    for entry in range(size // 28):
        (_, _, _, _, kind, data_size, _, raw_at) = struct.unpack_from("<IIHHIIII", data, at + 28 * entry)
        if kind != IMAGE_DEBUG_TYPE_CODEVIEW or data[raw_at:raw_at + 4] != b"RSDS":
            continue
        guid = uuid.UUID(bytes_le=bytes(data[raw_at + 4:raw_at + 20]))
        (age,) = struct.unpack_from("<I", data, raw_at + 20)
        name = bytes(data[raw_at + 24:raw_at + data_size]).split(b"\0", 1)[0]
        return guid, age, name.decode("utf-8", "replace")
    return None


def pdb_streams(data):
    """The streams of a PDB's MSF container, as bytes."""
    if data[:len(MSF_MAGIC)] != MSF_MAGIC:
        raise ValueError("not a PDB (no MSF 7.00 header)")
    block_size, _, block_count, directory_bytes, _, block_map_at = struct.unpack_from(
        "<IIIIII", data, len(MSF_MAGIC))
    directory_blocks = (directory_bytes + block_size - 1) // block_size
    map_at = block_map_at * block_size
    blocks = struct.unpack_from(f"<{directory_blocks}I", data, map_at)
    directory = b"".join(data[b * block_size:(b + 1) * block_size] for b in blocks)[:directory_bytes]
    (stream_count,) = struct.unpack_from("<I", directory, 0)
    sizes = struct.unpack_from(f"<{stream_count}I", directory, 4)
    at = 4 + 4 * stream_count
    streams = []
    for size in sizes:
        count = 0 if size == 0xFFFFFFFF else (size + block_size - 1) // block_size
        stream_blocks = struct.unpack_from(f"<{count}I", directory, at)
        at += 4 * count
        streams.append(b"".join(data[b * block_size:(b + 1) * block_size]
                                for b in stream_blocks)[:max(size, 0) if size != 0xFFFFFFFF else 0])
    return streams


def pdb_identity(data):
    """(GUID, age) of a PDB file, from its PDB information stream."""
    streams = pdb_streams(data)
    if len(streams) < 2 or len(streams[1]) < 28:
        raise ValueError("the PDB has no information stream")
    info = streams[1]
    _, _, age = struct.unpack_from("<III", info, 0)
    return uuid.UUID(bytes_le=bytes(info[12:28])), age


DBI_STREAM = 3
S_PUB32 = 0x110E


def pdb_public_symbols(data):
    """{name: (section number, offset)} of a PDB's public symbols (S_PUB32
    records of the symbol record stream that the DBI stream names); section
    numbers count from 1, as the image's section table."""
    streams = pdb_streams(data)
    (record_stream,) = struct.unpack_from("<H", streams[DBI_STREAM], 20)
    records = streams[record_stream]
    symbols, at = {}, 0
    while at + 4 <= len(records):
        length, kind = struct.unpack_from("<HH", records, at)
        if kind == S_PUB32:
            _, offset, section = struct.unpack_from("<IIH", records, at + 4)
            name = records[at + 14:at + 2 + length].split(b"\0", 1)[0].decode("utf-8", "replace")
            symbols[name] = (section, offset)
        at += 2 + length
    return symbols


def store_key_of_pdb(guid, age):
    """The folder of a PDB in a symbol store: the GUID's 32 hex digits, then the age in hex."""
    return guid.hex.upper() + format(age, "X")


def store_key_of_exe(headers):
    """The folder of an executable in a symbol store: TimeDateStamp (8 hex digits), SizeOfImage."""
    return format(headers.time_date_stamp, "08X") + format(headers.size_of_image, "X")
