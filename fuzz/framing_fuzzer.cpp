// Any byte string sent as a message comes back whole from its frames, and
// no frame exceeds the browsers' limit.
#include "channel/framing.h"

#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    std::abort();
}

// Undoes the escaping of one chunk value.
std::string Unescape(std::string_view escaped) {
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        Check(c != '"' && static_cast<unsigned char>(c) >= 0x20);
        if (c != '\\') {
            out += c;
            continue;
        }
        Check(i + 1 < escaped.size());
        const char e = escaped[++i];
        switch (e) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u':
                Check(i + 4 < escaped.size() && escaped.substr(i + 1, 2) == "00");
                out += static_cast<char>(HexValue(escaped[i + 3]) * 16 + HexValue(escaped[i + 4]));
                i += 4;
                break;
            default: std::abort();
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string wire = BuildMessageFrames(text);
    std::string joined;
    std::size_t at = 0;
    bool ended = false;
    while (at < wire.size()) {
        Check(!ended && at + 4 <= wire.size());
        const auto length = static_cast<uint32_t>(
            DecodeFrameHeader(reinterpret_cast<const unsigned char*>(wire.data() + at)));
        Check(length <= kBrowserFrameLimit && at + 4 + length <= wire.size());
        const std::string_view body(wire.data() + at + 4, length);
        if (body == kEndFrameBody) {
            ended = true;
        } else {
            Check(body.substr(0, kChunkPrefix.size()) == kChunkPrefix);
            Check(body.substr(body.size() - kChunkSuffix.size()) == kChunkSuffix);
            joined += Unescape(body.substr(kChunkPrefix.size(),
                                           body.size() - kChunkPrefix.size() - kChunkSuffix.size()));
        }
        at += 4 + length;
    }
    Check(ended && joined == text);
    return 0;
}
