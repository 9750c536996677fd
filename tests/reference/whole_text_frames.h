// The frames of a message computed from its whole text at once, by the
// plainest reading of the rules: cut with NextPieceLength, escape each piece,
// wrap it, then the end frame. The streaming encoder (MessageFrameWriter) is
// checked against it by the unit tests and the fuzzers.
#pragma once

#include "channel/framing.h"

#include <string>
#include <string_view>

namespace reference {

inline std::string WholeTextFrames(std::string_view text) {
    std::string wire;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t n = NextPieceLength(text, offset);
        const std::string escaped = EscapeJsonText(text.substr(offset, n));
        wire += EncodeFrameHeader(ChunkFrameLength(escaped.size()));
        wire += kChunkPrefix;
        wire += escaped;
        wire += kChunkSuffix;
        offset += n;
    }
    wire += EncodeFrameHeader(static_cast<uint32_t>(kEndFrameBody.size()));
    wire += kEndFrameBody;
    return wire;
}

}  // namespace reference
