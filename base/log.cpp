#include "base/log.h"

#include "base/file_attributes.h"
#include "base/file_retry_policy.h"
#include "base/log_line.h"
#include "base/log_lock.h"
#include "base/log_queue.h"
#include "base/log_texts.h"
#include "base/path_text.h"
#include "base/paths.h"
#include "base/win_handles.h"

#include <windows.h>

#include <sys/timeb.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace {

// A log larger than this starts afresh before the next line is written,
// whenever that happens: a session of days stays bounded.
constexpr long long kLogSizeLimit = 100 * 1024;

// The writer waits this long after the first of a run of lines, so that a
// run of messages costs one turn of the lock and one write, not one per
// line: each of those is a call into the system (under Wine a round trip to
// its server) that competes with the answers.
constexpr DWORD kGatherMs = 50;

// Lines waiting beyond this make the next caller wait for the writer: a
// flood of messages onto a slow disk must not fill the memory. Well above
// what a gathering pause takes in at pipe speed (about 100,000 lines a
// second, each at most 525 bytes). While the file cannot be opened the
// caller never waits: its line is dropped and counted instead.
constexpr std::size_t kMaxWaitingBytes = 16u << 20;

// A log viewer, a backup or sync tool or a scanner that opened the log
// without sharing it for writing: the lines wait for it this long, from the
// first open that failed, with the open tried again after each pause (which
// grows from the first to the longest). Lines still waiting then are
// dropped and counted, and so is every line while the file stays shut; the
// next line that goes in is preceded by the count. The end of the process
// waits no longer than this for a held log either.
constexpr ULONGLONG kHeldLogWaitMs = 4000;
constexpr DWORD kFirstRetryMs = 10;
constexpr DWORD kLongestRetryMs = 200;

DWORD LongerRetry(DWORD retry) { return retry * 2 < kLongestRetryMs ? retry * 2 : kLongestRetryMs; }

// How long the end of the process waits for the writer thread to end.
constexpr DWORD kWriterStopMs = 2000;

// How long the writer thread stays once every line is written: it ends
// after this long without a new line, and the next line starts another.
// Lines of one burst share one thread; an idle host has none.
constexpr DWORD kWriterLingerMs = 250;

// The writer thread's stack (reserved, not committed): it formats little
// and calls only file, token and security functions.
constexpr SIZE_T kWriterStackBytes = 256 * 1024;

