// Text of the events the engine relays to the browser. Pure text logic; the
// callback beside it does the UTF-8 conversion and the sending.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Converts UTF-16 code units to UTF-8, appending to `out`. It must convert
// each code point on its own (a lone surrogate alike wherever it stands), so
// that converting a text in blocks gives the bytes of converting it whole.
using Utf8Converter = std::function<void(std::u16string_view units, std::string& out)>;

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD, one for
// each maximal subpart (the practice of the Unicode standard and of the
// browsers' decoders): "a\xF1\x80\x80b" (a lead byte and two of its three
// continuation bytes) gives "a\uFFFDb", "\xC0\xAF" (overlong) gives two
// U+FFFD, and a surrogate's encoding "\xED\xA0\x80" gives three.
// Well-formed text comes back unchanged.
std::string RepairUtf8(std::string_view text);

// Data is escaped and converted this many code units at a time, and the
// topic repaired and escaped this many bytes at a time.
constexpr std::size_t kEventBlockUnits = 32768;

// Hands the text of the relayed message to `sink` in parts, in order:
// {"topic":"<topic>", "data":"<data>"}, the topic repaired (RepairUtf8), both
// escaped for a JSON string as
// AppendEscapedJsonText (channel/framing.h) escapes bytes, applied per code
// unit, the data converted to UTF-8; without ever holding a full-size copy
// of either text: no part is longer than seven bytes for each unit or byte
// of a block, and the template's few bytes.
// ASCII units become their bytes (escaped by the byte rules, which are the
// same); only runs of other units go through `convert`, and no byte of what
// it gives is below 0x80, so nothing there needs escaping. A block never
// ends between the two halves of a surrogate pair.
void StreamEventMessage(std::string_view topic, std::u16string_view data,
                        const Utf8Converter& convert,
                        const std::function<void(std::string_view part)>& sink,
                        std::size_t blockUnits = kEventBlockUnits);
