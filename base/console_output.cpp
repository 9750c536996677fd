#include "base/console_output.h"

#include "base/win_handles.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace {

// The console pieces of a write: WriteConsoleW takes at most what fits in
// the console's 64 KiB shared buffer.
constexpr std::size_t kConsoleChunkChars = 8192;

bool LeadsSomewhere(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != FALSE;
}

// The Windows error of a write that failed, or 0.
DWORD WriteBytes(HANDLE handle, std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
            return GetLastError();
        }
        if (written == 0) return ERROR_WRITE_FAULT;
        text.remove_prefix(written);
    }
    return ERROR_SUCCESS;
}

// A console shows UTF-16: its output code page is the OEM one whatever the
// process's active code page, so UTF-8 bytes would come out garbled. The
// Windows error of a write that failed, or 0.
DWORD WriteConsoleText(HANDLE console, std::string_view text) {
    if (text.empty()) return ERROR_SUCCESS;
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return GetLastError();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    for (std::size_t from = 0; from < wide.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min(kConsoleChunkChars, wide.size() - from));
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + from, chunk, &written, nullptr)) {
            return GetLastError();
        }
        if (written == 0) return ERROR_WRITE_FAULT;
        from += written;
    }
    return ERROR_SUCCESS;
}

// The console of the process that started this one, attached once and kept
// for the life of the process: set by the first write that finds no
// standard output, never cleared.
HANDLE ParentConsole() {
    static UniqueHandle console;
    static bool attached = false;
    if (attached) return console.Get();
    attached = true;
    // Access denied: the process has a console already (started with a
    // new console of its own), which serves as well.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) {
        return nullptr;
    }
    console.Reset(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr));
    // cmd.exe does not wait for a GUI program: its prompt is already on
    // the line, and the text starts below it.
    if (console.IsValid()) WriteConsoleText(console.Get(), "\r\n");
    return console.Get();
}

}  // namespace

ConsoleWrite WriteToConsole(std::string_view text, unsigned long& error) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE target = output;
    if (!LeadsSomewhere(output)) {
        target = ParentConsole();
        if (target == nullptr || target == INVALID_HANDLE_VALUE) return ConsoleWrite::NoConsole;
    }
    error = target == output && !IsConsole(output) ? WriteBytes(output, text)
                                                   : WriteConsoleText(target, text);
    return error == ERROR_SUCCESS ? ConsoleWrite::Written : ConsoleWrite::Failed;
}

ConsoleWrite WriteToConsole(std::string_view text) {
    unsigned long error = 0;
    return WriteToConsole(text, error);
}
