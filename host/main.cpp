// Process entry of the host executable.
#include "base/log.h"
#include "base/process_arguments.h"
#include "base/system_library.h"
#include "base/version_resource.h"
#include "host/crash_dump.h"
#include "host/entry.h"

#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Libraries loaded by name never come from the current folder or PATH.
    // A browser's host also looks in its own folder, where the engine keeps
    // the files it loads by name. Every other mode may run from a download
    // folder, the temporary folder or elevated: System32 alone, also for
    // what system DLLs load by name (a message box's theme and input
    // libraries).
    const bool messaging = ClassifyLaunch(ProgramArguments()) == CMD_NATIVE;
    SetDefaultDllDirectories(messaging ? LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                             LOAD_LIBRARY_SEARCH_SYSTEM32
                                       : LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The common controls of a message box load their theme library late,
    // by name, and a loader may resolve such a load through the process's
    // standard order (Wine's does) rather than the default directories.
    // Loaded from System32 now, the name is then found among the loaded.
    if (!messaging) LoadSystemLibrary(L"uxtheme.dll");
    LogMessage((std::string("\n\n**** Started (v.") + GetHostVersion() + ") ****").c_str());
    PrepareCrashDumpHandler();
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(CrashDumpFilter);
    const int result = RunHost();
    SetUnhandledExceptionFilter(previous);
    LogMessage("**** Exit ****");
    FlushLog();
    return result;
}
