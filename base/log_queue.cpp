#include "base/log_queue.h"

#include "base/log_line.h"

#include <utility>

void LogLines::Append(std::string_view stamp, std::string_view tail) {
    bytes_.append(stamp);
    bytes_.append(tail);
    ends_.push_back(bytes_.size());
}

std::string_view LogLines::Span(std::size_t first, std::size_t last) const {
    const std::size_t begin = Start(first);
    return std::string_view(bytes_).substr(begin, Start(last) - begin);
}

void LogLines::Clear() {
    bytes_.clear();
    ends_.clear();
    if (bytes_.capacity() > kKeptBytes) std::string().swap(bytes_);
    if (ends_.capacity() * sizeof(std::size_t) > kKeptBytes) std::vector<std::size_t>().swap(ends_);
}

void LogLines::Swap(LogLines& other) noexcept {
    bytes_.swap(other.bytes_);
    ends_.swap(other.ends_);
}

void LogStamp::SetSecond(long long second, const std::tm& local) {
    text_ = FormatLogPrefix(local, 0);
    second_ = second;
}

std::string_view LogStamp::At(int milliseconds) {
    // "....SS.mmm  ": the digits of the milliseconds end 2 bytes before the end.
    if (text_.size() >= 5) {
        const std::size_t digits = text_.size() - 5;
        text_[digits] = static_cast<char>('0' + milliseconds / 100);
        text_[digits + 1] = static_cast<char>('0' + milliseconds / 10 % 10);
        text_[digits + 2] = static_cast<char>('0' + milliseconds % 10);
    }
    return text_;
}
