#include "channel/framing.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The escaped form of every byte, looked up rather than branched on: the
// per-message path escapes every byte of every outgoing text.
struct EscapeTable {
    unsigned char width[256] = {};
    char text[256][8] = {};  // padded so that every entry copies as 8 bytes

    constexpr EscapeTable() {
        for (int b = 0; b < 256; ++b) {
            width[b] = 1;
            text[b][0] = static_cast<char>(b);
        }
        for (int b = 0; b < 0x20; ++b) {
            const char six[6] = {'\\', 'u', '0', '0', kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
            for (int i = 0; i < 6; ++i) text[b][i] = six[i];
            width[b] = 6;
        }
        const struct {
            unsigned char byte;
            char letter;
        } shortForms[] = {{'\\', '\\'}, {'"', '"'},  {'\n', 'n'}, {'\r', 'r'},
                          {'\t', 't'},  {'\b', 'b'}, {'\f', 'f'}};
        for (const auto& form : shortForms) {
            text[form.byte][0] = '\\';
            text[form.byte][1] = form.letter;
            width[form.byte] = 2;
        }
    }
};

constexpr EscapeTable kEscapes;

std::size_t EscapedWidth(unsigned char byte) { return kEscapes.width[byte]; }

// Whether any of the 8 bytes at `at` changes when escaped (below 0x20, a
// double quote or a backslash). Most text has none, so both the cut and the
// escaping step over 8 bytes at a time.
bool AnyEscapedIn8(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    const uint64_t control = (word - kOnes * 0x20) & ~word;
    const uint64_t quote = word ^ (kOnes * '"');
    const uint64_t backslash = word ^ (kOnes * '\\');
    const uint64_t equal = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash);
    return ((control | equal) & kHighs) != 0;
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

void StoreFrameHeader(char* at, uint32_t bodyLength) {
    for (std::size_t i = 0; i < kFrameHeaderBytes; ++i) {
        at[i] = static_cast<char>((bodyLength >> (8 * i)) & 0xFF);
    }
}

}  // namespace

void AppendEscapedJsonText(std::string& out, std::string_view text) {
    // Two passes: the escaped size, then the bytes, written in place. Runs
    // of bytes that stay as they are are stepped over 8 at a time and copied
    // whole: most text has few bytes to escape, and every outgoing byte
    // passes here.
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    std::size_t extra = 0;
    for (const char* at = begin; at < end; ++at) {
        while (end - at >= 8 && !AnyEscapedIn8(at)) at += 8;
        if (at == end) break;
        extra += kEscapes.width[static_cast<unsigned char>(*at)] - 1;
    }
    const std::size_t start = out.size();
    if (extra == 0) {
        out.append(begin, text.size());
        return;
    }
    // Room for the 8-byte copies of the escapes; trimmed below.
    out.resize(start + text.size() + extra + 8);
    char* to = &out[start];
    const char* run = begin;
    for (const char* at = begin; at < end; ++at) {
        while (end - at >= 8 && !AnyEscapedIn8(at)) at += 8;
        if (at == end) break;
        const auto byte = static_cast<unsigned char>(*at);
        if (kEscapes.width[byte] == 1) continue;
        std::memcpy(to, run, static_cast<std::size_t>(at - run));
        to += at - run;
        std::memcpy(to, kEscapes.text[byte], 8);
        to += kEscapes.width[byte];
        run = at + 1;
    }
    std::memcpy(to, run, static_cast<std::size_t>(end - run));
    out.resize(start + text.size() + extra);
}

std::string_view EscapedJsonByte(unsigned char byte) {
    return std::string_view(kEscapes.text[byte], kEscapes.width[byte]);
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
        if (text.size() - end >= 8 && kMaxPieceBytes - (end - offset) >= 8 &&
            escaped + 8 <= kEscapedBudget && !AnyEscapedIn8(text.data() + end)) {
            end += 8;
            escaped += 8;
            continue;
        }
        const std::size_t width = EscapedWidth(static_cast<unsigned char>(text[end]));
        if (escaped + width > kEscapedBudget) break;
        escaped += width;
        ++end;
    }
    return AlignCutToCharacter(text, offset, end) - offset;
}

uint32_t ChunkFrameLength(std::size_t escapedPieceBytes) {
    return static_cast<uint32_t>(kChunkPrefix.size() + escapedPieceBytes + kChunkSuffix.size());
}

std::string EncodeFrameHeader(uint32_t bodyLength) {
    std::string header(kFrameHeaderBytes, '\0');
    StoreFrameHeader(&header[0], bodyLength);
    return header;
}

int32_t DecodeFrameHeader(const unsigned char header[kFrameHeaderBytes]) {
    const uint32_t value =
        static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
        (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24);
    return static_cast<int32_t>(value);
}

namespace {

// A cut is decided once this much text lies ahead of it: a whole piece, and
// the bytes AlignCutToCharacter looks at past the piece's end (the byte at
// the cut and the rest of a 4-byte sequence that starts before it).
constexpr std::size_t kPieceWindow = kMaxPieceBytes + 4;

// The frame that closes every message.
void AppendEndFrame(std::string& out) {
    out.append(kFrameHeaderBytes, '\0');
    StoreFrameHeader(&out[out.size() - kFrameHeaderBytes],
                     static_cast<uint32_t>(kEndFrameBody.size()));
    out += kEndFrameBody;
}

}  // namespace

MessageFrameWriter::MessageFrameWriter(Sink sink) : sink_(std::move(sink)) {}

void MessageFrameWriter::Append(std::string_view text) {
    while (!text.empty()) {
        if (pending_.empty() && text.size() >= kPieceWindow) {
            // Enough of the caller's text to decide the cut: no copy.
            const std::size_t n = NextPieceLength(text, 0);
            EmitPiece(text.substr(0, n), false);
            text.remove_prefix(n);
            continue;
        }
        const std::size_t take = std::min(text.size(), kPieceWindow - pending_.size());
        pending_.append(text.data(), take);
        text.remove_prefix(take);
        if (pending_.size() == kPieceWindow) {
            const std::size_t n = NextPieceLength(pending_, 0);
            EmitPiece(std::string_view(pending_).substr(0, n), false);
            pending_.erase(0, n);
        }
    }
}

void MessageFrameWriter::Finish() {
    std::size_t offset = 0;
    while (offset < pending_.size()) {
        const std::size_t n = NextPieceLength(pending_, offset);
        EmitPiece(std::string_view(pending_).substr(offset, n), offset + n == pending_.size());
        offset += n;
    }
    if (pending_.empty()) {
        frame_.clear();
        AppendEndFrame(frame_);
        sink_(frame_);
    }
    pending_.clear();
}

void MessageFrameWriter::EmitPiece(std::string_view piece, bool last) {
    frame_.clear();
    frame_.append(kFrameHeaderBytes, '\0');
    frame_ += kChunkPrefix;
    AppendEscapedJsonText(frame_, piece);
    frame_ += kChunkSuffix;
    StoreFrameHeader(&frame_[0], static_cast<uint32_t>(frame_.size() - kFrameHeaderBytes));
    if (last) {
        AppendEndFrame(frame_);
    }
    sink_(frame_);
}

std::string BuildMessageFrames(std::string_view text) {
    std::string wire;
    wire.reserve(text.size() + text.size() / 4 + 64);
    MessageFrameWriter writer([&wire](std::string_view frames) { wire += frames; });
    writer.Append(text);
    writer.Finish();
    return wire;
}
