// The relayed event's text computed from the whole engine text at once, by
// the plainest reading of the rules: escape every UTF-16 unit, then fill the
// template. The streamed event (StreamEventMessage) is checked against it by
// the unit tests and the fuzzers.
#pragma once

#include <string>
#include <string_view>

namespace reference {

// Escapes `text` for a JSON string per code unit, by the rules of
// AppendEscapedJsonText: backslash and double quote get a backslash, every
// unit below 0x20 becomes \n, \r, \t, \b, \f or \u00XX; every other unit,
// surrogates included, passes as is.
inline std::u16string EscapeJsonText16(std::u16string_view text) {
    constexpr char16_t kHexDigits[] = u"0123456789abcdef";
    std::u16string out;
    for (char16_t unit : text) {
        switch (unit) {
            case u'\\': out += u"\\\\"; continue;
            case u'"': out += u"\\\""; continue;
            case u'\n': out += u"\\n"; continue;
            case u'\r': out += u"\\r"; continue;
            case u'\t': out += u"\\t"; continue;
            case u'\b': out += u"\\b"; continue;
            case u'\f': out += u"\\f"; continue;
            default: break;
        }
        if (unit < 0x20) {
            out += u"\\u00";
            out += kHexDigits[unit >> 4];
            out += kHexDigits[unit & 0x0F];
            continue;
        }
        out += unit;
    }
    return out;
}

// {"topic":"<topic>", "data":"<data>"} from an escaped topic and escaped
// UTF-8 data, inserted as they are.
inline std::string BuildEventMessage(std::string_view escapedTopic, std::string_view escapedData) {
    std::string message = "{\"topic\":\"";
    message += escapedTopic;
    message += "\", \"data\":\"";
    message += escapedData;
    message += "\"}";
    return message;
}

}  // namespace reference
