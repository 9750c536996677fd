// The engine library update (updateDLL) and the payload writer it shares
// with the host update.
#include "maintenance/engine_update.h"

#include "channel/browser_output.h"
#include "host/log.h"
#include "host/version_paths.h"
#include "host/win_handles.h"
#include "maintenance/payload_decoding.h"
#include "maintenance/publisher_check.h"

#include <windows.h>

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

// The received library is written beside the engine under a name of its
// own, so that the working engine is replaced only by a complete, verified
// file. The process id keeps two hosts in one folder apart.
std::string StagingPath(const std::string& target) {
    return target + "." + std::to_string(GetCurrentProcessId()) + ".new";
}

// Writes, verifies and moves the received engine over the old one. Any
// failure removes the staging file and leaves the old engine as it was.
bool ReplaceEngineLibrary(const char* message, int32_t length) {
    const std::string target = std::string(GetModuleFolder()) + kEngineFileName;
    const std::string staging = StagingPath(target);
    if (!SavePayloadToFile(staging.c_str(), message, length)) {
        DeleteFileA(staging.c_str());
        return false;
    }
    if (!KeepIfSamePublisher(staging.c_str())) return false;
    // Refused while the engine is loaded: Windows keeps a loaded library's
    // file from being replaced.
    if (!MoveFileExA(staging.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        LogFormatted("\n**** Error: Failed to replace %s (error %lu) \n", target.c_str(),
                     GetLastError());
        DeleteFileA(staging.c_str());
        return false;
    }
    return true;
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
