// Running this executable again with administrator rights, for the jobs
// that a run without them could not finish, and what the process token
// tells about whether that retry would run as the same user.
#pragma once

#include "base/elevation_choice.h"
#include "base/win_handles.h"

#include <string>

// Who reports a retry that does not start. Either way the caller gets the
// process to wait for: a start that yields no process handle counts as not
// started.
enum class ElevatedStart {
    // The caller alone, without the shell's own error box.
    ReportedByCaller,
    // The shell, in its own box.
    ReportedByShell,
};

struct ElevatedRun {
    bool started = false;
    UniqueHandle process;  // valid when started
};

// Starts `executable` with `parameters` through the "runas" verb, hidden,
// and logs ShellExecute's code; when it does not start, logs the error line
// of a failed elevated run.
ElevatedRun RunElevated(const char* executable, const std::string& parameters, ElevatedStart how);

// The exit code of a started run once it has ended, waiting up to
// `milliseconds` (INFINITE for ever); 1 when it has not ended by then or
// the code cannot be read.
unsigned long WaitForExitCode(const ElevatedRun& run, unsigned long milliseconds);

// This process's token: its elevation type, and its user as a SID text
// (empty when it cannot be read).
TokenKind OwnTokenKind();
std::string OwnUserSid();
