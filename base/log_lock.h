// The lock every process of this user that writes one log takes around its
// writes, so that the size check, a fresh start and the lines are one step
// for each of them: no line is split or overwritten by another process's,
// or cut away by another's fresh start.
#pragma once

#include "base/win_handles.h"

#include <windows.h>

#include <string>

class LogFileLock {
public:
    // For the log at `logPath`. Nothing is made before the first Take.
    explicit LogFileLock(const std::string& logPath);

    // One short wait for the lock; after a wait that timed out, none for a
    // while (the lines then go in without it). True when it is held: then
    // Release follows.
    bool Take();
    void Release();
    // Closes this process's handle of the lock (while it is not held); the
    // next Take makes or opens it again.
    void Close() { lock_.Reset(); }

private:
    void Make();

    std::string name_;  // empty when the user is unknown: no lock
    std::string sid_;
    UniqueHandle lock_;
    ULONGLONG withoutLockUntil_ = 0;  // a tick count
};
