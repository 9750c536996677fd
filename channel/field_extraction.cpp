#include "channel/field_extraction.h"

#include <cstring>

namespace {

bool IsJsonWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The offset of the quote that closes the string opened at `open`, or
// `size` when the message ends first.
std::size_t StringEnd(const char* text, std::size_t size, std::size_t open) {
    std::size_t at = open + 1;
    while (at < size) {
        if (text[at] == '\\') {
            // Skips the escaped character, so \" does not close the string. A final backslash
            // takes the offset past size, which ends the loop and still returns size.
            at += 2;
        } else if (text[at] == '"') {
            return at;
        } else {
            ++at;
        }
    }
    return size;
}

std::size_t SkipWhitespace(const char* text, std::size_t size, std::size_t at) {
    while (at < size && IsJsonWhitespace(text[at])) ++at;
    return at;
}

}  // namespace

std::optional<FieldLocation> FindField(BrowserMessage message, const char* key) {
    const char* text = message.Text().data();
    const std::size_t size = message.Text().size();
    const std::size_t keySize = std::strlen(key);
    std::size_t at = 0;
    while (at < size) {
        if (text[at] != '"') {
            ++at;
            continue;
        }
        const std::size_t close = StringEnd(text, size, at);
        if (close == size) return std::nullopt;
        const bool named =
            close - at - 1 == keySize && std::memcmp(text + at + 1, key, keySize) == 0;
        const std::size_t colon = SkipWhitespace(text, size, close + 1);
        if (named && colon < size && text[colon] == ':') {
            const std::size_t open = SkipWhitespace(text, size, colon + 1);
            if (open == size || text[open] != '"') return std::nullopt;
            const std::size_t valueClose = StringEnd(text, size, open);
            if (valueClose == size) return std::nullopt;
            return FieldLocation{at, open + 1, valueClose - open - 1};
        }
        at = close + 1;
    }
    return std::nullopt;
}

std::optional<std::string> ExtractField(BrowserMessage message, const char* key) {
    const auto field = FindField(message, key);
    if (!field) return std::nullopt;
    return std::string(message.Text().substr(field->valueOffset, field->valueSize));
}
