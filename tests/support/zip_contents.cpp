#include "support/zip_contents.h"

#include "support/browser_harness.h"

#include <windows.h>
#include <wincrypt.h>
#include <zlib.h>

#include <cstdio>

namespace zipcheck {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30;
constexpr size_t kLongestComment = 0xFFFF;
constexpr std::uint64_t kTextLimit = 1 << 20;

std::uint32_t Le(const std::string& bytes, size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// SHA-256 through the legacy CryptoAPI provider, a path of its own beside
// the product's bcrypt digests.
std::string Sha256(const std::string& bytes) {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    std::string hex;
    if (CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
        CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
        CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()),
                      static_cast<DWORD>(bytes.size()), 0)) {
        BYTE digest[32];
        DWORD length = sizeof digest;
        if (CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0)) {
            char two[3];
            for (DWORD i = 0; i < length; ++i) {
                std::snprintf(two, sizeof two, "%02x", digest[i]);
                hex += two;
            }
        }
    }
    if (hash) CryptDestroyHash(hash);
    if (provider) CryptReleaseContext(provider, 0);
    return hex;
}

// Raw deflate, as a zip entry holds it; false when the stream is broken or
// gives other than `size` bytes.
bool Inflate(const std::string& packed, std::uint64_t size, std::string& out) {
    out.assign(size, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const bool whole = status == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    return whole;
}

struct Reading {
    const std::string& bytes;
    ZipContents& contents;

    bool Fail(const std::string& why) {
        contents.error = why;
        contents.whole = false;
        return false;
    }

    bool Read() {
        if (bytes.size() < kEndSize) return Fail("shorter than an end record");
        size_t end = std::string::npos;
        const size_t lowest = bytes.size() > kEndSize + kLongestComment
                                  ? bytes.size() - kEndSize - kLongestComment
                                  : 0;
        for (size_t at = bytes.size() - kEndSize + 1; at-- > lowest;) {
            if (Le(bytes, at, 4) == kEndSignature &&
                at + kEndSize + Le(bytes, at + 20, 2) == bytes.size()) {
                end = at;
                break;
            }
        }
        if (end == std::string::npos) return Fail("no end of central directory record");
        const std::uint32_t count = Le(bytes, end + 10, 2);
        const std::uint32_t directorySize = Le(bytes, end + 12, 4);
        size_t at = Le(bytes, end + 16, 4);
        if (at + directorySize != end)
            return Fail("the central directory does not end at its end record");
        contents.opened = true;
        contents.whole = true;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!Entry(at)) return false;
        }
        if (at != end) return Fail("the central directory holds more than its entry count");
        return true;
    }

    // One central directory entry at `at`, and its local header and data.
    bool Entry(size_t& at) {
        if (at + kCentralSize > bytes.size() || Le(bytes, at, 4) != kCentralSignature) {
            return Fail("a central directory entry is broken");
        }
        ZipEntry entry;
        entry.flags = static_cast<int>(Le(bytes, at + 8, 2));
        entry.method = static_cast<int>(Le(bytes, at + 10, 2));
        const std::uint32_t crc = Le(bytes, at + 16, 4);
        const std::uint32_t packedSize = Le(bytes, at + 20, 4);
        entry.size = Le(bytes, at + 24, 4);
        const size_t nameLength = Le(bytes, at + 28, 2);
        const size_t extra = Le(bytes, at + 30, 2), comment = Le(bytes, at + 32, 2);
        const size_t local = Le(bytes, at + 42, 4);
        const std::string name = bytes.substr(at + kCentralSize, nameLength);
        at += kCentralSize + nameLength + extra + comment;
        if (local + kLocalSize > bytes.size() || Le(bytes, local, 4) != kLocalSignature ||
            bytes.compare(local + kLocalSize, nameLength, name) != 0) {
            return Fail(name + ": its local header does not match the directory");
        }
        const size_t data =
            local + kLocalSize + Le(bytes, local + 26, 2) + Le(bytes, local + 28, 2);
        if (data + packedSize > bytes.size()) return Fail(name + ": its data runs past the end");
        const std::string packed = bytes.substr(data, packedSize);
        std::string plain;
        bool read = false;
        if (entry.method == 0) {
            plain = packed;
            read = packed.size() == entry.size;
        } else if (entry.method == 8) {
            read = Inflate(packed, entry.size, plain);
        } else {
            return Fail(name + ": method " + std::to_string(entry.method) + " is not read here");
        }
        const uLong computed = crc32(0L, reinterpret_cast<const Bytef*>(plain.data()),
                                     static_cast<uInt>(plain.size()));
        if (!read || computed != crc) contents.whole = false;
        entry.sha256 = Sha256(plain);
        if (entry.size < kTextLimit) entry.text = plain;
        contents.order.push_back(name);
        contents.entries[name] = entry;
        return true;
    }
};

}  // namespace

ZipContents ReadZip(const std::string& zipPath, const std::vector<std::string>& hashFiles) {
    ZipContents contents;
    const std::string bytes = harness::ReadFileBytes(zipPath);
    if (bytes.empty()) {
        contents.error = "cannot read " + zipPath;
    } else {
        Reading{bytes, contents}.Read();
    }
    for (const std::string& file : hashFiles) {
        contents.hashes[file] = Sha256(harness::ReadFileBytes(file));
    }
    return contents;
}

std::vector<std::string> EntryNames(const ZipContents& contents) {
    std::vector<std::string> names;
    for (const auto& [name, entry] : contents.entries) names.push_back(name);
    return names;
}

}  // namespace zipcheck
