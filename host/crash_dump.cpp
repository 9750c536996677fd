#include "host/crash_dump.h"

#include <windows.h>
#include <dbghelp.h>
#include <objbase.h>
#include <shellapi.h>

#include <atomic>

#include "base/log.h"
#include "base/system_library.h"
#include "base/version_resource.h"
#include "build_settings.h"
#include "host/crash_dump_name.h"
#include "host/dump_cleanup.h"

namespace {

constexpr wchar_t kPlatformTag[] = L"x64";

// How long the faulting thread waits for the dump itself and the removal
// of old ones (not for the user's answer). A writer that never finishes, say because the fault left
// a lock held that writing needs, must not keep the process alive forever.
constexpr DWORD kDumpWriteLimitMs = 120 * 1000;

// Stack kept back for the filter when the launching thread (the one that
// runs every launch mode and the engine) overflows its stack: without it
// the system raises the overflow with a page or less to run the filter in.
constexpr ULONG kStackKeptForOverflow = 64 * 1024;

// The writer's stack: room for the dump, the box and the shell, and no more,
// since the dump holds the stacks of every thread, the writer's included.
constexpr SIZE_T kWriterStackBytes = 256 * 1024;

// The rename of a written dump to its own name, tried again while another
// program (a scanner) holds the file: about 2 s in all.
constexpr int kRenameAttempts = 20;
constexpr DWORD kRenamePauseMs = 100;

// How long a report waits to write the log's queued lines: the crashed
// thread may hold the log's locks.
constexpr DWORD kLogFlushLimitMs = 500;

using MiniDumpWriteDumpFn = decltype(&::MiniDumpWriteDump);

// Everything the handler uses. A crashing thread may be out of stack and
// its heap may be broken, so nothing here lives on its stack or the heap:
// the texts are formed at launch, and the rest on the writer's own stack.
// Its handles are never closed: the writer and any fault may use them until the process ends.
struct CrashHandler {
    wchar_t version[1024] = {};
    wchar_t supportEmail[256] = {};
    wchar_t folder[MAX_PATH + 16] = {};
    MiniDumpWriteDumpFn writeDump = nullptr;

    // The writer thread waits for `crashed`, sets `dumpWritten` once the
    // dump is done (written or not), and `reported` once the user has
    // answered.
    HANDLE crashed = nullptr;
    // Flags, not events: no handle held idle for a wait that happens once.
    std::atomic<bool> dumpWritten{false};
    std::atomic<bool> reported{false};
    DWORD writerThreadId = 0;
    // The thread that prepared the handler and runs the launch mode.
    HANDLE launchingThread = nullptr;

    // The fault being reported, filled by the filter call that claimed it.
    EXCEPTION_POINTERS* exceptionPointers = nullptr;
    DWORD faultingThreadId = 0;
    DWORD exceptionCode = 0;
    bool handedToWriter = false;

    // Formed while reporting, from the time of the crash: the dump's path,
    // and the one it is written under until the writing has ended.
    wchar_t dumpPath[2048] = {};
    wchar_t partialPath[2048 + 16] = {};
    wchar_t message[4096] = {};
};
CrashHandler handler;

// The thread whose fault is being reported; 0 until the first fault (no
// thread has the id 0).
std::atomic<DWORD> claimingThread{0};
// Set once the claiming call has recorded the fault and chosen who reports it.
std::atomic<bool> claimSettled{false};

void Widen(const char* text, wchar_t* out, int capacity) {
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, out, capacity) == 0) out[0] = L'\0';
}

DumpTime LocalDumpTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

// The texts that do not depend on the moment of the crash. A module path
// too long for the folder text leaves it empty, and no dump is written.
void PrepareTexts() {
    Widen(GetHostVersion(), handler.version, ARRAYSIZE(handler.version));
    Widen(SupportEmail, handler.supportEmail, ARRAYSIZE(handler.supportEmail));
    wchar_t modulePath[MAX_PATH] = {};
    // A path that filled the buffer was cut: no folder rather than another.
    const DWORD length = GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    FormatDumpFolder(handler.folder, ARRAYSIZE(handler.folder), modulePath);
}

