// Placeholder so the spine links; the crash handler replaces it.
#include "host/crash_dump.h"
LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }
