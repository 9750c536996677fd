// One message from the browser, as the rooms that act on it see it.
// Pure: no windows.h.
#pragma once

#include <string_view>

// A view of one message's bytes: every byte of its frame's body, NULs
// included. The body it views stays with its frame while the message is
// handled; the frame reader keeps a NUL after every body, so the text of a
// whole body can go to the engine as a NUL-terminated text. Never empty
// when made from a frame: the reader hands on no frame of length 0.
class BrowserMessage {
public:
    constexpr explicit BrowserMessage(std::string_view text) : text_(text) {}

    constexpr std::string_view Text() const { return text_; }
    // The text as a reader of NUL-terminated text sees it: up to its first
    // NUL, or all of it.
    constexpr std::string_view TextUpToNul() const { return text_.substr(0, text_.find('\0')); }

private:
    std::string_view text_;
};
