// Text of the events the engine relays to the browser. Pure text logic; the
// callback beside it does the sending.
#pragma once

#include "channel/text_frames.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD, one for
// each maximal subpart (the practice of the Unicode standard and of the
// browsers' decoders): "a\xF1\x80\x80b" (a lead byte and two of its three
// continuation bytes) gives "a\uFFFDb", "\xC0\xAF" (overlong) gives two
// U+FFFD, and a surrogate's encoding "\xED\xA0\x80" gives three.
// Well-formed text comes back unchanged.
std::string RepairUtf8(std::string_view text);

// The topic is repaired and escaped this many bytes at a time.
constexpr std::size_t kEventBlockUnits = 32768;

// Appends the text of the relayed message to `out`:
// {"topic":"<topic>", "data":"<data>"}, the topic repaired (RepairUtf8), both
// escaped for a JSON string as AppendEscapedJsonText (channel/framing.h)
// escapes bytes, applied per code unit, the data (the engine's
// NUL-terminated text) converted to UTF-8 in the same pass
// (WellFormedFrameWriter::AppendEscapedUtf16), read once; without ever
// holding a full-size copy of either text: the topic goes in parts of at
// most seven bytes for each byte of a block.
void StreamEventMessage(std::string_view topic, const char16_t* data, WellFormedFrameWriter& out,
                        std::size_t blockUnits = kEventBlockUnits);
