/* The control of the planted-DLL test: a program that links the names the
 * host used to link (version, dbghelp, wintrust, crypt32) and loads by name
 * the ones it used to load by name (Shcore, xmllite) and the one a message
 * box of the host's loads by name (uxtheme), the way the host did,
 * and calls each one's function. Run beside the planted DLLs, every one of
 * them must leave both markers; if not, the test's setting cannot show a
 * planted DLL at all. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

typedef INT_PTR(WINAPI* PlantedFunction)(void*, void*, void*, void*);

/* The planted functions under their system names (the assembler names), as
 * imports of the four DLLs. */
__declspec(dllimport) INT_PTR WINAPI
    PlantedVersion(void*, void*, void*, void*) __asm__("GetFileVersionInfoSizeA");
__declspec(dllimport) INT_PTR WINAPI
    PlantedDbghelp(void*, void*, void*, void*) __asm__("MiniDumpWriteDump");
__declspec(dllimport) INT_PTR WINAPI
    PlantedWintrust(void*, void*, void*, void*) __asm__("WinVerifyTrust");
__declspec(dllimport) INT_PTR WINAPI
    PlantedCrypt32(void*, void*, void*, void*) __asm__("CryptQueryObject");

static void CallByName(const char* library, const char* function) {
    HMODULE module = LoadLibraryA(library);
    PlantedFunction planted =
        module ? (PlantedFunction)(void (*)(void))GetProcAddress(module, function) : NULL;
    if (planted) planted(NULL, NULL, NULL, NULL);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    CallByName("Shcore.dll", "SetProcessDpiAwareness");
    CallByName("xmllite.dll", "CreateXmlReader");
    CallByName("uxtheme.dll", "OpenThemeData");
    PlantedVersion(NULL, NULL, NULL, NULL);
    PlantedDbghelp(NULL, NULL, NULL, NULL);
    PlantedWintrust(NULL, NULL, NULL, NULL);
    PlantedCrypt32(NULL, NULL, NULL, NULL);
    return 0;
}
