// Text of the events the engine relays to the browser. Pure text logic; the
// callback beside it does the UTF-8 conversion and the sending.
#pragma once

#include <string>
#include <string_view>

// Appends the UTF-16 `text` escaped for a JSON string by the same rules as
// AppendEscapedJsonText (channel/framing.h), applied per code unit: backslash
// and double quote get a backslash, and every unit below 0x20 becomes \n, \r,
// \t, \b, \f or \u00XX. Every other unit, surrogates included, passes as is.
void AppendEscapedJsonText16(std::u16string& out, std::u16string_view text);
std::u16string EscapeJsonText16(std::u16string_view text);

// {"topic":"<topic>", "data":"<data>"} from an escaped topic and escaped
// UTF-8 data, inserted as they are.
std::string BuildEventMessage(std::string_view escapedTopic, std::string_view escapedData);
