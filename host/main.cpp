// Process entry of the host executable.
#include "base/log.h"
#include "base/version_resource.h"
#include "host/crash_dump.h"
#include "host/entry.h"

#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Libraries loaded by name come only from the program's folder and the
    // system folders, never from the current folder or PATH.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    LogMessage((std::string("\n\n**** Started (v.") + GetHostVersion() + ") ****").c_str());
    PrepareCrashDumpHandler();
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(CrashDumpFilter);
    const int result = RunHost();
    SetUnhandledExceptionFilter(previous);
    LogMessage("**** Exit ****");
    FlushLog();
    return result;
}
