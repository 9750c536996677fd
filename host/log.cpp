#include "host/log.h"

#include "host/log_line.h"

#include <windows.h>

#include <share.h>
#include <sys/timeb.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

// A run that starts with a log larger than this starts a fresh file.
constexpr long long kLogSizeLimit = 100 * 1024;

// Path of the log beside the executable; built at the first line of the
// process and kept, never freed.
char logPath[MAX_PATH + 32] = {};

void BuildLogPath() {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string path(module);
    const std::size_t slash = path.rfind('\\');
    path = (slash == std::string::npos) ? std::string() : path.substr(0, slash + 1);
    path += "native-corvanta.log";
    lstrcpynA(logPath, path.c_str(), sizeof logPath);
}

// Applied once per process: an oversized log from earlier runs is dropped.
void ApplySizeRule() {
    HANDLE file = CreateFileA(logPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    const bool known = GetFileSizeEx(file, &size) != 0;
    CloseHandle(file);
    if (known && size.QuadPart > kLogSizeLimit) DeleteFileA(logPath);
}

}  // namespace

void LogMessage(const char* text) {
    if (logPath[0] == '\0') {
        BuildLogPath();
        ApplySizeRule();
    }
    // Text mode: every newline is stored as CR LF. Opened per line and shared,
    // so that several host processes can append to the same file.
    FILE* file = _fsopen(logPath, "a", _SH_DENYNO);
    if (file == nullptr) return;
    __timeb64 now{};
    _ftime64(&now);
    std::tm local{};
    _localtime64_s(&local, &now.time);
    std::fputs(FormatLogPrefix(local, now.millitm).c_str(), file);
    std::fprintf(file, "%s\n", CutLogMessage(text).c_str());
    std::fclose(file);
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
