#include "base/elevated_run.h"

#include "base/log.h"
#include "base/log_texts.h"

#include <windows.h>

#include <shellapi.h>

ElevatedRun RunElevated(const char* executable, const std::string& parameters, ElevatedStart how) {
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    if (how == ElevatedStart::Detached) info.fMask |= SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "runas";
    info.lpFile = executable;
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    const bool executed = ShellExecuteExA(&info) != FALSE;
    ElevatedRun run;
    run.process.Reset(executed ? info.hProcess : nullptr);
    const int code = static_cast<int>(reinterpret_cast<INT_PTR>(info.hInstApp));
    LogFormatted(kElevatedRunCode, code);
    run.started = executed && (run.process.IsValid() || how == ElevatedStart::Detached);
    if (!run.started) LogFormatted(kElevatedRunFailedLine, code);
    return run;
}
