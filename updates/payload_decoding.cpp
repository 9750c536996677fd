#include "updates/payload_decoding.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kGroupChars = 4;
constexpr std::size_t kGroupBytes = 3;

// Value of a base64 character, or -1 for anything outside the alphabet.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

PayloadLocation FindPayload(BrowserMessage message) {
    PayloadLocation location;
    const std::size_t frameLength = message.Text().size();
    // The message is NUL-terminated text: the search stops at the first NUL.
    const std::string_view text = message.TextUpToNul();

    const std::size_t token = text.find(kPayloadToken);
    if (token == std::string_view::npos || token + kTokenReach >= frameLength) return location;

    location.result = PayloadSearch::MalformedJson;
    const std::size_t open = text.find('"', token + std::strlen(kPayloadToken));
    if (open == std::string_view::npos || open >= frameLength - 1) return location;
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) return location;

    location.offset = open + 1;
    location.size = close - open - 1;
    location.result =
        location.size < kMinimumPayloadSize ? PayloadSearch::TooShort : PayloadSearch::Found;
    return location;
}

std::size_t DecodedLength(const char* payload, std::size_t size) {
    std::size_t kept = kGroupBytes * size / kGroupChars;
    if (size >= 1 && payload[size - 1] == '=' && kept > 0) --kept;
    if (size >= 2 && payload[size - 2] == '=' && kept > 0) --kept;
    return kept;
}

std::string DecodePayload(const char* payload, std::size_t size) {
    std::string bytes;
    bytes.reserve((size + kGroupChars - 1) / kGroupChars * kGroupBytes);
    // The positions start at zero; only a malformed or short first group
    // can show that choice.
    std::array<unsigned, kGroupChars> p{};
    for (std::size_t start = 0; start < size; start += kGroupChars) {
        for (std::size_t k = 0; k < kGroupChars && start + k < size; ++k) {
            const int value = Base64Value(payload[start + k]);
            if (value >= 0) p[k] = static_cast<unsigned>(value);
        }
        bytes.push_back(static_cast<char>(((p[0] << 2) | (p[1] >> 4)) & 0xFF));
        bytes.push_back(static_cast<char>(((p[1] << 4) | (p[2] >> 2)) & 0xFF));
        bytes.push_back(static_cast<char>(((p[2] << 6) | p[3]) & 0xFF));
    }
    bytes.resize(DecodedLength(payload, size));
    return bytes;
}
