#include "base/log.h"

#include "base/log_line.h"
#include "base/log_texts.h"
#include "base/path_text.h"

#include <windows.h>

#include <sddl.h>
#include <sys/timeb.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

// A log larger than this starts afresh before the next line is written,
// whenever that happens: a session of days stays bounded.
constexpr long long kLogSizeLimit = 100 * 1024;

// How long a line waits for another writer of the same log. A writer that
// died holding the lock releases it (abandoned); one that hangs must not
// stop this process, whose line then goes in without the lock.
constexpr DWORD kLockWaitMs = 1000;

// Path of the log beside the executable; built at the first line of the
// process and kept, never freed.
char logPath[MAX_PATH + 32] = {};

// The open log, kept open between lines (opening and closing it per line
// cost more than the line itself). Every process writing the same file takes
// the log's lock around a line, which makes the size check, the fresh start
// and the line one step: no writer's line is split or overwritten by
// another's, or cut away by another writer's fresh start. (Appending through
// a handle opened for appending alone is one atomic step on Windows, but not
// under Wine, where two processes' lines were seen overwriting each other.)
HANDLE logFile = INVALID_HANDLE_VALUE;
// Threads of this process (the crash report's among them) take turns.
SRWLOCK logThreads = SRWLOCK_INIT;

void BuildLogPath() {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    const std::string path = FolderPrefix(module) + kLogFileName;
    lstrcpynA(logPath, path.c_str(), sizeof logPath);
}

// A lock named after the log's full path (letter case aside), open to every
// process of the session whatever its elevation, so that an installer, its
// elevated retry and the hosts of two browsers share it.
HANDLE CreateLogLock() {
    char full[MAX_PATH * 2] = {};
    if (GetFullPathNameA(logPath, sizeof full, full, nullptr) == 0)
        lstrcpynA(full, logPath, sizeof full);
    const std::string name = LogLockName(full);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Everyone may wait on it and release it; low integrity may too.
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(
            "D:(A;;GA;;;WD)S:(ML;;NW;;;LW)", SDDL_REVISION_1, &descriptor, nullptr)) {
        attributes.lpSecurityDescriptor = descriptor;
    }
    HANDLE lock = CreateMutexA(&attributes, FALSE, name.c_str());
    if (lock == nullptr) lock = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    if (descriptor != nullptr) LocalFree(descriptor);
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

bool OverLimit() {
    LARGE_INTEGER size{};
    return GetFileSizeEx(logFile, &size) && size.QuadPart > kLogSizeLimit;
}

// The size rule: an oversized log is emptied in place. Other processes keep
// their handles and append to the fresh file.
void ApplySizeRule() {
    if (!OverLimit()) return;
    HANDLE file =
        CreateFileA(logPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    SetEndOfFile(file);  // the new handle stands at offset 0
    CloseHandle(file);
}

std::string CurrentPrefix() {
    __timeb64 now{};
    _ftime64(&now);
    std::tm local{};
    _localtime64_s(&local, &now.time);
    return FormatLogPrefix(local, now.millitm);
}

void WriteLine(const std::string& line) {
    if (!OpenLogFile()) return;
    ApplySizeRule();
    // Appending handles write at the end anyway; the move says so for any
    // that keeps a position of its own.
    SetFilePointerEx(logFile, LARGE_INTEGER{}, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(logFile, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

void LogMessage(const char* text) {
    // Magic statics: the first line of the process builds the path and the
    // lock once, even if two threads log at once.
    static const HANDLE lock = [] {
        BuildLogPath();
        return CreateLogLock();
    }();
    // One write per line, CR LF line ends as the log has always had them.
    const std::string line = ToLogFileText(CurrentPrefix() + CutLogMessage(text) + "\n");
    AcquireSRWLockExclusive(&logThreads);
    const DWORD wait = lock != nullptr ? WaitForSingleObject(lock, kLockWaitMs) : WAIT_FAILED;
    const bool owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    WriteLine(line);
    if (owned) ReleaseMutex(lock);
    ReleaseSRWLockExclusive(&logThreads);
}

void CloseLogFile() {
    AcquireSRWLockExclusive(&logThreads);
    if (logFile != INVALID_HANDLE_VALUE) CloseHandle(logFile);
    logFile = INVALID_HANDLE_VALUE;
    ReleaseSRWLockExclusive(&logThreads);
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
