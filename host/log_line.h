// Shaping of diagnostic log lines (pure).
#pragma once

#include <ctime>
#include <string>

// Longest message written whole; a longer one is cut to 497 bytes and "...".
constexpr std::size_t kLogMessageLimit = 500;

// "dd-mm-yy HH:MM:SS.mmm  " for a local time and its milliseconds.
std::string FormatLogPrefix(const std::tm& localTime, int milliseconds);

// The message as it goes into the log (cut when longer than the limit).
std::string CutLogMessage(const char* text);
