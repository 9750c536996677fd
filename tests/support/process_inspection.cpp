#include "support/process_inspection.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <cwctype>

namespace harness {
namespace {

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TitleOf(HWND window) {
    char text[MAX_PATH] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

}  // namespace

std::string ExeNameOf(DWORD pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return "";
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    std::string name;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) name = entry.szExeFile;
    }
    CloseHandle(snapshot);
    return name;
}

std::wstring CommandLineOf(DWORD pid) {
    using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (query == nullptr || process == nullptr) return L"";
    std::wstring text;
    PROCESS_BASIC_INFORMATION basic{};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
        ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) &&
        ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters,
                          nullptr)) {
        text.resize(parameters.CommandLine.Length / sizeof(wchar_t));
        if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, text.data(),
                               parameters.CommandLine.Length, nullptr)) {
            text.clear();
        }
    }
    CloseHandle(process);
    return text;
}

std::vector<DWORD> ExplorersOn(const HostProcess& host, const std::string& folder) {
    std::vector<DWORD> found;
    for (DWORD pid : host.Descendants()) {
        if (_stricmp(ExeNameOf(pid).c_str(), "explorer.exe") != 0) continue;
        if (Lower(CommandLineOf(pid)).find(Lower(Widen(folder))) != std::wstring::npos) {
            found.push_back(pid);
        }
    }
    return found;
}

HWND FolderWindow(DWORD pid, const std::string& title) {
    for (HWND window : TopLevelWindowsOf(pid)) {
        // Wine's Explorer window class, and Windows' own.
        const std::string type = ClassOf(window);
        const bool explorer = type == "ExplorerWClass" || type == "CabinetWClass";
        if (explorer && IsWindowVisible(window) && TitleOf(window) == title) return window;
    }
    return nullptr;
}

std::string WindowsOf(DWORD pid) {
    std::string lines;
    for (HWND window : TopLevelWindowsOf(pid)) {
        lines += "\n  " + ClassOf(window) + " '" + TitleOf(window) + "'" +
                 (IsWindowVisible(window) ? " (visible)" : "");
    }
    return lines.empty() ? " none" : lines;
}

}  // namespace harness
