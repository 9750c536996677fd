// The diagnostic log beside the executable ("native-corvanta.log").
#pragma once

// Appends one time-stamped line. `text` is written as data, never used as a
// format. The line is stamped and queued at once and written by a writer
// thread soon after, in the order of the calls; the caller never waits for
// the file or for another process's writer. A line that cannot be written
// is dropped silently.
void LogMessage(const char* text);

// Writes every line queued so far before it returns. For the end of the
// process: lines still queued when the process exits are lost.
void FlushLog();

// Writes the queued lines from a crash report, if that can be done within
// `limitMs`: the crashed thread may hold the log's locks. Nothing is written
// after it.
void FlushLogAfterCrash(unsigned long limitMs);

// Writes the queued lines and closes the process's handle on the log; the
// next line opens it again. For
// a process that is about to remove the folder holding its own log.
void CloseLogFile();

// Formats with printf rules, then logs the result through LogMessage.
void LogFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs an error line: formats with printf rules and writes
// kErrorLinePrefix, the text and kErrorLineEnd (base/log_texts.h) as one
// line.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
