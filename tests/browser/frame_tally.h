// Counts the native messaging frames in a byte stream that arrives in pieces
// of any size: how many frames passed and the largest body length seen.
// Pure byte logic, used by the relay on what the host sends the browser.
#pragma once

#include <cstddef>
#include <cstdint>

class FrameTally {
public:
    // Takes the next `size` bytes of the stream.
    void Take(const unsigned char* bytes, std::size_t size) {
        while (size > 0) {
            if (headerBytes_ < 4) {
                header_ |= static_cast<uint32_t>(*bytes) << (8 * headerBytes_);
                ++bytes;
                --size;
                if (++headerBytes_ == 4) StartBody();
                continue;
            }
            const std::size_t n = size < bodyLeft_ ? size : static_cast<std::size_t>(bodyLeft_);
            bodyLeft_ -= n;
            bytes += n;
            size -= n;
            if (bodyLeft_ == 0) NextHeader();
        }
    }

    // Frames whose header has been seen.
    uint64_t Frames() const { return frames_; }
    // The largest body length announced by a header.
    uint32_t LargestBody() const { return largest_; }
    // True when the stream ended between frames.
    bool AtFrameBoundary() const { return headerBytes_ == 0; }

private:
    void StartBody() {
        ++frames_;
        if (header_ > largest_) largest_ = header_;
        bodyLeft_ = header_;
        if (bodyLeft_ == 0) NextHeader();
    }
    void NextHeader() {
        headerBytes_ = 0;
        header_ = 0;
    }

    uint32_t header_ = 0;
    unsigned headerBytes_ = 0;
    uint64_t bodyLeft_ = 0;
    uint64_t frames_ = 0;
    uint32_t largest_ = 0;
};
