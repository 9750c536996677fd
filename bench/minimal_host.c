/* The least a native messaging host can be, for the whole-host benchmark to
 * start beside the real one: it writes the same announcement (hostVersion,
 * then status "0"), answers a ping with pong and any other message with one
 * small event, each message as one chunk frame and the end frame in one
 * write, reading its input on its main thread. It ends when its input does.
 *
 * Built twice:
 *  - minimal_host.exe imports kernel32 and the C runtime only;
 *  - design_floor.exe (DESIGN_FLOOR) is the least the host's design allows:
 *    it imports the DLLs the host imports, carries the host's application
 *    manifest, starts a crash dump thread as the host does (dbghelp's
 *    writer resolved on that thread, which then waits for a crash), and
 *    enters a single-threaded COM apartment and turns on per-monitor DPI
 *    awareness before its announcement, in the host's order. */
#include <windows.h>

#include <string.h>

#ifdef DESIGN_FLOOR
#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>
#endif

#ifndef MINIMAL_HOST_VERSION
#error "MINIMAL_HOST_VERSION must name the host's version"
#endif

static const char kPing[] = "{\"JSONCommand\":\"ping\"}";

static void PutLength(char* at, DWORD length) {
    at[0] = (char)(length & 0xff);
    at[1] = (char)((length >> 8) & 0xff);
    at[2] = (char)((length >> 16) & 0xff);
    at[3] = (char)((length >> 24) & 0xff);
}

/* Sends `text` (short, with quotes but no other byte to escape). */
static void SendText(HANDLE out, const char* text) {
    static const char kPrefix[] = "{\"data\":\"";
    static const char kSuffix[] = "\"}";
    static const char kEnd[] = "{\"data\":\"\"}";
    char frames[1024];
    DWORD at = 4;
    DWORD written = 0;
    memcpy(frames + at, kPrefix, sizeof kPrefix - 1);
    at += sizeof kPrefix - 1;
    for (; *text != '\0' && at < sizeof frames - 64; ++text) {
        if (*text == '"' || *text == '\\') frames[at++] = '\\';
        frames[at++] = *text;
    }
    memcpy(frames + at, kSuffix, sizeof kSuffix - 1);
    at += sizeof kSuffix - 1;
    PutLength(frames, at - 4);
    PutLength(frames + at, sizeof kEnd - 1);
    memcpy(frames + at + 4, kEnd, sizeof kEnd - 1);
    at += 4 + sizeof kEnd - 1;
    WriteFile(out, frames, at, &written, NULL);
}

static BOOL ReadExactly(HANDLE in, char* buffer, DWORD size) {
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(in, buffer, size, &got, NULL) || got == 0) return FALSE;
        buffer += got;
        size -= got;
    }
    return TRUE;
}

#ifdef DESIGN_FLOOR

/* One function of each DLL the host imports that this file does not call,
 * so that the loader maps and initialises the same DLLs at the start. */
void* volatile kSameImports[] = {(void*)&RegCloseKey, (void*)&ShellExecuteW,
                                 (void*)&PathFileExistsA, (void*)&MessageBoxW};

static HMODULE LoadFromSystem32(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 1 + lstrlenW(name) >= MAX_PATH) return NULL;
    path[length] = L'\\';
    lstrcpyW(path + length + 1, name);
    return LoadLibraryExW(path, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

static HANDLE crashed;

/* The crash dump thread: resolves the dump writer, then waits. */
static DWORD WINAPI DumpThread(void* unused) {
    HMODULE dbghelp = LoadFromSystem32(L"dbghelp.dll");
    (void)unused;
    if (dbghelp != NULL) (void)GetProcAddress(dbghelp, "MiniDumpWriteDump");
    WaitForSingleObject(crashed, INFINITE);
    return 0;
}

typedef HRESULT(WINAPI* SetProcessDpiAwarenessFn)(int);

static void StartAsTheDesignDoes(void) {
    HMODULE shcore;
    HANDLE thread;
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    crashed = CreateEventW(NULL, TRUE, FALSE, NULL);
    thread =
        CreateThread(NULL, 256 * 1024, DumpThread, NULL, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    if (thread != NULL) CloseHandle(thread);
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    shcore = LoadFromSystem32(L"Shcore.dll");
    if (shcore != NULL) {
        SetProcessDpiAwarenessFn set = (SetProcessDpiAwarenessFn)(void (*)(void))GetProcAddress(
            shcore, "SetProcessDpiAwareness");
        if (set != NULL) set(2);
    }
}

#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    static char body[1 << 16];
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
#ifdef DESIGN_FLOOR
    StartAsTheDesignDoes();
#endif
    SendText(out, "{\"topic\":\"hostVersion\", \"data\":\"" MINIMAL_HOST_VERSION "\"}");
    SendText(out, "{\"topic\":\"status\", \"code\":\"0\", \"data\":\"" MINIMAL_HOST_VERSION "\"}");
    for (;;) {
        unsigned char header[4];
        DWORD length;
        if (!ReadExactly(in, (char*)header, 4)) return 0;
        length = header[0] | (header[1] << 8) | (header[2] << 16) | ((DWORD)header[3] << 24);
        if (length >= sizeof body || !ReadExactly(in, body, length)) return 0;
        if (length == sizeof kPing - 1 && memcmp(body, kPing, length) == 0) {
            SendText(out, "{\"topic\":\"pong\"}");
        } else {
            SendText(out, "{\"topic\":\"first\", \"data\":\"x\"}");
        }
    }
}
