#include "base/elevated_run.h"

#include "base/log.h"
#include "base/log_texts.h"

#include <windows.h>

#include <sddl.h>
#include <shellapi.h>

#include <vector>

namespace {

UniqueHandle OpenOwnToken() {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put())) token.Reset();
    return token;
}

}  // namespace

ElevatedRun RunElevated(const char* executable, const std::string& parameters, ElevatedStart how) {
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    if (how == ElevatedStart::ReportedByCaller) info.fMask |= SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "runas";
    info.lpFile = executable;
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    const bool executed = ShellExecuteExA(&info) != FALSE;
    ElevatedRun run;
    run.process.Reset(executed ? info.hProcess : nullptr);
    const int code = static_cast<int>(reinterpret_cast<INT_PTR>(info.hInstApp));
    LogFormatted(kElevatedRunCode, code);
    run.started = executed && run.process.IsValid();
    if (!run.started) LogFormatted(kElevatedRunFailedLine, code);
    return run;
}

unsigned long WaitForExitCode(const ElevatedRun& run, unsigned long milliseconds) {
    DWORD code = 1;
    if (!run.started || WaitForSingleObject(run.process.Get(), milliseconds) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(run.process.Get(), &code)) {
        code = 1;
    }
    LogFormatted(kLogElevatedRunEnded, static_cast<unsigned long>(code));
    return code;
}

TokenKind OwnTokenKind() {
    const UniqueHandle token = OpenOwnToken();
    TOKEN_ELEVATION_TYPE type{};
    DWORD size = 0;
    if (!token.IsValid() ||
        !GetTokenInformation(token.Get(), TokenElevationType, &type, sizeof type, &size)) {
        return TokenKind::Unknown;
    }
    switch (type) {
        case TokenElevationTypeDefault: return TokenKind::Default;
        case TokenElevationTypeFull: return TokenKind::Full;
        case TokenElevationTypeLimited: return TokenKind::Limited;
    }
    return TokenKind::Unknown;
}

std::string OwnUserSid() {
    const UniqueHandle token = OpenOwnToken();
    DWORD size = 0;
    if (!token.IsValid()) return {};
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    if (size < sizeof(TOKEN_USER)) return {};
    // Kept aligned for the TOKEN_USER at its start.
    std::vector<ULONG_PTR> buffer(size / sizeof(ULONG_PTR) + 1);
    if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(),
                             static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR)), &size)) {
        return {};
    }
    char* text = nullptr;
    if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return {};
    std::string sid(text);
    LocalFree(text);
    return sid;
}
