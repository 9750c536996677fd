// The "hook" command: what engines that watch their host do (crash
// reporters that keep their own exception filter in place, tracers of file
// writes): the host executable's import of a system function is pointed at
// the engine's own function, which calls back into the host before it passes
// the call on. The host then runs into its own callback from inside the
// functions it calls, often while it is itself in the middle of a callback:
// measuring an event's text (WideCharToMultiByte), writing its frames
// (WriteFile), or ending (the runtime's exit, which the host's start-up code
// calls once, after messaging mode has ended).
#include "tests/standin/standin.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace standin {
namespace {

using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
using WideCharToMultiByteFn = int(WINAPI*)(UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL);
using ExitFn = void(__cdecl*)(int);

// One hookable function: the host's import slot once patched, and the
// address the slot held before.
struct Hook {
    const char* name;
    void* replacement;
    void** slot = nullptr;
    void* original = nullptr;
};

struct Plan {
    std::string topic;
    std::string data;
    bool anyThread = false;
    volatile LONG shotsLeft = 0;
    volatile LONG fired = 0;
};
Plan plan;

// A callback made by the hook may run into a hooked function again.
thread_local bool firing = false;

bool TakeShot() {
    for (;;) {
        const LONG left = plan.shotsLeft;
        if (left <= 0) return false;
        if (InterlockedCompareExchange(&plan.shotsLeft, left - 1, left) == left) return true;
    }
}

// Calls back into the host, while shots are left: the plan's topic, with the
// plan's data followed by "<function> <n>" (n counting the shots from 0).
void Fire(const char* function) {
    if (firing || hostCallback == nullptr) return;
    if (!plan.anyThread && !OnStartThread()) return;
    if (!TakeShot()) return;
    firing = true;
    const LONG shot = InterlockedIncrement(&plan.fired) - 1;
    Journal(std::string("hook fired: ") + function + " " + std::to_string(shot));
    SendEvent(plan.topic, plan.data + function + " " + std::to_string(shot));
    firing = false;
}

BOOL WINAPI HookedWriteFile(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
int WINAPI HookedWideCharToMultiByte(UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL);
[[noreturn]] void __cdecl HookedExit(int);

Hook hooks[] = {
    {"WriteFile", reinterpret_cast<void*>(&HookedWriteFile)},
    {"WideCharToMultiByte", reinterpret_cast<void*>(&HookedWideCharToMultiByte)},
    {"exit", reinterpret_cast<void*>(&HookedExit)},
};

template <typename Fn>
Fn Original(int index) {
    return reinterpret_cast<Fn>(hooks[index].original);
}

BOOL WINAPI HookedWriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written,
                            LPOVERLAPPED overlapped) {
    Fire("WriteFile");
    return Original<WriteFileFn>(0)(file, bytes, count, written, overlapped);
}

int WINAPI HookedWideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int units,
                                     LPSTR bytes, int size, LPCCH fallback, LPBOOL used) {
    Fire("WideCharToMultiByte");
    return Original<WideCharToMultiByteFn>(1)(codePage, flags, wide, units, bytes, size, fallback,
                                              used);
}

void __cdecl HookedExit(int code) {
    Fire("exit");
    Original<ExitFn>(2)(code);
    __builtin_unreachable();
}

// The host executable's import address table slot of `function`, imported by
// name from any library; null when it imports no such function.
void** ImportSlot(const char* function) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        const DWORD namesAt =
            library->OriginalFirstThunk != 0 ? library->OriginalFirstThunk : library->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesAt);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

bool WriteSlot(void** slot, void* value) {
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return false;
    InterlockedExchangePointer(slot, value);
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return true;
}

bool Install(Hook& hook) {
    if (hook.slot != nullptr) return true;
    void** slot = ImportSlot(hook.name);
    if (slot == nullptr) return false;
    hook.original = *slot;
    if (!WriteSlot(slot, hook.replacement)) return false;
    hook.slot = slot;
    return true;
}

}  // namespace

void InstallHook(const std::string& function, const std::string& topic, const std::string& data,
                 int shots, bool anyThread) {
    for (Hook& hook : hooks) {
        if (function != hook.name) continue;
        plan.topic = topic;
        plan.data = data;
        plan.anyThread = anyThread;
        plan.fired = 0;
        InterlockedExchange(&plan.shotsLeft, shots);
        Journal("hook " + function + (Install(hook) ? " installed" : " not found"));
        return;
    }
    Journal("hook " + function + ": no such hook");
}

void RemoveHooks() {
    InterlockedExchange(&plan.shotsLeft, 0);
    for (Hook& hook : hooks) {
        if (hook.slot == nullptr) continue;
        WriteSlot(hook.slot, hook.original);
        hook.slot = nullptr;
    }
}

}  // namespace standin
