#include "base/system_library.h"

#include "base/log.h"
#include "base/log_texts.h"

#include <map>
#include <mutex>
#include <string>

namespace {

// Libraries loaded so far, by the name they were asked for. Written on first
// use of each library (the crash handler's thread may ask too), never
// cleared: nothing loaded here is ever freed.
std::mutex loadedLock;
std::map<std::wstring, HMODULE>& LoadedLibraries() {
    static std::map<std::wstring, HMODULE> loaded;
    return loaded;
}

std::string Narrow(const wchar_t* text) {
    std::string narrow;
    for (; *text != L'\0'; ++text) narrow += (*text < 0x80) ? static_cast<char>(*text) : '?';
    return narrow;
}

// By the file's full path in System32: a bare name would be answered with
// any module of that name already in the process, wherever it was loaded
// from. The flag keeps the library's own dependencies to System32 too.
HMODULE LoadFromSystem32(const wchar_t* fileName) {
    wchar_t path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    std::wstring fullPath(path, length);
    fullPath += L'\\';
    fullPath += fileName;
    return LoadLibraryExW(fullPath.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* fileName) {
    std::lock_guard<std::mutex> guard(loadedLock);
    auto& loaded = LoadedLibraries();
    const auto found = loaded.find(fileName);
    if (found != loaded.end()) return found->second;
    HMODULE module = LoadFromSystem32(fileName);
    if (module == nullptr) {
        LogError("Cannot load the system library %s (error %lu)", Narrow(fileName).c_str(),
                 GetLastError());
    }
    loaded.emplace(fileName, module);
    return module;
}

FARPROC ResolveSystemProc(const wchar_t* fileName, const char* procName) {
    HMODULE module = LoadSystemLibrary(fileName);
    if (module == nullptr) return nullptr;
    FARPROC address = GetProcAddress(module, procName);
    if (address == nullptr) {
        LogError(kErrorNoSystemFunction, Narrow(fileName).c_str(), procName);
    }
    return address;
}
