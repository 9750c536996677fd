/* A DLL that must never run inside the host: built under the names of system
 * DLLs that are not KnownDLLs and put beside the executable. When anything
 * loads it, DllMain leaves "<its own path>.ran" holding the path of the
 * program that loaded it. */
#include <windows.h>

static void LeaveMarker(HINSTANCE self) {
    WCHAR marker[MAX_PATH + 8];
    WCHAR program[MAX_PATH];
    DWORD length = GetModuleFileNameW(self, marker, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    lstrcatW(marker, L".ran");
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
    if (reason == DLL_PROCESS_ATTACH) LeaveMarker(self);
    return TRUE;
}

/* What the control program imports from this file, one name per DLL name
 * (MARKER_EXPORT), so that its loader must take this file. */
__declspec(dllexport) int MARKER_EXPORT(void) { return 1; }