// Opens the log for appending. Append-only access: every write lands at the
// end of the file as it is then, whoever else has written or cut it
// meanwhile.
HANDLE OpenForAppending(const char* path, DWORD disposition) {
    return CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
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

// The lines between the callers and the writer. Every caller takes its time
// stamp and its place in the queue under `lock`, so the file holds the lines
// of one process in the order of their events. Under the lock a caller only
// stamps its line and copies it in: no allocation while the queue has room,
// no call into the system but the clock's.
struct LineQueue {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE added = CONDITION_VARIABLE_INIT;    // lines were queued, or a stop
    CONDITION_VARIABLE taken = CONDITION_VARIABLE_INIT;    // the writer took lines
    CONDITION_VARIABLE stopped = CONDITION_VARIABLE_INIT;  // the stop, for the writer's pauses
    LogLines lines;                                        // whole lines, as stored in the file
    LogStamp stamp;                                        // the stamp of the last line's second
    bool writerWaiting = false;                            // the writer sleeps on `added`
    bool writerStarted = false;  // a writer thread runs (started by a line, ended when idle)
    bool stopping = false;       // set once, at the end of the process
    // Set by whoever finds the file shut while lines wait for it, cleared
    // when they go in or are dropped: callers then drop rather than wait.
    bool fileShut = false;
    unsigned long long droppedByCallers = 0;  // while the file was shut and the queue full
};

// The file side, used only under `LogRecord::fileLock`.
struct LogFile {
    std::string path;          // beside the executable; set before the first write
    std::string previousPath;  // kPreviousLogFileName beside it, set with it
    // The lock of every process of this user that writes this log; made
    // with the paths.
    std::unique_ptr<LogFileLock> lock;
    // The open log, kept open while the writer thread runs and closed with
    // it, as the lock is: an idle host holds neither. Every process writing
    // the same file takes the log's lock around its lines. (Appending
    // through a handle opened for appending alone is one atomic step on
    // Windows, but not under Wine, where two processes' lines were seen
    // overwriting each other.)
    UniqueHandle handle;
    // Since when the file could not be opened (a tick count), or 0.
    ULONGLONG shutSince = 0;
    // The wait for it is over: lines are dropped until it opens again.
    bool gaveUp = false;
    // Lines dropped since the last that went in, and the error that dropped
    // the last of them.
    unsigned long long lost = 0;
    DWORD lostError = 0;
    bool lossTold = false;  // the end of the process told of `lost` elsewhere
};

enum class Written { All, Waiting };

// The whole state of the process's log: the queue, the file and the writer
// thread that moves lines from one to the other. Lines go to the file on the
// writer thread, never on the caller's: the caller's thread answers the
// browser, and a line costs a lock shared with other processes, a size query
// and a write, and may wait for a file another program holds.
class LogRecord {
public:
    void Add(std::string_view tail);
    // Writes what is queued, waiting for a held file within its bound.
    void Flush();
    void FlushAfterCrash(ULONGLONG limitMs);
    void CloseFile();
    // Closes the log and its lock, which the next line opens again.
    void CloseHandles();
    // Ends the writer thread; false when it did not end in time.
    bool StopWriter();
    // The count of lines lost and not yet written to the log, and why.
    unsigned long long UntoldLoss(DWORD* error);

private:
    static DWORD WINAPI WriterMain(void* self);
    void RunWriter();
    bool WaitForLines();
    bool Pause(DWORD ms);
    bool EnsureWriter();
    void TakeLines();
    Written WriteWaitingLines();
    Written DropOrWait(DWORD error);
    void Prepare();
    DWORD OpenFile();
    void WriteBytes(std::string_view bytes);
    void WriteLines(std::string_view notice, const LogLines& lines);
    void StartAfresh();

    LineQueue queue_;
    // Whoever writes to the file holds `fileLock_` from taking the lines to
    // having written them, so that batches go in in the order they were
    // taken. `file_` is used only under it.
    SRWLOCK fileLock_ = SRWLOCK_INIT;
    LogFile file_;
    LogLines taken_;  // under fileLock_: the lines being written, their room kept
    UniqueHandle writer_;
    std::string_view StampNow();
};

void LogRecord::Prepare() {
    if (file_.lock) return;
    file_.path = FolderPrefix(GetModulePath()) + kLogFileName;
    file_.previousPath = FolderPrefix(GetModulePath()) + kPreviousLogFileName;
    file_.lock.reset(new LogFileLock(file_.path));
}

// 0 when the log is open, else the error of the open.
DWORD LogRecord::OpenFile() {
    if (file_.handle.IsValid()) return 0;
    // The log is the product's own file: a read-only attribute set on it (by
    // a user, a copy from a read-only medium, a tool) is taken off rather
    // than let the log record nothing.
    ClearReadOnly(file_.path);
    file_.handle.Reset(OpenForAppending(file_.path.c_str(), OPEN_ALWAYS));
    // A read-only attribute set since the look just now gives access denied:
    // the next attempt takes it off.
    return file_.handle.IsValid() ? 0 : GetLastError();
}

// Copies what `from` holds into `to` from its start, with a buffer of the
// caller's stack: the crash report also gets here, and the heap may be
// broken then.
bool CopyFileContents(HANDLE from, HANDLE to) {
    char buffer[16 * 1024];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(from, buffer, sizeof buffer, &read, nullptr)) return false;
        if (read == 0) return true;
        DWORD written = 0;
        if (!WriteFile(to, buffer, read, &written, nullptr) || written != read) return false;
    }
}

