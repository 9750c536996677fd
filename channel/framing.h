// Native messaging framing: the wire types and limits, escaping and chunking.
// Pure byte logic; the Win32 writer and reader sit beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Every frame starts with the body length as a 32-bit little-endian value.
constexpr std::size_t kFrameHeaderBytes = 4;

// Outgoing messages are cut into pieces of at most 900 KiB of source text, so
// that no frame grows with the message.
constexpr std::size_t kMaxPieceBytes = 921600;

// Chromium and Firefox drop the connection on a frame body over 1 MiB, so a
// piece is also cut short when its escaped form would not fit.
constexpr std::size_t kBrowserFrameLimit = 1048576;

// A chunk frame body is this prefix, the escaped piece and the suffix.
constexpr std::string_view kChunkPrefix = "{\"data\":\"";
constexpr std::string_view kChunkSuffix = "\"}";
// The frame that closes every message.
constexpr std::string_view kEndFrameBody = "{\"data\":\"\"}";

// Appends `text` escaped for a JSON string: backslash and double quote get a
// backslash, and every byte below 0x20 becomes \n, \r, \t, \b, \f or \u00XX
// (browsers discard a frame holding a raw control character). Other bytes,
// 0x80 and up included, pass unchanged.
void AppendEscapedJsonText(std::string& out, std::string_view text);
std::string EscapeJsonText(std::string_view text);
// The escaped form of one byte, as AppendEscapedJsonText writes it.
std::string_view EscapedJsonByte(unsigned char byte);

// Number of source bytes of the piece that starts at `offset`: at most
// kMaxPieceBytes, escaped size within the browsers' frame limit, and never
// ending inside a UTF-8 character unless the bytes there are not valid UTF-8.
std::size_t NextPieceLength(std::string_view text, std::size_t offset);

// Length field of the chunk frame that carries an escaped piece.
uint32_t ChunkFrameLength(std::size_t escapedPieceBytes);

// The 4 header bytes for a body length.
std::string EncodeFrameHeader(uint32_t bodyLength);

// The body length read from 4 header bytes, as the signed value the reader
// checks (only 1 to 2,147,483,647 leads to a body).
int32_t DecodeFrameHeader(const unsigned char header[kFrameHeaderBytes]);

// The one encoder of outgoing messages. The text of a message may arrive in
// parts of any size; the frames come out with the cuts NextPieceLength gives
// over the whole text, and hold no copy of the text beyond one piece and a
// few bytes of lookahead. `sink` gets whole frames only: every chunk frame
// but the last in a call of its own, the last chunk frame together with the
// end frame, so that a small message is a single write.
class MessageFrameWriter {
public:
    using Sink = std::function<void(std::string_view wireBytes)>;

    explicit MessageFrameWriter(Sink sink);

    void Append(std::string_view text);
    // Sends what is left of the text and the end frame. The writer may then
    // take the next message.
    void Finish();

private:
    void EmitPiece(std::string_view piece, bool last);

    Sink sink_;
    std::string pending_;  // text not yet sent; shorter than kPieceWindow
    std::string frame_;    // the frame being built, reused
};

// Every byte that sending `text` puts on the wire: the chunk frames, then the
// end frame.
std::string BuildMessageFrames(std::string_view text);
