// The engine library update (updateDLL).
#include "maintenance/engine_update.h"

#include "base/log.h"
#include "base/version_paths.h"
#include "build_settings.h"
#include "maintenance/staged_file.h"

#include <windows.h>
#include <shlwapi.h>

#include <string>

namespace {

// The set-aside copies of replaced engines: the engine file name, a name of
// each copy's own, ".old".
std::string SetAsidePattern() { return std::string("\\") + kEngineFileName + ".*.old"; }
constexpr unsigned kSetAsideAttempts = 100;

// Renames the working engine to a free name of its own beside it. Windows
// refuses to replace or delete a library that some process has loaded (a
// second browser or profile runs its own host from this folder), but lets
// it be renamed; that process keeps using the renamed file.
bool SetAsideEngine(const std::string& target, std::string& aside) {
    const std::string prefix = target + "." + std::to_string(GetCurrentProcessId()) + "-";
    for (unsigned n = 0; n < kSetAsideAttempts; ++n) {
        aside = prefix + std::to_string(n) + ".old";
        if (MoveFileExA(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            LogFormatted("\n**** Error: Failed to replace %s (error %lu) \n", target.c_str(),
                         error);
            return false;
        }
    }
    LogFormatted("\n**** Error: Failed to replace %s (no free name) \n", target.c_str());
    return false;
}

// Moves the verified staging file over the working engine: the old one is
// set aside first and put back when the new one cannot take its name.
bool ReplaceWorkingEngine(const std::string& staging, const std::string& target) {
    if (!PathFileExistsA(target.c_str())) return MoveStagedIntoPlace(staging, target);
    std::string aside;
    if (!SetAsideEngine(target, aside)) {
        DeleteFileA(staging.c_str());
        return false;
    }
    if (!MoveStagedIntoPlace(staging, target)) {
        MoveFileExA(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        return false;
    }
    // Refused while a host still has it loaded: a later start removes it.
    DeleteFileA(aside.c_str());
    return true;
}

// Writes and verifies the received engine under its staging name, then
// moves it into place. Any failure removes the staging file and leaves the
// old engine as it was.
bool ReplaceEngineLibrary(const char* message, int32_t length) {
    const std::string target = GetEngineLibraryPath();
    const std::string staging = StagingPathFor(target);
    if (!SaveVerifiedStagingFile(staging, message, length)) return false;
    return ReplaceWorkingEngine(staging, target);
}

}  // namespace

bool UpdateEngineLibrary(const char* message, int32_t length) {
    if (length > 0) {
        LogFormatted("Updating %s...", kEngineFileName);
        if (ReplaceEngineLibrary(message, length)) {
            LogMessage("Done");
            return true;
        }
        LogFormatted("\n**** Error: %s not saved. \n", kEngineFileName);
    }
    LogMessage("\n**** Error: updateDLL failed \n");
    return false;
}

std::string EngineUpdateFailedText() { return std::string("Error updating ") + kEngineFileName; }

void RemoveSetAsideEngines() {
    const std::string folder = GetModuleFolder();
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + SetAsidePattern()).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // Refused for a copy that a running host still has loaded.
        DeleteFileA((folder + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}
