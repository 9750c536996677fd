// The support archive as a reader other than the product's writer sees it:
// the zip's end record, central directory and local headers read here,
// each entry inflated with zlib's inflate and its CRC-32 checked, so the
// same reading runs under Wine and on Windows.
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
    std::string error;   // why the archive could not be read
    bool whole = false;  // every entry's CRC-32 and size hold
    std::map<std::string, ZipEntry> entries;
    std::vector<std::string> order;  // entry names as the directory lists them
    // The SHA-256 of each file asked for, by its path.
    std::map<std::string, std::string> hashes;
};

// Reads the zip at `zipPath`, and hashes each of `hashFiles`.
ZipContents ReadZip(const std::string& zipPath, const std::vector<std::string>& hashFiles = {});

// The entry names, sorted.
std::vector<std::string> EntryNames(const ZipContents& contents);

}  // namespace zipcheck
