#include "channel/framing.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Bytes that escaping writes for one source byte.
std::size_t EscapedWidth(unsigned char byte) {
    if (byte == '\\' || byte == '"') return 2;
    if (byte < 0x20) {
        switch (byte) {
            case '\n': case '\r': case '\t': case '\b': case '\f': return 2;
            default: return 6;  // \u00XX
        }
    }
    return 1;
}

void AppendEscapedByte(std::string& out, unsigned char byte) {
    switch (byte) {
        case '\\': out += "\\\\"; return;
        case '"': out += "\\\""; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        default: break;
    }
    if (byte < 0x20) {
        out += "\\u00";
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0x0F];
        return;
    }
    out += static_cast<char>(byte);
}

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Bytes of the UTF-8 sequence a lead byte opens; 0 for a byte that cannot lead.
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Moves a cut at `end` back to the start of the UTF-8 character it splits.
// Keeps the byte cut when the bytes around it are not valid UTF-8, or when
// moving back would leave the piece empty.
std::size_t AlignCutToCharacter(std::string_view text, std::size_t offset, std::size_t end) {
    if (end >= text.size() || !IsContinuationByte(static_cast<unsigned char>(text[end]))) {
        return end;
    }
    for (std::size_t back = 1; back <= 3 && end - back > offset; ++back) {
        const auto byte = static_cast<unsigned char>(text[end - back]);
        if (IsContinuationByte(byte)) continue;
        const std::size_t length = SequenceLength(byte);
        if (length > back && end - back + length <= text.size()) return end - back;
        return end;
    }
    return end;
}

}  // namespace

void AppendEscapedJsonText(std::string& out, std::string_view text) {
    for (char c : text) AppendEscapedByte(out, static_cast<unsigned char>(c));
}

std::string EscapeJsonText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    AppendEscapedJsonText(out, text);
    return out;
}

std::size_t NextPieceLength(std::string_view text, std::size_t offset) {
    constexpr std::size_t kEscapedBudget =
        kBrowserFrameLimit - kChunkPrefix.size() - kChunkSuffix.size();
    std::size_t end = offset;
    std::size_t escaped = 0;
    while (end < text.size() && end - offset < kMaxPieceBytes) {
        const std::size_t width = EscapedWidth(static_cast<unsigned char>(text[end]));
        if (escaped + width > kEscapedBudget) break;
        escaped += width;
        ++end;
    }
    return AlignCutToCharacter(text, offset, end) - offset;
}

void ForEachEscapedPiece(std::string_view text,
                         const std::function<void(std::string_view escaped)>& onPiece) {
    std::string escaped;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t n = NextPieceLength(text, offset);
        escaped.clear();
        AppendEscapedJsonText(escaped, text.substr(offset, n));
        onPiece(escaped);
        offset += n;
    }
}

uint32_t ChunkFrameLength(std::size_t escapedPieceBytes) {
    return static_cast<uint32_t>(kChunkPrefix.size() + escapedPieceBytes + kChunkSuffix.size());
}

std::string EncodeFrameHeader(uint32_t bodyLength) {
    std::string header(kFrameHeaderBytes, '\0');
    for (std::size_t i = 0; i < kFrameHeaderBytes; ++i) {
        header[i] = static_cast<char>((bodyLength >> (8 * i)) & 0xFF);
    }
    return header;
}

int32_t DecodeFrameHeader(const unsigned char header[kFrameHeaderBytes]) {
    const uint32_t value = static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
                           (static_cast<uint32_t>(header[2]) << 16) |
                           (static_cast<uint32_t>(header[3]) << 24);
    return static_cast<int32_t>(value);
}

std::string BuildMessageFrames(std::string_view text) {
    std::string wire;
    ForEachEscapedPiece(text, [&wire](std::string_view escaped) {
        wire += EncodeFrameHeader(ChunkFrameLength(escaped.size()));
        wire += kChunkPrefix;
        wire += escaped;
        wire += kChunkSuffix;
    });
    wire += EncodeFrameHeader(static_cast<uint32_t>(kEndFrameBody.size()));
    wire += kEndFrameBody;
    return wire;
}
