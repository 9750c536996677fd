// Lines of the host's log as LogMessages shows them (the time stamp and the
// line feeds around a line removed), made from the texts the host writes
// (base/log_texts.h), so that a test looks for the host's own words.
#pragma once

#include "base/log_texts.h"

#include <cstdio>
#include <string>
#include <type_traits>

namespace harness {

namespace log_lines_detail {

inline const char* FormatArgument(const std::string& text) { return text.c_str(); }
template <typename T>
T FormatArgument(T value) {
    static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, const char*>,
                  "a log text takes numbers and texts");
    return value;
}

// The line without the line feeds that frame it in the file: LogMessages
// splits at them and drops the empty lines they make.
inline std::string Unframed(std::string line) {
    while (!line.empty() && line.front() == '\n') line.erase(0, 1);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... Args>
std::string Formatted(const char* format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return format;
    } else {
        const int size = std::snprintf(nullptr, 0, format, FormatArgument(args)...);
        if (size < 0) return format;
        std::string text(static_cast<size_t>(size) + 1, '\0');
        std::snprintf(text.data(), text.size(), format, FormatArgument(args)...);
        text.resize(static_cast<size_t>(size));
        return text;
    }
}
#pragma GCC diagnostic pop

}  // namespace log_lines_detail

// The line the host writes for `format` with `args` (printf rules; a
// std::string stands for a %s): LogLine(kLogRemoved, path) is "Removed " and
// the path.
template <typename... Args>
std::string LogLine(const char* format, const Args&... args) {
    return log_lines_detail::Unframed(log_lines_detail::Formatted(format, args...));
}

// The error line the host writes for `format` with `args`:
// ErrorLine(kErrorLeft, what) is "**** Error: Left " and `what`, then a space.
template <typename... Args>
std::string ErrorLine(const char* format, const Args&... args) {
    return log_lines_detail::Unframed(kErrorLinePrefix +
                                      log_lines_detail::Formatted(format, args...) + kErrorLineEnd);
}

// The fixed start of the lines of `format`, for a line whose end a test does
// not spell: LinePrefix(kLogSavingToFile) is "Saving to file: ".
inline std::string LinePrefix(const char* format) {
    return log_lines_detail::Unframed(std::string(LogTextPrefix(format)));
}

// The fixed start of the error lines of `format`:
// ErrorLinePrefix(kErrorLeft) is "**** Error: Left "; without a format, the
// start that every error line shares.
inline std::string ErrorLinePrefix(const char* format = "") {
    return log_lines_detail::Unframed(kErrorLinePrefix + std::string(LogTextPrefix(format)));
}

}  // namespace harness
