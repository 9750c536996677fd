// Crash dump handler: a minidump in "crashdumps" beside the executable.
#pragma once

#include <windows.h>

// Prepares, once at launch and before the filter is installed, everything
// the filter needs: the texts of the dump path and message, and the thread
// that writes the dump while the faulting thread waits; that thread loads
// MiniDumpWriteDump (System32's dbghelp.dll) itself, before it waits. False,
// after a log line, when the thread is missing: the filter then reports on
// the faulting thread. Without dbghelp no dump is written at all.
bool PrepareCrashDumpHandler();

// Unhandled-exception filter. The first fault of the process is reported
// (dump, then the Yes/No box); any fault after it, on any thread, only waits
// for that report and ends the process with the first fault's code. Returns
// EXCEPTION_EXECUTE_HANDLER.
LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* exceptionPointers);
