// Ill-formed UTF-8 replaced by U+FFFD straight from the definitions of the
// Unicode standard, for the pure tests and fuzzers to hold the product's
// table-driven repair against: a maximal subpart is the longest run of bytes
// at a position that starts the encoding of some code point (or is a whole
// encoding); each one that is not a whole encoding becomes one U+FFFD, and a
// byte that starts no encoding at all becomes one U+FFFD by itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

// Every byte string of 1 to 4 bytes that begins (or is) the encoding of a
// Unicode scalar value, as length << 32 | bytes, sorted; whole encodings
// have bit 63 set as well.
inline const std::vector<uint64_t>& Utf8Prefixes() {
    static const std::vector<uint64_t> prefixes = [] {
        std::vector<uint64_t> all;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            unsigned char bytes[4];
            std::size_t n = 0;
            if (c < 0x80) {
                bytes[n++] = static_cast<unsigned char>(c);
            } else if (c < 0x800) {
                bytes[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
                bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                bytes[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
                bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            } else {
                bytes[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
                bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
                bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            }
            uint64_t packed = 0;
            for (std::size_t k = 1; k <= n; ++k) {
                packed = (packed << 8) | bytes[k - 1];
                all.push_back((uint64_t{k} << 32) | packed | (k == n ? uint64_t{1} << 63 : 0));
            }
        }
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    }();
    return prefixes;
}

// 0: not a prefix of any encoding; 1: a proper prefix; 2: a whole encoding.
inline int Utf8PrefixKind(std::string_view bytes) {
    uint64_t packed = 0;
    for (char b : bytes) packed = (packed << 8) | static_cast<unsigned char>(b);
    const uint64_t key = (uint64_t{bytes.size()} << 32) | packed;
    const auto& all = Utf8Prefixes();
    if (std::binary_search(all.begin(), all.end(), key | (uint64_t{1} << 63))) return 2;
    return std::binary_search(all.begin(), all.end(), key) ? 1 : 0;
}

inline std::string RepairUtf8(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t longest = 0;
        int kind = 0;
        for (std::size_t k = 1; k <= 4 && i + k <= text.size(); ++k) {
            const int found = Utf8PrefixKind(text.substr(i, k));
            if (found == 0) break;
            longest = k;
            kind = found;
        }
        if (kind == 2) {
            out.append(text.substr(i, longest));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += std::max<std::size_t>(longest, 1);
    }
    return out;
}

}  // namespace reference
