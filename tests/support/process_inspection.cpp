#include "support/process_inspection.h"

#include "base/win_handles.h"
#include "support/code_page_text.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <cwctype>

namespace harness {
namespace {

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

}  // namespace

std::string ExeNameOf(DWORD pid) {
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid()) return "";
    PROCESSENTRY32 entry{};
    // Process32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32First(snapshot.Get(), &entry); ok;
         ok = Process32Next(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID == pid) return entry.szExeFile;
    }
    return "";
}

// Follows the pointers from the process's PEB to its parameters and on to the text. They are
// addresses in the other process, so each step copies through ReadProcessMemory instead of
// dereferencing, and any failed step gives an empty string.
std::wstring CommandLineOf(DWORD pid) {
    using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    const UniqueHandle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (query == nullptr || !process.IsValid()) return L"";
    std::wstring text;
    PROCESS_BASIC_INFORMATION basic{};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (query(process.Get(), ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
        ReadProcessMemory(process.Get(), basic.PebBaseAddress, &peb, sizeof peb, nullptr) &&
        ReadProcessMemory(process.Get(), peb.ProcessParameters, &parameters, sizeof parameters,
                          nullptr)) {
        // Length counts bytes, not characters: 20 bytes make 10 wchar_t.
        text.resize(parameters.CommandLine.Length / sizeof(wchar_t));
        if (!ReadProcessMemory(process.Get(), parameters.CommandLine.Buffer, text.data(),
                               parameters.CommandLine.Length, nullptr)) {
            text.clear();
        }
    }
    return text;
}

std::vector<DWORD> ExplorersOn(const HostProcess& host, const std::string& folder) {
    std::vector<DWORD> found;
    for (DWORD pid : host.Descendants()) {
        if (_stricmp(ExeNameOf(pid).c_str(), "explorer.exe") != 0) continue;
        if (Lower(CommandLineOf(pid)).find(Lower(support::WidenCodePageText(folder))) !=
            std::wstring::npos) {
            found.push_back(pid);
        }
    }
    return found;
}

// The title must match exactly, case included; hidden windows are passed over.
HWND FolderWindow(DWORD pid, const std::string& title) {
    for (HWND window : TopLevelWindowsOf(pid)) {
        // Wine's Explorer window class, and Windows' own.
        const std::string type = ClassOf(window);
        const bool explorer = type == "ExplorerWClass" || type == "CabinetWClass";
        if (explorer && IsWindowVisible(window) && WindowText(window) == title) return window;
    }
    return nullptr;
}

std::string WindowsOf(DWORD pid) {
    std::string lines;
    for (HWND window : TopLevelWindowsOf(pid)) {
        lines += "\n  " + ClassOf(window) + " '" + WindowText(window) + "'" +
                 (IsWindowVisible(window) ? " (visible)" : "");
    }
    return lines.empty() ? " none" : lines;
}

}  // namespace harness
