// The host update (updateNative): a new build of the host run as an updater
// from the temporary folder, or the earlier single-folder layout restored.
#include "updates/host_update.h"

#include "base/file_operations.h"
#include "base/log.h"
#include "base/log_texts.h"
#include "base/paths.h"
#include "base/win_handles.h"
#include "build_settings.h"
#include "installation/folder_names.h"
#include "product_files/leftover_files.h"
#include "registration/manifest.h"
#include "registration/registration.h"
#include "trust/publisher_check.h"
#include "updates/payload_file.h"
#include "updates/staged_file.h"

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <string>

namespace {

constexpr char kFirefoxExecutableName[] = "corvanta-firefox-plugin.exe";
constexpr char kRestoredManifestName[] = "\\corvanta-native-manifest.json";

// Where the restore puts the executable and its manifest.
struct RestoreLayout {
    std::string folder;
    std::string executableName;
    std::string executable;
    std::string manifest;
};

RestoreLayout RestoreLayoutFor(const std::string& productFolder, BrowserFamily family) {
    const bool firefox = family == BrowserFamily::Firefox;
    RestoreLayout layout;
    layout.folder = firefox ? productFolder + "\\firefox" : productFolder;
    layout.executableName = firefox ? kFirefoxExecutableName : kHostExeName;
    layout.executable = layout.folder + "\\" + layout.executableName;
    layout.manifest = layout.folder + kRestoredManifestName;
    return layout;
}

// Opens the updater with read sharing only, then checks it: while the handle
// stays open nothing can replace the file, so what starts is what was
// checked. A file that fails is deleted; the result is then not valid.
UniqueHandle PinVerifiedUpdater(const std::string& updater) {
    UniqueHandle pinned = OpenOwnFile(updater, GENERIC_READ, FILE_SHARE_READ);
    PublisherCheck check = PublisherCheck::BadSignature;
    if (pinned.IsValid() && VerifyPublisher(updater.c_str(), &check)) return pinned;
    pinned.Reset();
    RejectFile(updater.c_str(), check);
    return UniqueHandle();
}

// True when the updater ended within the wait with exit code 0.
bool WaitForUpdater(const UniqueHandle& process) {
    const DWORD waitMilliseconds = static_cast<DWORD>(updaterWaitSeconds) * 1000;
    if (WaitForSingleObject(process.Get(), waitMilliseconds) != WAIT_OBJECT_0) {
        LogMessage(kLogUpdaterTimeout);
        TerminateProcess(process.Get(), 0);
        return false;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.Get(), &code);
    LogFormatted(kLogUpdaterFinished, static_cast<int>(code));
    return code == 0;
}

bool StartAndWait(const std::string& updater, BrowserFamily family) {
    UniqueHandle pinned = PinVerifiedUpdater(updater);
    if (!pinned.IsValid()) return false;
    const std::string parameters =
        family == BrowserFamily::Firefox ? "--update --firefox" : "--update";
    LogFormatted(kLogExecuting, updater.c_str());
    LogFormatted(kLogUpdaterWait, updaterWaitSeconds);

    // The updater gets no handle of the browser's pipes: the host's own are
    // not inheritable, and its standard handles lead to the null device by
    // now (channel/browser_pipes.h), so an updater that outlived the wait
    // could not keep the browser from seeing the host's end.
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    // No error box: the host update never shows one, even when the start fails.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = updater.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOW;
    if (!ShellExecuteExA(&info) || info.hProcess == nullptr) {
        LogMessage("Error executing child process.");
        return false;
    }
    const UniqueHandle process(info.hProcess);
    pinned.Reset();
    return WaitForUpdater(process);
}

// Keeps an executable already in place only when it passes the publisher
// check (a file cut short, or of another publisher, is deleted); otherwise
// writes the one from the message under its staging name and renames it
// into place once verified, so the manifest never names a partial file.
bool PlaceRestoredExecutable(const RestoreLayout& layout, BrowserMessage message) {
    // Staging files of restores that were killed: any host may have written
    // them, from whichever version folder.
    RemoveAbandonedFiles(layout.folder, layout.executableName.c_str(), std::string());
    if (PathFileExistsA(layout.executable.c_str()) && KeepVerifiedFile(layout.executable.c_str()))
        return true;
    const std::string staging = StagingPathFor(layout.executable);
    if (!SaveVerifiedStagingFile(staging, message)) return false;
    return MoveStagedIntoPlace(staging, layout.executable);
}

}  // namespace

bool RunHostUpdater(BrowserFamily caller, BrowserMessage message, const char* version) {
    if (version == nullptr || *version == '\0') return RestorePreviousUpdater(caller, message);
    if (!IsSingleFolderName(version)) {
        LogError(kErrorVersionNotAFolderName, version);
        return false;
    }
    const std::string temporary = GetTemporaryFolder();
    if (temporary.empty()) {
        LogMessage("Error creating temporary folder.");
        return false;
    }
    LogFormatted(kLogObtainedTempFolder, temporary.c_str());
    const std::string folder = temporary + version;
    const std::string updater = folder + "\\" + kHostExeName;
    LogFormatted(kLogCreatedDirectory, CreateDirectoryPath(folder.c_str()) ? 1 : 0);
    if (!SavePayloadToFile(updater.c_str(), message)) return false;
    return StartAndWait(updater, caller);
}

bool RestorePreviousUpdater(BrowserFamily caller, BrowserMessage message) {
    const std::optional<std::string> productFolder = GetProductDataFolder();
    LogMessage(kLogDowngrading);
    if (!productFolder) {
        LogError(kErrorNoRoamingFolder);
        return false;
    }
    const RestoreLayout layout = RestoreLayoutFor(*productFolder, caller);
    CreateDirectoryPath(layout.folder.c_str());
    if (!PlaceRestoredExecutable(layout, message)) return false;

    // The running host's own file holds the template; argument 0 is only
    // the text it was started by.
    const std::string program = GetModulePath();
    if (!ExtractManifest(caller, program.c_str(), layout.executableName.c_str(),
                         layout.manifest.c_str())) {
        LogError(kErrorFailedToExtractManifest);
        return false;
    }
    if (caller != BrowserFamily::Firefox) return true;
    LogMessage(kLogPatchingFirefoxRegistry);
    const RegistrationOutcome outcome = RegisterNativeHost(
        BrowserFamily::Firefox, layout.manifest.c_str(), RegistrationWording::UpdateWording);
    return outcome != RegistrationOutcome::KeyNotCreated;
}
