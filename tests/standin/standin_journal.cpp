/*
 * Appends each journal line through a file handle that lives for one call, keeping no state
 * between calls.
 */
#include "tests/standin/standin.h"

#include <windows.h>

#include <string>

namespace standin {
namespace {

std::string JournalPath() {
    HMODULE self = nullptr;
    // An address inside this module finds the library, not the host executable; the unchanged
    // reference count lets it still unload.
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&Journal), &self);
    char path[MAX_PATH] = {};
    GetModuleFileNameA(self, path, MAX_PATH);
    std::string folder = path;
    // Keeps the backslash; without one, npos + 1 wraps to 0 and the whole path goes.
    folder.erase(folder.find_last_of('\\') + 1);
    return folder + "standin-engine.log";
}

}  // namespace

// Opened per line: the detach line is written while the process ends.
void Journal(const std::string& line) {
    // Append access without general write access puts each write at the file's current end.
    HANDLE file =
        CreateFileA(JournalPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace standin
