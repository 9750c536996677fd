// The support archive read by a reference: Python's zipfile on the Unix
// side (tests/support/zip_contents.py), its answer read back here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zipcheck {

struct ZipEntry {
    int method = -1;  // 0 stored, 8 deflated
    int flags = 0;
    std::uint64_t size = 0;
    std::string sha256;
    std::string text;  // the bytes, for entries under 1 MiB
};

struct ZipContents {
    bool opened = false;
    std::string error;   // why zipfile could not read it
    bool whole = false;  // every entry's CRC-32 holds
    std::map<std::string, ZipEntry> entries;
    std::vector<std::string> order;  // entry names as the directory lists them
    // The SHA-256 of each file asked for, by its Windows path.
    std::map<std::string, std::string> hashes;
};

// Reads the zip at `zipPath` (a Windows path) with Python's zipfile, and
// hashes each of `hashFiles` with hashlib.
ZipContents ReadZipWithPython(const std::string& zipPath,
                              const std::vector<std::string>& hashFiles = {});

// The entry names, sorted.
std::vector<std::string> EntryNames(const ZipContents& contents);

}  // namespace zipcheck
