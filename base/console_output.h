// Text for a person at a console, from a GUI-subsystem program: the host
// gets no console of its own, so what a hand-started mode prints goes to a
// redirected standard output, or else to the console of the process that
// started it (cmd.exe, PowerShell, Windows Terminal).
#pragma once

#include <string_view>

enum class ConsoleWrite {
    Written,    // the whole text
    NoConsole,  // neither a standard output nor a parent's console (started from Explorer)
    Failed,     // there is one, and a write to it failed (a pipe whose reader has gone)
};

// Writes `text` (UTF-8, CR LF line ends) to standard output when it leads
// somewhere (a file, a pipe, a console), else to the parent's console,
// attached at the first call. Without either the caller can show the text
// another way; after a failed write `error` holds the Windows error. Never
// for messaging mode: there standard output is the browser's.
ConsoleWrite WriteToConsole(std::string_view text, unsigned long& error);
// The same, for a caller that needs no error number.
ConsoleWrite WriteToConsole(std::string_view text);
