// The frames of a message whose text is well-formed UTF-8 throughout, built
// straight into the frame buffer: the relayed engine event, whose data the
// writer converts from the engine's UTF-16 and escapes in the same pass.
// Pure byte logic.
#pragma once

#include "channel/framing.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

// Room for the largest chunk frame and the end frame after it, and a few
// bytes of slack for whole-word stores. Never zero-filled.
struct FrameBuffer {
    static constexpr std::size_t kSlackBytes = 16;
    static constexpr std::size_t kCapacity = kFrameHeaderBytes + kBrowserFrameLimit +
                                             kFrameHeaderBytes + kEndFrameBody.size() + kSlackBytes;

    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;

    std::string_view View() const { return {bytes.get(), size}; }
};

// Gives the frames MessageFrameWriter gives for the same text (the same cuts,
// one frame per sink call, the last chunk frame together with the end
// frame), for text that is well-formed UTF-8: every cut falls before a
// character, so no byte is held back to look ahead. `sink` may take the
// buffer's bytes and leave another buffer in its place (an empty one, or one
// it has finished with): the writer fills whichever it finds there next.
class WellFormedFrameWriter {
public:
    using Sink = std::function<void(FrameBuffer& frames, bool last)>;

    // Fills `first` first, when it holds a buffer.
    explicit WellFormedFrameWriter(Sink sink, FrameBuffer first = {});

    // Appends bytes that are well-formed UTF-8 to the message text.
    void AppendUtf8(std::string_view wellFormed);
    // Appends the units of the NUL-terminated text `units` before its NUL,
    // converted to UTF-8 as Windows converts with code page 65001 and no
    // flags (each code point on its own, a surrogate without its partner
    // becomes U+FFFD), escaped for a JSON string as AppendEscapedJsonText
    // escapes bytes. The text is read once, and past its NUL only within the
    // aligned 16 bytes that hold the NUL, never into another page.
    void AppendEscapedUtf16(const char16_t* units);
    // Sends what is left and the end frame; the writer may then take the
    // next message.
    void Finish();

private:
    void StartFrame();
    void EndFrame(bool last);
    // Adds message bytes that are whole characters, as `wire` on the wire,
    // cutting before them when they do not fit the piece.
    void Put(const char* wire, std::size_t wireBytes, std::size_t sourceBytes);
    void PutAscii(unsigned char byte);

    Sink sink_;
    FrameBuffer frame_;
    char* to_ = nullptr;       // the next wire byte of the frame being built
    std::size_t source_ = 0;   // message bytes in that frame's piece
    std::size_t escaped_ = 0;  // their escaped bytes
};
