#include "engine/event_text.h"

#include "channel/framing.h"

namespace {

constexpr char16_t kHexDigits[] = u"0123456789abcdef";

void AppendEscapedUnit(std::u16string& out, char16_t unit) {
    switch (unit) {
        case u'\\': out += u"\\\\"; return;
        case u'"': out += u"\\\""; return;
        case u'\n': out += u"\\n"; return;
        case u'\r': out += u"\\r"; return;
        case u'\t': out += u"\\t"; return;
        case u'\b': out += u"\\b"; return;
        case u'\f': out += u"\\f"; return;
        default: break;
    }
    if (unit < 0x20) {
        out += u"\\u00";
        out += kHexDigits[unit >> 4];
        out += kHexDigits[unit & 0x0F];
        return;
    }
    out += unit;
}

constexpr std::string_view kEventHead = "{\"topic\":\"";
constexpr std::string_view kEventMiddle = "\", \"data\":\"";
constexpr std::string_view kEventTail = "\"}";

}  // namespace

void AppendEscapedJsonText16(std::u16string& out, std::u16string_view text) {
    for (char16_t unit : text) AppendEscapedUnit(out, unit);
}

std::u16string EscapeJsonText16(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + text.size() / 8);
    AppendEscapedJsonText16(out, text);
    return out;
}

std::string BuildEventMessage(std::string_view escapedTopic, std::string_view escapedData) {
    std::string message;
    message.reserve(kEventHead.size() + escapedTopic.size() + kEventMiddle.size() +
                    escapedData.size() + kEventTail.size());
    message += kEventHead;
    message += escapedTopic;
    message += kEventMiddle;
    message += escapedData;
    message += kEventTail;
    return message;
}

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

void StreamEventMessage(std::string_view topic, std::u16string_view data, const Utf8Converter& convert,
                        const std::function<void(std::string_view part)>& sink, std::size_t blockUnits) {
    std::string head(kEventHead);
    AppendEscapedJsonText(head, topic);
    head += kEventMiddle;
    sink(head);
    std::string utf8;
    std::string escaped;
    const std::size_t step = blockUnits < 2 ? 2 : blockUnits;
    while (!data.empty()) {
        std::size_t n = std::min(step, data.size());
        if (n < data.size() && IsHighSurrogate(data[n - 1])) --n;
        utf8.clear();
        convert(data.substr(0, n), utf8);
        escaped.clear();
        AppendEscapedJsonText(escaped, utf8);
        sink(escaped);
        data.remove_prefix(n);
    }
    sink(kEventTail);
}
