#include "host/log_line.h"

#include <cstdio>
#include <cstring>

std::string FormatLogPrefix(const std::tm& localTime, int milliseconds) {
    char stamp[64] = {};
    std::strftime(stamp, sizeof stamp, "%d-%m-%y %H:%M:%S", &localTime);
    char prefix[96] = {};
    std::snprintf(prefix, sizeof prefix, "%s.%03d  ", stamp, milliseconds);
    return prefix;
}

std::string CutLogMessage(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length <= kLogMessageLimit) return std::string(text, length);
    return std::string(text, kLogMessageLimit - 3) + "...";
}
