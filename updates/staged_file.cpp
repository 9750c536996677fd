#include "updates/staged_file.h"

#include "base/file_operations.h"
#include "base/log.h"
#include "base/log_texts.h"
#include "product_files/leftover_names.h"
#include "trust/publisher_check.h"
#include "updates/payload_file.h"

#include <windows.h>

std::string StagingPathFor(const std::string& target) {
    return StagingName(target, GetCurrentProcessId());
}

bool SaveVerifiedStagingFile(const std::string& staging, BrowserMessage message) {
    if (!SavePayloadToFile(staging.c_str(), message)) {
        // A file cut short by a failed write is never kept.
        DeleteOwnFile(staging);
        return false;
    }
    return KeepVerifiedFile(staging.c_str());
}

bool RenameStagedIntoPlace(const std::string& staging, const std::string& target) {
    if (MoveOwnFile(staging, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    LogError(kErrorFailedToReplace, target.c_str(), GetLastError());
    return false;
}

bool MoveStagedIntoPlace(const std::string& staging, const std::string& target) {
    if (RenameStagedIntoPlace(staging, target)) return true;
    DeleteOwnFile(staging);
    return false;
}
