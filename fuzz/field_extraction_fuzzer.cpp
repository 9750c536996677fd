// Field extraction over arbitrary message bytes never reads outside the
// message. A match always starts at the opening quote of a string that
// stands outside every other string, is the first member of that name (the
// name, optional whitespace, a colon), and its value is the whole next
// string, copied from the message. When nothing is found, the first member
// of that name (if any) has no closed string as its value.
#include "channel/command_names.h"
#include "channel/field_extraction.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// One string of the message: its opening quote and its closing quote
// (the message size when it is not closed).
struct Span {
    std::size_t open;
    std::size_t close;
};

// Every string of the message, worked out one byte at a time with an
// "inside a string" flag, as a reference independent of the product's scan.
std::vector<Span> Strings(const std::string& m) {
    std::vector<Span> spans;
    bool inside = false;
    bool escaped = false;
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (!inside) {
            if (m[i] == '"') {
                inside = true;
                spans.push_back({i, m.size()});
            }
        } else if (escaped) {
            escaped = false;
        } else if (m[i] == '\\') {
            escaped = true;
        } else if (m[i] == '"') {
            inside = false;
            spans.back().close = i;
        }
    }
    return spans;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t SkipBlanks(const std::string& m, std::size_t at) {
    while (at < m.size() && Blank(m[at])) ++at;
    return at;
}

bool IsMemberName(const std::string& m, const Span& s, const std::string& key) {
    if (s.close == m.size() || m.compare(s.open + 1, s.close - s.open - 1, key) != 0) return false;
    const std::size_t colon = SkipBlanks(m, s.close + 1);
    return colon < m.size() && m[colon] == ':';
}

// The string value of the member named at span `index`, if it has one.
std::optional<Span> ValueOf(const std::string& m, const std::vector<Span>& spans,
                            std::size_t index) {
    const std::size_t open = SkipBlanks(m, SkipBlanks(m, spans[index].close + 1) + 1);
    if (index + 1 >= spans.size() || spans[index + 1].open != open) return std::nullopt;
    if (spans[index + 1].close == m.size()) return std::nullopt;
    return spans[index + 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // The reader hands on the body with a NUL after it.
    const std::string message(reinterpret_cast<const char*>(data), size);
    const std::vector<Span> spans = Strings(message);
    for (const char* key : {"JSONCommand", "id", "version", "data", ""}) {
        const auto field = FindField(BrowserMessage(message), key);
        const auto value = ExtractField(BrowserMessage(message), key);
        if (field.has_value() != value.has_value()) std::abort();

        std::optional<std::size_t> first;  // the first member of that name
        for (std::size_t i = 0; i < spans.size() && !first; ++i) {
            if (IsMemberName(message, spans[i], key)) first = i;
        }
        if (!field) {
            if (first && ValueOf(message, spans, *first)) std::abort();
            continue;
        }
        // Never a match that starts inside a string: it is where a string opens.
        if (!first || spans[*first].open != field->nameOffset) std::abort();
        const auto expected = ValueOf(message, spans, *first);
        if (!expected || field->valueOffset != expected->open + 1 ||
            field->valueSize != expected->close - expected->open - 1)
            std::abort();
        if (message.compare(field->valueOffset, field->valueSize, *value) != 0) std::abort();
    }
    RecognizeCommand(BrowserMessage(message));
    return 0;
}
