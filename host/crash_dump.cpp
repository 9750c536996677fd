#include "host/crash_dump.h"

#include <windows.h>
#include <dbghelp.h>
#include <shellapi.h>

#include "build_settings.h"
#include "host/crash_dump_name.h"
#include "host/version_paths.h"

namespace {

constexpr wchar_t kPlatformTag[] = L"x64";

// The texts of one crash. The filter runs once per process, on a thread that
// may be short of stack and in a process whose heap may be broken, so they
// live in static storage rather than on the stack or the heap.
struct CrashTexts {
    wchar_t version[1024];
    wchar_t supportEmail[256];
    wchar_t modulePath[MAX_PATH];
    wchar_t folder[MAX_PATH + 16];
    wchar_t dumpPath[2048];
    wchar_t message[4096];
};
CrashTexts crashTexts;

void Widen(const char* text, wchar_t* out, int capacity) {
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, out, capacity) == 0) out[0] = L'\0';
}

DumpTime LocalDumpTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

// Fills the folder and dump path of `texts` and creates the folder; false
// when a text does not fit. A folder that cannot be created shows later, as
// a dump file that cannot be created.
bool PrepareDumpPath(CrashTexts& texts) {
    Widen(GetHostVersion(), texts.version, ARRAYSIZE(texts.version));
    DumpTime time = LocalDumpTime();
    ZeroMemory(texts.modulePath, sizeof(texts.modulePath));
    GetModuleFileNameW(nullptr, texts.modulePath, MAX_PATH);
    if (!FormatDumpFolder(texts.folder, ARRAYSIZE(texts.folder), texts.modulePath)) return false;
    CreateDirectoryW(texts.folder, nullptr);
    return FormatDumpFilePath(texts.dumpPath, ARRAYSIZE(texts.dumpPath), texts.folder,
                              texts.version, kPlatformTag, time, GetCurrentProcessId(),
                              GetCurrentThreadId());
}

bool WriteDump(const wchar_t* path, EXCEPTION_POINTERS* exceptionPointers) {
    // The handle stays open on purpose: the process ends right after the
    // filter and closes it.
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    MINIDUMP_EXCEPTION_INFORMATION exceptionInfo;
    exceptionInfo.ThreadId = GetCurrentThreadId();
    exceptionInfo.ExceptionPointers = exceptionPointers;
    exceptionInfo.ClientPointers = TRUE;
    return MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                             MiniDumpWithDataSegs, &exceptionInfo, nullptr, nullptr) != FALSE;
}

void OfferDumpFolder(CrashTexts& texts) {
    Widen(SupportEmail, texts.supportEmail, ARRAYSIZE(texts.supportEmail));
    if (!FormatDumpMessage(texts.message, ARRAYSIZE(texts.message), texts.dumpPath,
                           texts.supportEmail)) {
        return;
    }
    if (MessageBoxW(nullptr, texts.message, L"Error", MB_YESNO | MB_ICONERROR) == IDYES) {
        ShellExecuteW(nullptr, L"explore", texts.folder, nullptr, nullptr, SW_SHOWNORMAL);
    }
}

}  // namespace

LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* exceptionPointers) {
    if (PrepareDumpPath(crashTexts) && WriteDump(crashTexts.dumpPath, exceptionPointers)) {
        OfferDumpFolder(crashTexts);
    }
    return EXCEPTION_EXECUTE_HANDLER;
}
