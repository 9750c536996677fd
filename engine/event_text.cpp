#include "engine/event_text.h"

#include "channel/framing.h"

#include <string>

namespace {

constexpr std::string_view kEventHead = "{\"topic\":\"";
constexpr std::string_view kEventMiddle = "\", \"data\":\"";
constexpr std::string_view kEventTail = "\"}";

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

void StreamEventMessage(std::string_view topic, const char16_t* data, WellFormedFrameWriter& out,
                        std::size_t blockUnits) {
    const std::size_t step = blockUnits < 2 ? 2 : blockUnits;
    // The topic goes in block by block: an engine's topic may be as large
    // as its data, and a repaired or escaped copy of it whole would double
    // what the event holds.
    std::string part(kEventHead);
    ForEachRepairedSpan(topic, step, [&](std::string_view span) {
        AppendEscapedJsonText(part, span);
        if (part.size() < step) return;
        out.AppendUtf8(part);
        part.clear();
    });
    part += kEventMiddle;
    out.AppendUtf8(part);
    out.AppendEscapedUtf16(data);
    out.AppendUtf8(kEventTail);
}
