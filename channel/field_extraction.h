// Finding fields of an extension message by a plain scan of its text (no
// JSON parsing): only the member names are searched, never string contents.
#pragma once

#include "channel/browser_message.h"

#include <cstddef>
#include <optional>
#include <string>

// Where a member named `key` stands in a message.
struct FieldLocation {
    std::size_t nameOffset = 0;   // the quote that opens the member name
    std::size_t valueOffset = 0;  // the first character of the value's text
    std::size_t valueSize = 0;    // the value's characters, its quotes excluded
};

// The first member named `key`: a string outside every other string, whose
// text equals `key` byte for byte, followed by optional JSON whitespace and a
// colon. Strings are skipped whole while searching (a backslash escapes the
// character after it), so text inside a value is never taken for a name.
// Absent when there is no such member, or when its value is not a string
// (a number, object, array, literal, or a string not closed within the
// message). The scan never reads past the message's last byte.
std::optional<FieldLocation> FindField(BrowserMessage message, const char* key);

// The raw text of that member's string value, copied verbatim: no JSON
// unescaping (an escaped quote stays as backslash and quote).
std::optional<std::string> ExtractField(BrowserMessage message, const char* key);
