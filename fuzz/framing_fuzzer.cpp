// Any byte string sent as a message comes back whole from its frames, no
// frame exceeds the browsers' limit, and the streaming encoder fed the text
// in parts cut anywhere gives the frames of the whole text.
#include "channel/framing.h"

#include "tests/reference/whole_text_frames.h"

#include <cstdlib>
#include <string>

namespace {

// Aborts even where NDEBUG would remove an assert, and the fuzzer keeps the input that led to it.
void Check(bool condition) {
    if (!condition) std::abort();
}

// Takes lower-case digits only: an escape written with A to F aborts, so the encoder's spelling is
// checked along with its value.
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
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
        // fail the test for control characters.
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
                // i stands on the u, and the four digits are at i + 1 to i + 4. The first two must
                // be 00, so the value fits one byte: 001f gives 1 * 16 + 15 = 31.
                Check(i + 4 < escaped.size() && escaped.substr(i + 1, 2) == "00");
                out += static_cast<char>(HexValue(escaped[i + 3]) * 16 + HexValue(escaped[i + 4]));
                i += 4;
                break;
            default: std::abort();
        }
    }
    return out;
}

// The text fed in parts whose lengths come from a few of its own bytes.
std::string StreamedInParts(const std::string& text) {
    std::string wire;
    MessageFrameWriter writer([&wire](std::string_view bytes) { wire += bytes; });
    std::size_t at = 0;
    std::size_t seed = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    while (at < text.size()) {
        // Depends on the input alone, so a failing input is cut the same way when replayed. Parts
        // run from 0 to 96 bytes, so empty appends and cuts inside a multi-byte character can
        // occur.
        seed = seed * 1103515245 + 12345;
        const std::size_t part = std::min<std::size_t>((seed >> 8) % 97, text.size() - at);
        writer.Append(std::string_view(text).substr(at, part));
        at += part;
    }
    writer.Finish();
    return wire;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string wire = BuildMessageFrames(text);
    Check(wire == reference::WholeTextFrames(text));
    Check(StreamedInParts(text) == wire);
    std::string joined;
    std::size_t at = 0;
    bool ended = false;
    while (at < wire.size()) {
        // A frame after the end frame fails here, and the four header bytes are known to be
        // present before they are decoded.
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
            // Each chunk is unescaped by itself, so an escape split between two frames aborts even
            // if the joined text would be right.
            joined += Unescape(body.substr(
                kChunkPrefix.size(), body.size() - kChunkPrefix.size() - kChunkSuffix.size()));
        }
        at += 4 + length;
    }
    Check(ended && joined == text);
    return 0;
}
