#include "engine/event_text.h"

#include "channel/framing.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view kEventHead = "{\"topic\":\"";
constexpr std::string_view kEventMiddle = "\", \"data\":\"";
constexpr std::string_view kEventTail = "\"}";

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Whether the 4 units at `at` are all ASCII that escaping leaves alone (0x20
// to 0x7F, no double quote, no backslash): most engine text is, and those
// units are their own UTF-8 bytes.
bool Plain4(const char16_t* at, uint64_t& word) {
    std::memcpy(&word, at, sizeof word);
    constexpr uint64_t kOnes = 0x0001000100010001ull;
    constexpr uint64_t kHighs = 0x8000800080008000ull;
    if ((word & 0xFF80FF80FF80FF80ull) != 0) return false;  // a unit from 0x80 up
    const uint64_t control = (word - kOnes * 0x20) & ~word;
    const uint64_t quote = word ^ (kOnes * '"');
    const uint64_t backslash = word ^ (kOnes * '\\');
    const uint64_t equal = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash);
    return ((control | equal) & kHighs) == 0;
}

// Appends the block converted to UTF-8 and escaped. Plain ASCII goes
// straight to bytes; every other ASCII unit through the byte escaping; runs
// of other units through `convert`, whose bytes are all 0x80 and up and need
// no escaping. A run never splits a surrogate pair: both halves are in it.
void AppendEscapedUtf8(std::u16string_view block, const Utf8Converter& convert, std::string& out) {
    const char16_t* at = block.data();
    const char16_t* const end = at + block.size();
    while (at < end) {
        uint64_t word;
        if (end - at >= 4 && Plain4(at, word)) {
            // Plain stretches are gathered on the stack and appended whole.
            char bytes[512];
            std::size_t filled = 0;
            do {
                bytes[filled] = static_cast<char>(word);
                bytes[filled + 1] = static_cast<char>(word >> 16);
                bytes[filled + 2] = static_cast<char>(word >> 32);
                bytes[filled + 3] = static_cast<char>(word >> 48);
                filled += 4;
                at += 4;
            } while (filled < sizeof bytes && end - at >= 4 && Plain4(at, word));
            out.append(bytes, filled);
            continue;
        }
        if (*at < 0x80) {
            const char byte = static_cast<char>(*at);
            AppendEscapedJsonText(out, std::string_view(&byte, 1));
            ++at;
            continue;
        }
        const char16_t* run = at;
        while (at < end && *at >= 0x80) ++at;
        convert(std::u16string_view(run, static_cast<std::size_t>(at - run)), out);
    }
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The bytes a UTF-8 sequence may have after `lead`, as the well-formed byte
// sequences of the Unicode standard allow them: the second byte's range
// depends on the lead (it rules out overlong forms, surrogates and values
// past U+10FFFF), every later one is 80..BF.
struct SequenceShape {
    std::size_t length;  // 0: the byte cannot start a sequence
    unsigned char secondLow, secondHigh;
};

SequenceShape ShapeOf(unsigned char lead) {
    if (lead < 0x80) return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

// How many bytes at `at` (of `left`) belong to the sequence its first byte
// opens: the whole sequence when it is well formed (`whole` set), else its
// maximal subpart, at least 1 byte.
std::size_t SequenceAt(const unsigned char* at, std::size_t left, bool& whole) {
    const SequenceShape shape = ShapeOf(at[0]);
    whole = false;
    if (shape.length == 0) return 1;
    std::size_t taken = 1;
    while (taken < shape.length && taken < left) {
        const unsigned char low = taken == 1 ? shape.secondLow : 0x80;
        const unsigned char high = taken == 1 ? shape.secondHigh : 0xBF;
        if (at[taken] < low || at[taken] > high) return taken;
        ++taken;
    }
    whole = taken == shape.length;
    return taken;
}

// Hands `text` repaired (RepairUtf8) to `span` in pieces, in order: runs of
// well-formed sequences of at most `maxSpan` source bytes, never cut inside
// a sequence, and each replacement character on its own.
void ForEachRepairedSpan(std::string_view text, std::size_t maxSpan,
                         const std::function<void(std::string_view)>& span) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (bytes[at] < 0x80) {
            ++at;
        } else {
            bool whole = false;
            const std::size_t n = SequenceAt(bytes + at, text.size() - at, whole);
            if (!whole) {
                if (at > start) span(text.substr(start, at - start));
                span(kReplacementCharacter);
                start = at + n;
            }
            at += n;
        }
        if (at - start >= maxSpan) {
            span(text.substr(start, at - start));
            start = at;
        }
    }
    if (at > start) span(text.substr(start, at - start));
}

}  // namespace

std::string RepairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachRepairedSpan(text, text.size() + 1, [&out](std::string_view span) { out += span; });
    return out;
}

void StreamEventMessage(std::string_view topic, std::u16string_view data,
                        const Utf8Converter& convert,
                        const std::function<void(std::string_view part)>& sink,
                        std::size_t blockUnits) {
    const std::size_t step = blockUnits < 2 ? 2 : blockUnits;
    // The topic goes out block by block too: an engine's topic may be as
    // large as its data, and a repaired or escaped copy of it whole would
    // double what the event holds.
    std::string part(kEventHead);
    ForEachRepairedSpan(topic, step, [&](std::string_view span) {
        AppendEscapedJsonText(part, span);
        if (part.size() < step) return;
        sink(part);
        part.clear();
    });
    part += kEventMiddle;
    sink(part);
    std::string& escaped = part;
    while (!data.empty()) {
        std::size_t n = std::min(step, data.size());
        if (n < data.size() && IsHighSurrogate(data[n - 1])) --n;
        escaped.clear();
        AppendEscapedUtf8(data.substr(0, n), convert, escaped);
        sink(escaped);
        data.remove_prefix(n);
    }
    sink(kEventTail);
}
