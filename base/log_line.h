// Shaping of diagnostic log lines (pure).
#pragma once

#include <ctime>
#include <string>

// The log's file name; the log lies beside the executable that writes it.
constexpr char kLogFileName[] = "native-corvanta.log";
// The log as it stood when the size rule last started it afresh, beside it;
// each fresh start replaces it.
constexpr char kPreviousLogFileName[] = "native-corvanta.previous.log";

// Longest message written whole; a longer one is cut to 497 bytes and "...".
constexpr std::size_t kLogMessageLimit = 500;

// "dd-mm-yy HH:MM:SS.mmm  " for a local time and its milliseconds.
std::string FormatLogPrefix(const std::tm& localTime, int milliseconds);

// The message as it goes into the log (cut when longer than the limit).
std::string CutLogMessage(const char* text);

// The bytes a line takes in the file: every line feed stored as CR LF, as a
// text-mode runtime stream writes it.
std::string ToLogFileText(const std::string& text);

// Room for the longest line ShapeLogLine gives: a cut message of line feeds
// alone, each stored as CR LF, and the line's own end.
constexpr std::size_t kShapedLineBytes = 2 * kLogMessageLimit + 2;

// The message as its line lies in the file after the stamp, written into
// `out` (kShapedLineBytes) without allocating: ToLogFileText(
// CutLogMessage(text) + "\n"). Reads no further into `text` than the cut
// needs. Returns the bytes written.
std::size_t ShapeLogLine(const char* text, char* out);

// Name of the lock shared by every process of the user `userSid` (SID text)
// that writes the log at `logPath` (a full path; letter case does not
// matter, as in Windows file names).
std::string LogLockName(const std::string& logPath, const std::string& userSid);

// Why a log file cannot be written, in words, for a Windows error number
// that opening it gave: "another program holds it open without sharing it
// for writing (error 32)".
std::string DescribeLogFileError(unsigned long error);
