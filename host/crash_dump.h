// Crash dump handler: a minidump in "crashdumps" beside the executable.
#pragma once

#include <windows.h>

// Unhandled-exception filter; always returns EXCEPTION_EXECUTE_HANDLER.
LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* exceptionPointers);
