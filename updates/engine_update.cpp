// The engine library update (updateDLL).
#include "updates/engine_update.h"

#include "base/file_operations.h"
#include "base/log.h"
#include "base/log_texts.h"
#include "base/paths.h"
#include "build_settings.h"
#include "product_files/leftover_files.h"
#include "trust/publisher_check.h"
#include "updates/staged_file.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr unsigned kSetAsideAttempts = 100;

// Renames the working engine to a free name of its own beside it. Windows
// refuses to replace or delete a library that some process has loaded (a
// second browser or profile runs its own host from this folder), but lets
// it be renamed; that process keeps using the renamed file.
bool SetAsideEngine(const std::string& target, std::string& aside) {
    for (unsigned n = 0; n < kSetAsideAttempts; ++n) {
        aside = SetAsideName(target, GetCurrentProcessId(), n);
        if (MoveOwnFile(target, aside, MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            LogError(kErrorFailedToReplace, target.c_str(), error);
            return false;
        }
    }
    LogError("Failed to replace %s (no free name)", target.c_str());
    return false;
}

// Moves the verified staging file over the working engine: the old one is
// set aside first and put back when the new one cannot take its name.
bool ReplaceWorkingEngine(const std::string& staging, const std::string& target) {
    if (!PathFileExistsA(target.c_str())) return MoveStagedIntoPlace(staging, target);
    std::string aside;
    if (!SetAsideEngine(target, aside)) {
        DeleteOwnFile(staging);
        return false;
    }
    // The old engine takes its name back before the staging file goes: a
    // kill in between leaves both, and the next start restores one.
    if (!RenameStagedIntoPlace(staging, target)) {
        MoveOwnFile(aside, target, MOVEFILE_WRITE_THROUGH);
        DeleteOwnFile(staging);
        return false;
    }
    // Refused while a host still has it loaded (this one, most often): no
    // wait would help, and a later start removes it.
    DeleteOwnFile(aside, FileTries::Once);
    return true;
}

// Writes and verifies the received engine under its staging name, then
// moves it into place. Any failure removes the staging file and leaves the
// old engine as it was.
bool ReplaceEngineLibrary(BrowserMessage message) {
    const std::string target = GetEngineLibraryPath();
    if (target.empty()) return false;
    const std::string staging = StagingPathFor(target);
    if (!SaveVerifiedStagingFile(staging, message)) return false;
    return ReplaceWorkingEngine(staging, target);
}

bool HasStagingOf(const std::vector<LeftoverFile>& files, uint32_t pid) {
    return std::any_of(files.begin(), files.end(), [pid](const LeftoverFile& file) {
        return file.leftover.kind == LeftoverKind::Staging && file.leftover.pid == pid;
    });
}

// True when an engine stands at `target` after all: another host starting
// at the same time put one back first (it moved the copy this one was
// checking, or held it while this one tried to move it).
bool RestoredMeanwhile(const std::string& target) {
    if (!PathFileExistsA(target.c_str())) return false;
    LogFormatted(kLogEngineRestoredMeanwhile, kEngineFileName);
    return true;
}

// Never over an engine that appeared meanwhile: no MOVEFILE_REPLACE_EXISTING.
// Only a copy that passes the check a received engine passes is put back:
// anyone who can write beside the host can leave a file under the name of
// an update's leftover. A refused copy is not deleted here; the removal of
// abandoned update files after the announcement takes it with the rest.
// The move waits out a hold: a second host starting at the same time holds
// the copy open for its own publisher check.
bool RestoreFrom(const LeftoverFile& file, const std::string& target) {
    PublisherCheck check = PublisherCheck::BadSignature;
    if (!VerifyPublisher(file.path.c_str(), &check)) {
        if (RestoredMeanwhile(target)) return true;
        LogError(kErrorEngineNotRestored, DescribePublisherCheck(check), kEngineFileName,
                 file.path.c_str());
        return false;
    }
    if (!MoveOwnFile(file.path, target, MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        if (RestoredMeanwhile(target)) return true;
        LogError(kErrorEngineRestoreFailed, kEngineFileName, file.path.c_str(),
                 static_cast<unsigned long>(error));
        return false;
    }
    LogFormatted(kLogRestoredEngine, kEngineFileName, file.path.c_str());
    return true;
}

// What RestoreInterruptedEngineUpdate may take: a staging copy, and a
// set-aside copy while the staging file of the same update is there too.
bool IsCandidate(const LeftoverFile& file, const std::vector<LeftoverFile>& files) {
    return file.leftover.kind == LeftoverKind::Staging || HasStagingOf(files, file.leftover.pid);
}

// A candidate that would be put back: one that fails the publisher check
// never is.
bool IsRestorable(const LeftoverFile& file, const std::vector<LeftoverFile>& files) {
    return IsCandidate(file, files) && VerifyPublisher(file.path.c_str());
}

}  // namespace

bool UpdateEngineLibrary(BrowserMessage message) {
    if (!message.Text().empty()) {
        LogFormatted(kLogUpdatingEngine, kEngineFileName);
        if (ReplaceEngineLibrary(message)) {
            LogMessage(kLogDone);
            return true;
        }
        LogError(kErrorEngineNotSaved, kEngineFileName);
    }
    LogError(kErrorEngineUpdateFailed);
    return false;
}

std::string EngineUpdateFailedText() { return std::string("Error updating ") + kEngineFileName; }

bool RestoreInterruptedEngineUpdate() {
    const std::string target = GetEngineLibraryPath();
    if (target.empty() || PathFileExistsA(target.c_str())) return false;
    const std::string folder = GetModuleFolder();
    const std::vector<LeftoverFile> files = FindAbandonedFiles(folder, kEngineFileName, folder);
    for (const LeftoverFile& file : files) {
        if (file.leftover.kind == LeftoverKind::Staging && RestoreFrom(file, target)) {
            return true;
        }
    }
    // A set-aside copy only while the staging file of the same update is
    // there too: without it that update was done, and the engine was removed
    // since (a deployment does so) for the extension to send a new one.
    for (const LeftoverFile& file : files) {
        if (file.leftover.kind == LeftoverKind::SetAside && IsCandidate(file, files) &&
            RestoreFrom(file, target)) {
            return true;
        }
    }
    return false;
}

void RemoveEngineUpdateLeftovers() {
    const std::string folder = GetModuleFolder();
    if (folder.empty()) return;
    const std::string target = folder + "\\" + kEngineFileName;
    const std::vector<LeftoverFile> files = FindAbandonedFiles(folder, kEngineFileName, folder);
    // Checked once, before any deletion.
    const bool engineMissing = !PathFileExistsA(target.c_str());
    for (const LeftoverFile& file : files) {
        // The next start may still put an engine back from it (this start's
        // restore was refused, or a host starting beside it is restoring).
        if (engineMissing && IsRestorable(file, files)) {
            LogFormatted(kLogKeptRestorableCopy, file.path.c_str(), target.c_str());
            continue;
        }
        // At a start of a messaging host: one try, the next start tries again.
        DeleteOwnFile(file.path, FileTries::Once);
    }
}
