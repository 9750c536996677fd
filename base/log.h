// The diagnostic log beside the executable ("native-corvanta.log").
#pragma once

// Appends one time-stamped line. `text` is written as data, never used as a
// format. The line is stamped and queued at once and written by a writer
// thread soon after, in the order of the calls; the caller never waits for
// the file or for another process's writer. While another program holds the
// file shut (no write sharing, a lock), the lines wait for it a few seconds;
// those still waiting then, and the lines that come while it stays shut,
// are dropped, and the next line that goes in is preceded by their count
// (kLogLinesLost). A read-only attribute on the log is taken off.
void LogMessage(const char* text);

// Writes every line queued so far before it returns, waiting for a held log
// no longer than the lines themselves would. For the end of the process:
// lines that never went in are then counted on standard error (when there
// is one) and the debugger's output.
void FlushLog();

// Writes the queued lines from a crash report, if that can be done within
// `limitMs`: the crashed thread may hold the log's locks. Nothing is written
// after it.
void FlushLogAfterCrash(unsigned long limitMs);

// Writes the queued lines and closes the process's handle on the log; the
// next line opens it again. For
// a process that is about to remove the folder holding its own log.
void CloseLogFile();

// 0 when the log at `path` can be written now (it may not exist yet; a
// read-only attribute that the writer may take off counts as writable), else
// the Windows error that stops it (32: another program holds it open).
// Changes nothing.
unsigned long LogFileWriteError(const char* path);

// Formats with printf rules, then logs the result through LogMessage.
void LogFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs an error line: formats with printf rules and writes
// kErrorLinePrefix, the text and kErrorLineEnd (base/log_texts.h) as one
// line.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
