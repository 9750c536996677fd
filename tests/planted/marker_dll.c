/* A DLL that must never run inside the host: built under the names of system
 * DLLs that are not KnownDLLs and put beside the executable. When anything
 * loads it, DllMain leaves "<its own path>.ran"; when anything calls its one
 * function (MARKER_EXPORT, named as the system DLL's function the host uses
 * first), that leaves "<its own path>.called". Each holds the path of the
 * program, a line per event. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static HINSTANCE selfModule;

static void LeaveMarker(const WCHAR* suffix) {
    WCHAR marker[MAX_PATH + 16];
    WCHAR program[MAX_PATH];
    DWORD length = GetModuleFileNameW(selfModule, marker, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    lstrcatW(marker, suffix);
    DWORD programLength = GetModuleFileNameW(NULL, program, MAX_PATH);
    HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, program, programLength * sizeof(WCHAR), &written, NULL);
    WriteFile(file, L"\n", sizeof(WCHAR), &written, NULL);
    CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        selfModule = self;
        LeaveMarker(L".ran");
    }
    return TRUE;
}

/* Every argument is ignored (on x64 one calling convention serves every
 * signature); 0 is a failure for each of the system functions named. The
 * assembler name gives the export its system name without clashing with
 * the system header's declaration. */
#define MARKER_TEXT(name) #name
#define MARKER_NAME(name) MARKER_TEXT(name)
__declspec(dllexport) INT_PTR WINAPI
    PlantedFunction(void* a, void* b, void* c, void* d) __asm__(MARKER_NAME(MARKER_EXPORT));
INT_PTR WINAPI PlantedFunction(void* a, void* b, void* c, void* d) {
    (void)a;
    (void)b;
    (void)c;
    (void)d;
    LeaveMarker(L".called");
    return 0;
}
