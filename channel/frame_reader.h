// Incoming frames from a byte stream that arrives in parts of any size.
// Pure byte logic; the thread that reads the pipe sits beside it.
//
// An incoming frame has no 1 MiB cap: kBrowserFrameLimit bounds what the
// browsers take in, not what they send, and the update messages (updateDLL,
// updateNative) carry a whole engine library or host executable as their
// payload, in one frame. Its length is bounded by its header alone, and the
// memory it takes by the bytes that really arrive.
#pragma once

#include "channel/framing.h"

#include <cstddef>
#include <functional>
#include <string>

// One whole incoming message: the body bytes, as many as its header
// declared (std::string keeps a NUL after them).
struct IncomingFrame {
    std::string body;
};

class FrameReader {
public:
    using OnFrame = std::function<void(IncomingFrame&& frame)>;

    // Takes the next bytes of the stream and hands on every frame they
    // complete, in order. A header whose length is 0 or negative is skipped:
    // no frame, and the next kFrameHeaderBytes bytes are the next header.
    // Throws std::bad_alloc when a body cannot be held.
    void Feed(const char* bytes, std::size_t count, const OnFrame& onFrame);

    // True while a header has been read whose body is not yet complete: an
    // end of the stream now cuts a message short.
    bool InsideBody() const { return bodyExpected_ > 0; }

private:
    unsigned char header_[kFrameHeaderBytes] = {};
    std::size_t headerBytes_ = 0;
    std::size_t bodyExpected_ = 0;  // declared length of the body being read; 0 between frames
    std::string body_;
};
