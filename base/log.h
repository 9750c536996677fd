// The diagnostic log beside the executable ("native-corvanta.log").
#pragma once

// Appends one time-stamped line. `text` is written as data, never used as a
// format. A line that cannot be written is dropped silently.
void LogMessage(const char* text);

// Closes the process's handle on the log; the next line opens it again. For
// a process that is about to remove the folder holding its own log.
void CloseLogFile();

// Formats with printf rules, then logs the result through LogMessage.
void LogFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs an error line: formats with printf rules and writes
// kErrorLinePrefix, the text and kErrorLineEnd (base/log_texts.h) as one
// line.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
