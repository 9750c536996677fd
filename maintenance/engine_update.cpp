// The engine library update (updateDLL) and the payload writer it shares
// with the host update.
#include "maintenance/engine_update.h"

#include "channel/browser_output.h"
#include "host/log.h"
#include "host/version_paths.h"
#include "host/win_handles.h"
#include "maintenance/payload_decoding.h"
#include "maintenance/publisher_check.h"
#include "maintenance/staged_file.h"

#include <windows.h>
#include <shlwapi.h>

#include <string>

namespace {

constexpr char kEngineFileName[] = "\\Vorelx64.dll";

// Logs the reason when the message holds no usable payload.
bool LocatePayload(const char* message, int32_t length, PayloadLocation& where) {
    where = FindPayload(message, length);
    switch (where.result) {
        case PayloadSearch::Found: return true;
        case PayloadSearch::TokenMissing:
            LogMessage("\n**** Error: The token 'data' cannot be found \n");
            return false;
        case PayloadSearch::MalformedJson: LogMessage("\n**** Error: Malformed JSON \n"); return false;
        case PayloadSearch::TooShort: return false;
    }
    return false;
}

// The set-aside copies of replaced engines: the engine file name, a name of
// each copy's own, ".old".
constexpr char kSetAsidePattern[] = "\\Vorelx64.dll.*.old";
constexpr unsigned kSetAsideAttempts = 100;

std::string EnginePath() { return std::string(GetModuleFolder()) + kEngineFileName; }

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
            LogFormatted("\n**** Error: Failed to replace %s (error %lu) \n", target.c_str(), error);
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
    const std::string target = EnginePath();
    const std::string staging = StagingPathFor(target);
    if (!SaveVerifiedStagingFile(staging, message, length)) return false;
    return ReplaceWorkingEngine(staging, target);
}

}  // namespace

bool SavePayloadToFile(const char* path, const char* message, int32_t length) {
    LogFormatted("Saving to file: %s", path);
    PayloadLocation where;
    if (!LocatePayload(message, length, where)) return false;
    const std::string bytes = DecodePayload(message + where.offset, where.size);

    UniqueHandle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        LogMessage("\n**** Error: Failed to open file for saving \n");
        return false;
    }
    DWORD written = 0;
    if (!bytes.empty())
        WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    file.Reset();
    LogFormatted("Written %d bytes", static_cast<int>(written));
    return written == bytes.size();
}

bool UpdateEngineLibrary(MessagingHost& host, const char* message, int32_t length) {
    if (length > 0) {
        LogMessage("Updating Vorelx64.dll...");
        if (ReplaceEngineLibrary(message, length)) {
            LogMessage("Done");
            SendStatus(host, 0, GetHostVersion());
            return true;
        }
        LogMessage("\n**** Error: Vorelx64.dll not saved. \n");
    }
    LogMessage("\n**** Error: updateDLL failed \n");
    SendStatus(host, 1, "Error updating Vorelx64.dll");
    LogMessage("Closing...");
    host.terminate = true;
    return true;
}

void RemoveSetAsideEngines() {
    const std::string folder = GetModuleFolder();
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + kSetAsidePattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // Refused for a copy that a running host still has loaded.
        DeleteFileA((folder + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}
