// System DLLs that are not KnownDLLs (version, dbghelp, wintrust, crypt32,
// Shcore, ...) are never imported statically: Windows would take a copy
// planted beside the executable (a Downloads folder) before WinMain runs.
// They are loaded here, from System32 only, and kept for the process's life.
#pragma once

#include <windows.h>

// The System32 copy of `fileName`, loaded once per process. Null, after one
// log line naming the file, when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* fileName);

// The address of `procName` in the System32 copy of `fileName`. Null, after
// one log line naming both, when the library or the function is missing.
FARPROC ResolveSystemProc(const wchar_t* fileName, const char* procName);

// Typed form of ResolveSystemProc: false when the function is missing.
template <typename Function>
bool ResolveSystemFunction(const wchar_t* fileName, const char* procName, Function*& function) {
    // Through void(*)(): FARPROC has no real signature.
    function = reinterpret_cast<Function*>(
        reinterpret_cast<void (*)()>(ResolveSystemProc(fileName, procName)));
    return function != nullptr;
}

// Resolves the functions of one System32 library into a table of pointers.
// Every function is asked for even after one is missing, so that each
// missing one has its log line.
class SystemFunctionTable {
public:
    explicit SystemFunctionTable(const wchar_t* fileName) : fileName_(fileName) {}

    template <typename Function>
    void Resolve(const char* procName, Function*& function) {
        if (!ResolveSystemFunction(fileName_, procName, function)) complete_ = false;
    }
    // False once any function was missing.
    bool Complete() const { return complete_; }

private:
    const wchar_t* fileName_;
    bool complete_ = true;
};
