// The stand-in engine's commands that reach for the process's standard
// handles, as an engine may that was written for a console program:
//   {"cmd":"spawn", "ms":N}
//       starts a child (rundll32 running this library's StandinSleep) that
//       sleeps N ms (default 8000), with every inheritable handle of the
//       process passed on; then the event "spawned" with the child's pid
//   {"cmd":"stdio"}
//       reads up to 10 bytes from standard input three ways (ReadFile on
//       GetStdHandle, the runtime's descriptor 0, its stdin stream) and
//       writes a line to standard output and error the same ways; then the
//       event "stdio" with {"handleRead", "descriptorRead", "streamRead"}:
//       the bytes each read got
#include "tests/standin/standin.h"

#include <windows.h>

#include <io.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace standin {
namespace {

constexpr char kJunk[] = "engine junk\n";

std::string ThisLibraryPath() {
    HMODULE self = nullptr;
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&ThisLibraryPath), &self);
    char path[MAX_PATH * 4] = {};
    GetModuleFileNameA(self, path, sizeof path);
    return path;
}

int ReadThroughHandle() {
    char buffer[10];
    DWORD got = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr)) return -1;
    return static_cast<int>(got);
}

void WriteThroughHandle(DWORD which) {
    DWORD wrote = 0;
    WriteFile(GetStdHandle(which), kJunk, sizeof kJunk - 1, &wrote, nullptr);
}

}  // namespace

void SpawnSleeper(const nlohmann::json& command) {
    const int ms = command.value("ms", 8000);
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    std::string line = "\"" + std::string(system) + "\\rundll32.exe\" \"" + ThisLibraryPath() +
                       "\",StandinSleep " + std::to_string(ms);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info)) {
        SendEvent("spawned", "failed: " + std::to_string(GetLastError()));
        return;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    SendEvent("spawned", std::to_string(info.dwProcessId));
}

void UseStandardHandles() {
    nlohmann::json reads;
    reads["handleRead"] = ReadThroughHandle();
    char buffer[10];
    reads["descriptorRead"] = _read(0, buffer, sizeof buffer);
    reads["streamRead"] = std::fread(buffer, 1, sizeof buffer, stdin);
    WriteThroughHandle(STD_OUTPUT_HANDLE);
    WriteThroughHandle(STD_ERROR_HANDLE);
    _write(1, kJunk, sizeof kJunk - 1);
    _write(2, kJunk, sizeof kJunk - 1);
    std::fputs(kJunk, stdout);
    std::fputs(kJunk, stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    SendEvent("stdio", reads.dump());
}

}  // namespace standin

// The child of the "spawn" command, run by rundll32: sleeps the
// milliseconds its command line names.
extern "C" __declspec(dllexport) void CALLBACK StandinSleep(HWND, HINSTANCE, LPSTR line, int) {
    Sleep(static_cast<DWORD>(std::strtoul(line != nullptr ? line : "0", nullptr, 10)));
}
