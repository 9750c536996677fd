// Running this executable again with administrator rights, for the jobs
// that a run without them could not finish.
#pragma once

#include "base/win_handles.h"

#include <string>

enum class ElevatedStart {
    // Nothing waits for the process; a failure to start it is reported by
    // the caller alone, without the shell's own error box.
    Detached,
    // The caller waits for the process: a start that yields no process
    // handle counts as not started. The shell reports its failures in its
    // own box.
    Awaited,
};

struct ElevatedRun {
    bool started = false;
    UniqueHandle process;  // valid when Windows handed one back
};

// Starts `executable` with `parameters` through the "runas" verb, hidden,
// and logs ShellExecute's code; when it does not start, logs the error line
// of a failed elevated run.
ElevatedRun RunElevated(const char* executable, const std::string& parameters, ElevatedStart how);