// Forms the dump path and creates the folder; false when a text does not
// fit. A folder that cannot be created shows later, as a dump file that
// cannot be created.
bool PrepareDumpPath() {
    if (handler.folder[0] == L'\0') return false;
    const DumpTime time = LocalDumpTime();
    CreateDirectoryW(handler.folder, nullptr);
    return FormatDumpFilePath(handler.dumpPath, ARRAYSIZE(handler.dumpPath), handler.folder,
                              handler.version, kPlatformTag, time, GetCurrentProcessId(),
                              handler.faultingThreadId) &&
           FormatPartialDumpPath(handler.partialPath, ARRAYSIZE(handler.partialPath),
                                 handler.dumpPath);
}

// The dump goes under its partial name first and takes its own name only
// once MiniDumpWriteDump has returned: a process ended while it writes (a
// browser ends its host at once) leaves a file that says it is incomplete,
// never a cut dump under a dump's name. The file is not shared for
// deletion, so that the next start does not take a dump another host is
// still writing for an abandoned one.
bool WriteDump() {
    if (handler.writeDump == nullptr) return false;
    HANDLE file =
        CreateFileW(handler.partialPath, GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    MINIDUMP_EXCEPTION_INFORMATION exceptionInfo;
    exceptionInfo.ThreadId = handler.faultingThreadId;
    exceptionInfo.ExceptionPointers = handler.exceptionPointers;
    exceptionInfo.ClientPointers = TRUE;
    const bool written =
        handler.writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpWithDataSegs,
                          &exceptionInfo, nullptr, nullptr) != FALSE;
    // On the disk before it takes its name, as every file the host renames
    // into place: a power cut then leaves the partial name, never a dump's
    // name on unwritten blocks.
    if (written) FlushFileBuffers(file);
    CloseHandle(file);
    if (!written) return false;
    // A scanner may hold the file just closed for a moment. A rename still
    // refused leaves the dump under its partial name, which the box then
    // names.
    for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
        if (MoveFileExW(handler.partialPath, handler.dumpPath, MOVEFILE_REPLACE_EXISTING))
            return true;
        Sleep(kRenamePauseMs);
    }
    lstrcpynW(handler.dumpPath, handler.partialPath, ARRAYSIZE(handler.dumpPath));
    return true;
}

void OfferDumpFolder() {
    if (!FormatDumpMessage(handler.message, ARRAYSIZE(handler.message), handler.dumpPath,
                           handler.supportEmail)) {
        return;
    }
    if (MessageBoxW(nullptr, handler.message, L"Error", MB_YESNO | MB_ICONERROR) == IDYES) {
        // The shell may hand the verb to COM objects; the writer thread has
        // no apartment of its own until now.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        ShellExecuteW(nullptr, L"explore", handler.folder, nullptr, nullptr, SW_SHOWNORMAL);
    }
}

// Old dumps go before the faulting thread is let go, within the same time
// limit, and before the box, which may wait for the user indefinitely.
void ReportCrash() {
    FlushLogAfterCrash(kLogFlushLimitMs);
    const bool written = PrepareDumpPath() && WriteDump();
    if (written) RemoveOldDumps(handler.folder, handler.dumpPath);
    handler.dumpWritten = true;
    if (written) OfferDumpFolder();
}