// The size rule: an oversized log is copied over the previous log beside it
// (the lines before a crash stay readable), then emptied in place. Other
// processes keep their handles and append to the fresh file, which a rename
// would not give them. A previous log that cannot be written (another
// program holds it) is not waited for: the log is emptied all the same, as
// before there was a previous log. A copy cut short by the end of the
// process leaves the log whole, and the next line copies it again.
void LogRecord::StartAfresh() {
    UniqueHandle file(CreateFileA(file_.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return;
    ClearReadOnly(file_.previousPath);
    // The previous log is written over from its start and then cut to its
    // new length, rather than emptied first (CREATE_ALWAYS): the two are
    // about the same size, so little is cut. Under Wine the server itself
    // empties a file, and while it frees a whole log's worth of the disk
    // every process's calls to it wait, answers in flight included.
    UniqueHandle previous(CreateFileA(file_.previousPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (previous.IsValid() && CopyFileContents(file.Get(), previous.Get())) {
        SetEndOfFile(previous.Get());
    }
    SetFilePointer(file.Get(), 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file.Get());
}

void LogRecord::WriteBytes(std::string_view bytes) {
    if (bytes.empty()) return;
    DWORD written = 0;
    WriteFile(file_.handle.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
}

// Writes `notice` (when there is one) and `lines` in order to the open log,
// the size rule before each, in as few writes as the rule allows. Allocates
// nothing, as after a crash.
void LogRecord::WriteLines(std::string_view notice, const LogLines& lines) {
    const bool locked = file_.lock->Take();
    LARGE_INTEGER current{};
    long long size = GetFileSizeEx(file_.handle.Get(), &current) ? current.QuadPart : 0;
    const auto startAfreshIfOver = [&] {
        if (size <= kLogSizeLimit) return false;
        StartAfresh();
        size = 0;
        return true;
    };
    if (!notice.empty()) {
        startAfreshIfOver();
        WriteBytes(notice);
        size += static_cast<long long>(notice.size());
    }
    std::size_t first = 0;  // the first line not yet written
    for (std::size_t line = 0; line < lines.Count(); ++line) {
        if (size > kLogSizeLimit) {
            WriteBytes(lines.Span(first, line));
            first = line;
            startAfreshIfOver();
        }
        size += static_cast<long long>(lines.Span(line, line + 1).size());
    }
    WriteBytes(lines.Span(first, lines.Count()));
    if (locked) file_.lock->Release();
}

// Moves the queued lines into taken_, under fileLock_.
void LogRecord::TakeLines() {
    taken_.Clear();
    AcquireSRWLockExclusive(&queue_.lock);
    taken_.Swap(queue_.lines);
    queue_.fileShut = false;
    file_.lost += std::exchange(queue_.droppedByCallers, 0);
    ReleaseSRWLockExclusive(&queue_.lock);
    WakeAllConditionVariable(&queue_.taken);
}

// Called under `fileLock_` when the open failed with `error`: the lines wait
// for a held file within the bound, else they are dropped and counted.
Written LogRecord::DropOrWait(DWORD error) {
    const ULONGLONG now = GetTickCount64();
    if (file_.shutSince == 0) file_.shutSince = now;
    // A file another program holds is worth waiting for (see
    // file_retry_policy.h); any other error drops the lines at once.
    if (IsPassingHoldError(error) && !file_.gaveUp && now - file_.shutSince < kHeldLogWaitMs) {
        AcquireSRWLockExclusive(&queue_.lock);
        queue_.fileShut = true;
        ReleaseSRWLockExclusive(&queue_.lock);
        WakeAllConditionVariable(&queue_.taken);  // a caller waiting for room drops instead
        return Written::Waiting;
    }
    file_.gaveUp = true;
    TakeLines();
    const std::size_t dropped = taken_.Count();
    taken_.Clear();
    // A log whose folder is gone (the uninstall took it) has no one to tell.
    if (error == ERROR_PATH_NOT_FOUND) return Written::All;
    file_.lost += dropped;
    file_.lostError = error;
    return Written::All;
}

// Writes every line queued so far, or leaves them queued while the file is
// held and the bound allows.
Written LogRecord::WriteWaitingLines() {
    AcquireSRWLockExclusive(&fileLock_);
    Prepare();
    AcquireSRWLockShared(&queue_.lock);
    const bool none = queue_.lines.Empty() && queue_.droppedByCallers == 0;
    ReleaseSRWLockShared(&queue_.lock);
    Written result = Written::All;
    if (!none) {
        const DWORD error = OpenFile();
        if (error != 0) {
            result = DropOrWait(error);
        } else {
            file_.shutSince = 0;
            file_.gaveUp = false;
            TakeLines();
            std::string notice;
            if (file_.lost != 0) {
                char text[160] = {};
                std::snprintf(text, sizeof text, kLogLinesLost, file_.lost,
                              static_cast<unsigned long>(file_.lostError));
                notice = CurrentPrefix() + ToLogFileText(std::string(text) + "\n");
                file_.lost = 0;
                file_.lossTold = false;
            }
            WriteLines(notice, taken_);
            taken_.Clear();
        }
    }
    ReleaseSRWLockExclusive(&fileLock_);
    return result;
}

// False when the writer is to stop, or to end for want of lines: then it
// has closed the log and its lock, given up its place (the next line starts
// a writer of its own) and closed its handle.
bool LogRecord::WaitForLines() {
    AcquireSRWLockExclusive(&queue_.lock);
    while (queue_.lines.Empty() && !queue_.stopping) {
        queue_.writerWaiting = true;
        const bool woken =
            SleepConditionVariableSRW(&queue_.added, &queue_.lock, kWriterLingerMs, 0) != FALSE;
        queue_.writerWaiting = false;
        if (woken || !queue_.lines.Empty() || queue_.stopping) continue;
        // Idle: the handles go first (the file's lock is taken before the
        // queue's, never after), then the place, unless a line came meanwhile.
        ReleaseSRWLockExclusive(&queue_.lock);
        CloseHandles();
        AcquireSRWLockExclusive(&queue_.lock);
        if (!queue_.lines.Empty() || queue_.stopping) continue;
        queue_.writerStarted = false;
        const HANDLE own = writer_.Release();
        ReleaseSRWLockExclusive(&queue_.lock);
        CloseHandle(own);
        return false;
    }
    const bool stopping = queue_.stopping;
    ReleaseSRWLockExclusive(&queue_.lock);
    return !stopping;
}

// False when the pause was cut short by a stop.
bool LogRecord::Pause(DWORD ms) {
    const ULONGLONG until = GetTickCount64() + ms;
    AcquireSRWLockExclusive(&queue_.lock);
    for (ULONGLONG now = GetTickCount64(); !queue_.stopping && now < until;
         now = GetTickCount64()) {
        SleepConditionVariableSRW(&queue_.stopped, &queue_.lock, static_cast<DWORD>(until - now),
                                  0);
    }
    const bool stopping = queue_.stopping;
    ReleaseSRWLockExclusive(&queue_.lock);
    return !stopping;
}

void LogRecord::RunWriter() {
    while (WaitForLines()) {
        if (!Pause(kGatherMs)) return;
        DWORD retry = kFirstRetryMs;
        while (WriteWaitingLines() == Written::Waiting) {
            if (!Pause(retry)) return;
            retry = LongerRetry(retry);
        }
    }
}

DWORD WINAPI LogRecord::WriterMain(void* self) {
    static_cast<LogRecord*>(self)->RunWriter();
    return 0;
}

// Called with `queue_.lock` held. False when no writer thread runs, and
// the caller is to write itself.
bool LogRecord::EnsureWriter() {
    if (queue_.writerStarted) return true;
    if (queue_.stopping) return false;
    writer_.Reset(CreateThread(nullptr, kWriterStackBytes, &WriterMain, this,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!writer_.IsValid()) return false;
    queue_.writerStarted = true;
    return true;
}

// Called with `queue_.lock` held: the stamp of a line taken now, with the
// time CurrentPrefix would give (the same clock, the system time, as local
// time).
std::string_view LogRecord::StampNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const unsigned long long ticks =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr unsigned long long kTicksPerSecond = 10000000;
    constexpr long long kSeconds1601To1970 = 11644473600LL;
    const long long second = static_cast<long long>(ticks / kTicksPerSecond) - kSeconds1601To1970;
    if (queue_.stamp.NeedsSecond(second)) {
        const __time64_t time = second;
        std::tm local{};
        _localtime64_s(&local, &time);
        queue_.stamp.SetSecond(second, local);
    }
    return queue_.stamp.At(static_cast<int>(ticks % kTicksPerSecond / 10000));
}

void LogRecord::Add(std::string_view tail) {
    AcquireSRWLockExclusive(&queue_.lock);
    while (queue_.lines.Bytes() > kMaxWaitingBytes && queue_.writerStarted && !queue_.fileShut &&
           !queue_.stopping) {
        SleepConditionVariableSRW(&queue_.taken, &queue_.lock, INFINITE, 0);
    }
    if (queue_.lines.Bytes() > kMaxWaitingBytes && queue_.fileShut) {
        ++queue_.droppedByCallers;
        ReleaseSRWLockExclusive(&queue_.lock);
        return;
    }
    queue_.lines.Append(StampNow(), tail);
    const bool wake = queue_.writerWaiting;
    const bool writer = EnsureWriter();
    ReleaseSRWLockExclusive(&queue_.lock);
    if (wake) WakeConditionVariable(&queue_.added);
    // Without a writer the caller tries once and never waits: lines left
    // queued go in with a later line.
    if (!writer) WriteWaitingLines();
}

void LogRecord::Flush() {
    DWORD retry = kFirstRetryMs;
    while (WriteWaitingLines() == Written::Waiting) {
        Sleep(retry);
        retry = LongerRetry(retry);
    }
}

void LogRecord::FlushAfterCrash(ULONGLONG limitMs) {
    // The crashed thread may hold either lock (or the heap's): the lines
    // are written in place, without taking them from the queue, and both
    // locks stay held, since nothing more is to be written. A held file is
    // tried once: the report of the crash does not wait for it.
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    if (!TryLockUntil(&fileLock_, deadline)) return;
    if (!TryLockUntil(&queue_.lock, deadline)) return;
    Prepare();
    if (queue_.lines.Empty() || OpenFile() != 0) return;
    WriteLines({}, queue_.lines);
}

void LogRecord::CloseFile() {
    Flush();
    CloseHandles();
}

void LogRecord::CloseHandles() {
    AcquireSRWLockExclusive(&fileLock_);
    file_.handle.Reset();
    if (file_.lock) file_.lock->Close();
    ReleaseSRWLockExclusive(&fileLock_);
}

bool LogRecord::StopWriter() {
    AcquireSRWLockExclusive(&queue_.lock);
    queue_.stopping = true;
    // A writer that ended when idle has closed its handle; one that runs
    // now stays until this stop.
    const HANDLE writer = queue_.writerStarted ? writer_.Get() : nullptr;
    ReleaseSRWLockExclusive(&queue_.lock);
    WakeAllConditionVariable(&queue_.added);
    WakeAllConditionVariable(&queue_.taken);
    WakeAllConditionVariable(&queue_.stopped);
    if (writer == nullptr) return true;
    return WaitForSingleObject(writer, kWriterStopMs) == WAIT_OBJECT_0;
}

unsigned long long LogRecord::UntoldLoss(DWORD* error) {
    AcquireSRWLockExclusive(&fileLock_);
    AcquireSRWLockShared(&queue_.lock);
    unsigned long long lost = file_.lossTold ? 0 : file_.lost + queue_.droppedByCallers;
    ReleaseSRWLockShared(&queue_.lock);
    *error = file_.lostError;
    file_.lossTold = true;
    ReleaseSRWLockExclusive(&fileLock_);
    return lost;
}

// The process's one log record. It lives until the runtime's end of the
// process, which stops its writer; a writer that does not stop in time (a
// write stuck on a network share) keeps the record it uses, which is then
// never given back.
class ProcessLog {
public:
    ProcessLog() : record_(new LogRecord) {}
    ProcessLog(const ProcessLog&) = delete;
    ProcessLog& operator=(const ProcessLog&) = delete;
    ~ProcessLog() {
        if (!record_->StopWriter()) {
            record_.release();
            return;
        }
        record_->Flush();
    }
    LogRecord& operator*() { return *record_; }

private:
    std::unique_ptr<LogRecord> record_;
};

// Made at the first line, so that no other file's start-up code can log
// before it exists.
LogRecord& TheLog() {
    static ProcessLog log;
    return *log;
}

// Where the end of a process can tell what its log could not take: its
// standard error (a script or a console that started it by hand, or the
// browser's log) and a debugger's output.
void TellUnwrittenLoss() {
    DWORD error = 0;
    const unsigned long long lost = TheLog().UntoldLoss(&error);
    if (lost == 0) return;
    char text[160] = {};
    std::snprintf(text, sizeof text, kLogLinesLost, lost, static_cast<unsigned long>(error));
    const std::string line = std::string(text) + "\r\n";
    OutputDebugStringA(line.c_str());
    HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

void LogMessage(const char* text) {
    // CR LF line ends, as the log has always had them. Made on the caller's
    // stack, before any lock is taken.
    char line[kShapedLineBytes];
    TheLog().Add(std::string_view(line, ShapeLogLine(text, line)));
}

void FlushLog() {
    TheLog().Flush();
    TellUnwrittenLoss();
}

void FlushLogAfterCrash(unsigned long limitMs) { TheLog().FlushAfterCrash(limitMs); }

void CloseLogFile() { TheLog().CloseFile(); }

unsigned long LogFileWriteError(const char* path) {
    UniqueHandle file(OpenForAppending(path, OPEN_EXISTING));
    if (file.IsValid()) return 0;
    const DWORD error = GetLastError();
    // Not there yet: the first line makes it.
    if (error == ERROR_FILE_NOT_FOUND) return 0;
    // Read-only: the writer takes the attribute off first, when it may.
    const DWORD attributes = GetFileAttributesA(path);
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY)) {
        UniqueHandle attributesOnly(CreateFileA(
            path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (attributesOnly.IsValid()) return 0;
    }
    return error;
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
