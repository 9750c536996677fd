// The browser's pipes, taken from the standard handles at the start of
// messaging mode, before the engine or anything else can start a process.
#pragma once

#include "base/win_handles.h"

// The host's own handles of the browser's pipes. Neither is inheritable: a
// child that the engine (or the runtime's system() and _popen) starts with
// every inheritable handle never holds the browser's pipe open after the
// host has ended. A process without such a standard handle gets back what
// it had (none, or INVALID_HANDLE_VALUE), which is not a valid handle and
// is never closed.
struct BrowserPipes {
    UniqueHandle input;
    UniqueHandle output;
};

// Takes the browser's pipes, then points standard input, output and error
// at the null device, both the process's standard handles and the runtime's
// descriptors 0, 1 and 2 with their streams: an engine that reads or writes
// them as a console program would reaches nothing, and the host's framing
// stays in step. (The runtime of a program of the GUI subsystem does not
// change the standard handles when its descriptors change, so both are
// set.) Called once, on the host's thread.
BrowserPipes TakeBrowserPipes();
