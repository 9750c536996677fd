// The lines a process has logged and not yet written, and the stamp each
// starts with. Pure: the log (base/log.cpp) holds the lock around them and
// does the file's side.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Lines as they go into the file, in one buffer of their bytes with where
// each ends. Appending a line copies it in and allocates nothing while the
// buffers have room; the writer takes a whole queue by swapping it with an
// empty one of its own, so that both keep their room for the next lines.
class LogLines {
public:
    // The room kept by Clear: a flood's larger buffers are given back.
    static constexpr std::size_t kKeptBytes = 256 * 1024;

    // Appends one line: `stamp`, then `tail`.
    void Append(std::string_view stamp, std::string_view tail);

    bool Empty() const { return ends_.empty(); }
    std::size_t Count() const { return ends_.size(); }
    std::size_t Bytes() const { return bytes_.size(); }
    // The bytes of lines `first` to `last` (not included), in order.
    std::string_view Span(std::size_t first, std::size_t last) const;

    // Empties it, keeping the buffers' room up to kKeptBytes.
    void Clear();
    void Swap(LogLines& other) noexcept;

private:
    std::size_t Start(std::size_t line) const { return line == 0 ? 0 : ends_[line - 1]; }

    std::string bytes_;
    std::vector<std::size_t> ends_;
};

// The stamp every line starts with, "dd-mm-yy HH:MM:SS.mmm  " (as
// FormatLogPrefix gives it): the date and time formatted once a second, the
// milliseconds set per line.
class LogStamp {
public:
    // Whether `second` (Unix time) is not the second formatted last.
    bool NeedsSecond(long long second) const { return second != second_; }
    // Formats `second`, whose local time is `local`.
    void SetSecond(long long second, const std::tm& local);
    // The stamp of the second set last, with these milliseconds (0 to 999).
    std::string_view At(int milliseconds);

private:
    long long second_ = -1;
    std::string text_;
};
