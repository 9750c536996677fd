#include "channel/field_extraction.h"

#include <cstring>

namespace {

// Bytes of the message from `at` to its end, by the frame length.
int64_t Remaining(const char* text, int32_t length, const char* at) {
    return static_cast<int64_t>(length) - (at - text);
}

}  // namespace

std::optional<std::string> ExtractField(const char* text, int32_t length, const char* key) {
    const char* occurrence = std::strstr(text, key);
    if (occurrence == nullptr) return std::nullopt;
    const auto keyLength = static_cast<int64_t>(std::strlen(key));
    if (Remaining(text, length, occurrence) - keyLength < 5) return std::nullopt;

    // Normally the quote that closes the key name.
    const char* keyQuote = std::strchr(occurrence + 1, '"');
    if (keyQuote == nullptr || Remaining(text, length, keyQuote) < 3) return std::nullopt;
    const char* open = std::strchr(keyQuote + 1, '"');
    if (open == nullptr || Remaining(text, length, open) < 2) return std::nullopt;
    const char* close = std::strchr(open + 1, '"');
    if (close == nullptr) return std::nullopt;
    return std::string(open + 1, close);
}