// Waits for a crash to report. The writer must never be what keeps the
// process alive: a launching thread that ends without returning from the
// launch mode (the system may end a thread whose stack overflow left it no
// room for the filter) ends the process with that thread's code. A normal
// end of the process stops this thread before the launching thread ends.
DWORD WINAPI CrashWriterThread(void*) {
    // Off the launching thread, which meanwhile starts the launch mode: a
    // fault before this is done is reported after it, by this thread.
    ResolveSystemFunction(L"dbghelp.dll", "MiniDumpWriteDump", handler.writeDump);
    HANDLE events[] = {handler.crashed, handler.launchingThread};
    const DWORD count = handler.launchingThread != nullptr ? 2 : 1;
    const DWORD woken = WaitForMultipleObjects(count, events, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) {
        ReportCrash();
        handler.reported = true;
    } else if (woken == WAIT_OBJECT_0 + 1) {
        DWORD code = 0;
        GetExitCodeThread(handler.launchingThread, &code);
        FlushLogAfterCrash(kLogFlushLimitMs);
        TerminateProcess(GetCurrentProcess(), code);
    }
    return 0;
}

// The crash path's waits poll flags: they happen once, in a crash.
constexpr DWORD kPollMs = 10;

// Whether the writer has written the dump (or given up on it) within
// kDumpWriteLimitMs.
bool WaitForDump() {
    const ULONGLONG deadline = GetTickCount64() + kDumpWriteLimitMs;
    while (!handler.dumpWritten.load()) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(kPollMs);
    }
    return true;
}

// Waits, however long the user takes to answer, until the report is done.
void WaitForReport() {
    while (!handler.reported.load()) Sleep(kPollMs);
}

// A fault after the first one: on the writer while it reports (a fault in
// the handler's own work), on the faulting thread inside the filter, or on
// another thread. None of them starts a second report; the process ends
// with the first fault's code once the first report is done, or at once
// when the thread is the one reporting.
[[noreturn]] void EndAfterFirstReport(DWORD self) {
    const bool claimer = self == claimingThread.load();
    const bool reporter = self == handler.writerThreadId || (claimer && !handler.handedToWriter);
    if (!reporter) {
        while (!claimSettled.load()) Sleep(1);
        WaitForReport();
    }
    TerminateProcess(GetCurrentProcess(), handler.exceptionCode);
    for (;;) Sleep(INFINITE);
}

}  // namespace

bool PrepareCrashDumpHandler() {
    PrepareTexts();
    ULONG guarantee = kStackKeptForOverflow;
    SetThreadStackGuarantee(&guarantee);
    handler.crashed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                         &handler.launchingThread, SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION,
                         FALSE, 0)) {
        handler.launchingThread = nullptr;
    }
    HANDLE writer = nullptr;
    if (handler.crashed != nullptr) {
        writer = CreateThread(nullptr, kWriterStackBytes, CrashWriterThread, nullptr,
                              STACK_SIZE_PARAM_IS_A_RESERVATION, &handler.writerThreadId);
    }
    if (writer == nullptr) {
        LogError("Cannot start the crash dump thread (error %lu)", GetLastError());
        handler.writerThreadId = 0;
        ResolveSystemFunction(L"dbghelp.dll", "MiniDumpWriteDump", handler.writeDump);
        return false;
    }
    // The thread runs for the process's life; its handle is not needed.
    CloseHandle(writer);
    return true;
}

LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* exceptionPointers) {
    const DWORD self = GetCurrentThreadId();
    DWORD unclaimed = 0;
    if (!claimingThread.compare_exchange_strong(unclaimed, self)) EndAfterFirstReport(self);
    handler.exceptionPointers = exceptionPointers;
    handler.faultingThreadId = self;
    handler.exceptionCode =
        exceptionPointers != nullptr && exceptionPointers->ExceptionRecord != nullptr
            ? exceptionPointers->ExceptionRecord->ExceptionCode
            : 0;
    // The faulting thread only hands the fault over and waits: it may have
    // no stack left to write a dump with.
    handler.handedToWriter = handler.writerThreadId != 0 && self != handler.writerThreadId;
    claimSettled.store(true);
    if (handler.handedToWriter) {
        SetEvent(handler.crashed);
        if (WaitForDump()) {
            WaitForReport();
        }
    } else {
        ReportCrash();
        handler.reported = true;
    }
    return EXCEPTION_EXECUTE_HANDLER;
}
