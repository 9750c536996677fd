#include "base/log_line.h"

#include <cstdint>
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

std::string ToLogFileText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::size_t ShapeLogLine(const char* text, char* out) {
    const std::size_t length = strnlen(text, kLogMessageLimit + 1);
    const bool cut = length > kLogMessageLimit;
    const std::size_t kept = cut ? kLogMessageLimit - 3 : length;
    char* to = out;
    for (std::size_t i = 0; i < kept; ++i) {
        if (text[i] == '\n') *to++ = '\r';
        *to++ = text[i];
    }
    if (cut) {
        std::memcpy(to, "...", 3);
        to += 3;
    }
    *to++ = '\r';
    *to++ = '\n';
    return static_cast<std::size_t>(to - out);
}

std::string LogLockName(const std::string& logPath, const std::string& userSid) {
    // FNV-1a over the path in lower case, a NUL, then the user's SID: a name
    // of fixed length, whatever the path's length, without the backslashes a
    // name may not hold.
    uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](char c) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    };
    for (char c : logPath) mix((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    mix('\0');
    for (char c : userSid) mix(c);
    char name[64] = {};
    std::snprintf(name, sizeof name, "Local\\corvanta-log-%016llx",
                  static_cast<unsigned long long>(hash));
    return name;
}

std::string DescribeLogFileError(unsigned long error) {
    // The three errors a log viewer, a sync tool or a permission gives; a
    // number alone for the rest, which support can look up.
    const char* words = error == 32 ? "another program holds it open without sharing it for writing"
                        : error == 33 ? "another program has locked a part of it"
                        : error == 5  ? "access is denied"
                                      : "Windows refused to open it";
    char text[160] = {};
    std::snprintf(text, sizeof text, "%s (error %lu)", words, error);
    return text;
}
