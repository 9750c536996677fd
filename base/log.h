// base/ is the ground floor: the diagnostic log, handle wrappers, version
// and path queries, System32-only library loading, the process arguments,
// the MessagingHost record and the browser family. It includes nothing
// else of the tree; everything else may include it.
//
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
