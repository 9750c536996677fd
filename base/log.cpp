#include "base/log.h"

#include "base/log_line.h"
#include "base/log_texts.h"
#include "base/path_text.h"
#include "base/paths.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <sys/timeb.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <deque>
#include <string>
#include <utility>

namespace {

// A log larger than this starts afresh before the next line is written,
// whenever that happens: a session of days stays bounded.
constexpr long long kLogSizeLimit = 100 * 1024;

// The one wait for another writer of the same log. Another host holds the
// lock for a few writes only; a holder that keeps it longer is stuck or
// hostile, and the lines then go in without the lock for a while rather
// than wait on it again and again. A writer that died holding the lock
// releases it (abandoned).
constexpr DWORD kLockWaitMs = 200;
constexpr ULONGLONG kWithoutLockMs = 10 * 1000;

// The writer waits this long after the first of a run of lines, so that a
// run of messages costs one turn of the lock and one write, not one per
// line: each of those is a call into the system (under Wine a round trip to
// its server) that competes with the answers.
constexpr DWORD kGatherMs = 50;

// Lines waiting beyond this make the next caller wait for the writer: a
// flood of messages onto a slow disk must not fill the memory. Well above
// what a gathering pause takes in at pipe speed (about 100,000 lines a
// second, each at most 525 bytes).
constexpr std::size_t kMaxWaitingBytes = 16u << 20;

// The writer thread's stack (reserved, not committed): it formats nothing
// and calls only file, token and security functions.
constexpr SIZE_T kWriterStackBytes = 256 * 1024;

// Lines go to the file on a writer thread, never on the caller's: the
// caller's thread answers the browser, and a line costs a lock shared with
// other processes, a size query and a write. Every caller takes its time
// stamp and its place in the queue under `lock`, so the file holds the lines
// of one process in the order of their events.
struct LineQueue {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE added = CONDITION_VARIABLE_INIT;  // lines were queued
    CONDITION_VARIABLE taken = CONDITION_VARIABLE_INIT;  // the writer took lines
    std::deque<std::string> lines;                       // whole lines, as stored in the file
    std::size_t bytes = 0;
    bool writerWaiting = false;  // the writer sleeps on `added`
    bool writerStarted = false;  // set once, by the first line
};
LineQueue queue;

// Whoever writes to the file holds `fileLock` from taking the lines to
// having written them, so that batches go in in the order they were taken.
// Everything below is used only under it.
SRWLOCK fileLock = SRWLOCK_INIT;

// Path of the log beside the executable; built before the first write of
// the process and kept, never freed. Empty (no log) when the executable's
// own path cannot be had whole: a cut one would put the log elsewhere.
const char* logPath = "";
bool prepared = false;
// The lock of every process of this user that writes this log, or null.
HANDLE crossProcessLock = nullptr;
// Until this tick count, lines go in without the lock.
ULONGLONG withoutLockUntil = 0;

// The open log, kept open between lines. Every process writing the same file
// takes the log's lock around its lines, which makes the size check, the
// fresh start and the lines one step: no writer's line is split or
// overwritten by another's, or cut away by another writer's fresh start.
// (Appending through a handle opened for appending alone is one atomic step
// on Windows, but not under Wine, where two processes' lines were seen
// overwriting each other.)
HANDLE logFile = INVALID_HANDLE_VALUE;

void BuildLogPath() {
    const std::string module = GetModulePath();
    if (module.empty()) return;
    logPath = (new std::string(FolderPrefix(module) + kLogFileName))->c_str();
}

// The process's user as SID text ("S-1-5-21-..."); empty when unknown.
std::string CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    DWORD size = 0;
    std::string text;
    char* sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

// Whether `lock` is owned by the user `sid`: a lock that another user made
// first under our name (to hold it, or to grant others access) is not ours.
bool OwnedBy(HANDLE lock, const std::string& sid) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(lock, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    char* text = nullptr;
    const bool same = ConvertSidToStringSidA(owner, &text) && sid == text;
    if (text != nullptr) LocalFree(text);
    LocalFree(descriptor);
    return same;
}

// A lock named after the log's full path and the user, owned by the user and
// open to the user only (an installer's elevated retry is the same user).
// No other program of the session can take it; one that made an object of
// this name first, before us, is not taken for the lock.
HANDLE CreateLogLock() {
    const std::string sid = CurrentUserSid();
    if (sid.empty()) return nullptr;
    std::string full = GetFullPath(logPath);
    if (full.empty()) full = logPath;
    const std::string sddl = "O:" + sid + "D:P(A;;GA;;;" + sid + ")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE lock = CreateMutexA(&attributes, FALSE, LogLockName(full, sid).c_str());
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    LocalFree(descriptor);
    if (lock != nullptr && existed && !OwnedBy(lock, sid)) {
        CloseHandle(lock);
        lock = nullptr;
    }
    return lock;
}

bool OpenLogFile() {
    if (logFile != INVALID_HANDLE_VALUE) return true;
    // Append-only access: every write lands at the end of the file as it is
    // then, whoever else has written or cut it meanwhile.
    logFile = CreateFileA(logPath, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return logFile != INVALID_HANDLE_VALUE;
}

long long LogFileSize() {
    LARGE_INTEGER size{};
    return GetFileSizeEx(logFile, &size) ? size.QuadPart : 0;
}

// The size rule: an oversized log is emptied in place. Other processes keep
// their handles and append to the fresh file.
void StartAfresh() {
    HANDLE file =
        CreateFileA(logPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    SetEndOfFile(file);  // the new handle stands at offset 0
    CloseHandle(file);
}

// One short wait; after a wait that timed out, none for a while.
bool TakeCrossProcessLock() {
    if (crossProcessLock == nullptr || GetTickCount64() < withoutLockUntil) return false;
    const DWORD wait = WaitForSingleObject(crossProcessLock, kLockWaitMs);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return true;
    withoutLockUntil = GetTickCount64() + kWithoutLockMs;
    return false;
}

void WriteBytes(const std::string& bytes) {
    if (bytes.empty()) return;
    DWORD written = 0;
    WriteFile(logFile, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Writes `lines` in order, the size rule before each: joined into as few
// writes as the rule allows, or (`inPlace`) one write per line, allocating
// nothing once the log is prepared, as after a crash.
template <typename Lines>
void WriteLines(const Lines& lines, bool inPlace = false) {
    if (!prepared) {
        BuildLogPath();
        crossProcessLock = CreateLogLock();
        prepared = true;
    }
    if (lines.empty() || !OpenLogFile()) return;
    const bool locked = TakeCrossProcessLock();
    long long size = LogFileSize();
    std::string joined;
    for (const std::string& line : lines) {
        if (size > kLogSizeLimit) {
            WriteBytes(joined);
            joined.clear();
            StartAfresh();
            size = 0;
        }
        if (inPlace) {
            WriteBytes(line);
        } else {
            joined += line;
        }
        size += static_cast<long long>(line.size());
    }
    WriteBytes(joined);
    if (locked) ReleaseMutex(crossProcessLock);
}

std::deque<std::string> TakeLines() {
    std::deque<std::string> taken;
    AcquireSRWLockExclusive(&queue.lock);
    taken.swap(queue.lines);
    queue.bytes = 0;
    ReleaseSRWLockExclusive(&queue.lock);
    WakeAllConditionVariable(&queue.taken);
    return taken;
}

// Writes every line queued so far.
void WriteWaitingLines() {
    AcquireSRWLockExclusive(&fileLock);
    WriteLines(TakeLines());
    ReleaseSRWLockExclusive(&fileLock);
}

void WaitForLines() {
    AcquireSRWLockExclusive(&queue.lock);
    while (queue.lines.empty()) {
        queue.writerWaiting = true;
        SleepConditionVariableSRW(&queue.added, &queue.lock, INFINITE, 0);
        queue.writerWaiting = false;
    }
    ReleaseSRWLockExclusive(&queue.lock);
}

DWORD WINAPI WriteLogLines(void*) {
    for (;;) {
        WaitForLines();
        Sleep(kGatherMs);
        WriteWaitingLines();
    }
}

// Called with `queue.lock` held. False when no writer thread runs, and
// the caller is to write itself.
bool EnsureWriter() {
    if (queue.writerStarted) return true;
    HANDLE thread = CreateThread(nullptr, kWriterStackBytes, &WriteLogLines, nullptr,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return false;
    CloseHandle(thread);  // the thread runs for the process's life
    queue.writerStarted = true;
    return true;
}

std::string CurrentPrefix() {
    __timeb64 now{};
    _ftime64(&now);
    std::tm local{};
    _localtime64_s(&local, &now.time);
    return FormatLogPrefix(local, now.millitm);
}

// Tries for `lock` until `deadline` (a tick count).
bool TryLockUntil(SRWLOCK* lock, ULONGLONG deadline) {
    while (!TryAcquireSRWLockExclusive(lock)) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(1);
    }
    return true;
}

}  // namespace

void LogMessage(const char* text) {
    // CR LF line ends, as the log has always had them.
    std::string tail = ToLogFileText(CutLogMessage(text) + "\n");
    AcquireSRWLockExclusive(&queue.lock);
    while (queue.bytes > kMaxWaitingBytes && queue.writerStarted) {
        SleepConditionVariableSRW(&queue.taken, &queue.lock, INFINITE, 0);
    }
    queue.lines.push_back(CurrentPrefix() + tail);
    queue.bytes += queue.lines.back().size();
    const bool wake = queue.writerWaiting;
    const bool writer = EnsureWriter();
    ReleaseSRWLockExclusive(&queue.lock);
    if (wake) WakeConditionVariable(&queue.added);
    if (!writer) WriteWaitingLines();
}

void FlushLog() { WriteWaitingLines(); }

void FlushLogAfterCrash(unsigned long limitMs) {
    // The crashed thread may hold either lock (or the heap's): the lines
    // are written in place, without taking them from the queue, and both
    // locks stay held, since nothing more is to be written.
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    if (!TryLockUntil(&fileLock, deadline)) return;
    if (!TryLockUntil(&queue.lock, deadline)) return;
    WriteLines(queue.lines, true);
}

void CloseLogFile() {
    AcquireSRWLockExclusive(&fileLock);
    WriteLines(TakeLines());
    if (logFile != INVALID_HANDLE_VALUE) CloseHandle(logFile);
    logFile = INVALID_HANDLE_VALUE;
    ReleaseSRWLockExclusive(&fileLock);
}

void LogFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(needed > 0 ? static_cast<std::size_t>(needed) : 0, '\0');
    if (needed > 0) std::vsnprintf(&text[0], text.size() + 1, format, args);
    va_end(args);
    LogMessage(text.c_str());
}

void LogError(const char* format, ...) {
    // A line longer than kLogMessageLimit is cut to its first bytes, so a
    // text cut short here logs exactly as the whole text would.
    char text[kLogMessageLimit + 16];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char line[sizeof text + sizeof kErrorLinePrefix + sizeof kErrorLineEnd];
    std::snprintf(line, sizeof line, "%s%s%s", kErrorLinePrefix, text, kErrorLineEnd);
    LogMessage(line);
}
