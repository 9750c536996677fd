/* The control of the planted-DLL test: a program that links the names the
 * host used to link (version, dbghelp, wintrust, crypt32) and loads by name
 * the ones it used to load by name (Shcore, xmllite), the way the host did.
 * Run beside the planted DLLs, every one of them must leave its marker; if
 * not, the test's setting cannot show a planted DLL at all. */
#include <windows.h>

__declspec(dllimport) int PlantedVersion(void);
__declspec(dllimport) int PlantedDbghelp(void);
__declspec(dllimport) int PlantedWintrust(void);
__declspec(dllimport) int PlantedCrypt32(void);

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    LoadLibraryA("Shcore.dll");
    LoadLibraryA("xmllite.dll");
    return PlantedVersion() + PlantedDbghelp() + PlantedWintrust() + PlantedCrypt32();
}
