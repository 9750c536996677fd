#include "installation/deployment.h"

#include <windows.h>
#include <shlwapi.h>

#include <string>

#include "base/file_identity.h"
#include "base/file_operations.h"
#include "base/log.h"
#include "base/log_texts.h"
#include "base/paths.h"
#include "base/version_resource.h"
#include "base/win_handles.h"
#include "installation/deployment_layout.h"
#include "installation/dialog_texts.h"
#include "installation/folder_names.h"
#include "registration/manifest.h"
#include "registration/registration.h"

namespace {

void ShowDeploymentBox(const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), kDeploymentErrorCaption, MB_OK | MB_ICONERROR);
}

// A version such as "" or ".." would put the executable into the product
// folder itself, or elsewhere, and give the manifest a root-relative
// "path"; it fails like a folder that cannot be created.
bool PrepareFolder(const DeploymentLayout& layout, const std::string& version,
                   bool suppressDialogs) {
    bool exists = false;
    if (IsSingleFolderName(version)) {
        exists = CreateDirectoryPath(layout.deploymentFolder.c_str());
        LogFormatted(kLogCreatedDirectory, exists ? 1 : 0);
    } else {
        LogError(kErrorVersionNotUsable, version.c_str());
    }
    if (!exists && !suppressDialogs) ShowDeploymentBox(FolderDialogText(layout.deploymentFolder));
    return exists;
}

// Any file at the deployed path counts as an installed host, so the copy goes
// to a name of its own and is renamed into place only once complete and on
// the disk: a copy cut short never passes for the executable.
bool CopyIntoPlace(const std::string& copySource, const DeploymentLayout& layout) {
    if (CopyOwnFile(copySource, layout.partialExe) && FlushOwnFile(layout.partialExe) &&
        MoveOwnFile(layout.partialExe, layout.deployedExe,
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    DeleteOwnFile(layout.partialExe);
    return false;
}

// A file of that name in the version's folder counts as the right one, and
// is never moved or rewritten: browsers start it by that name at any moment.
// The host run from its own deployment folder is that very file.
bool PlaceExecutable(const DeployOptions& options, const DeploymentLayout& layout,
                     bool suppressDialogs) {
    LogMessage(kLogCopyingMyself);
    if (PathFileExistsA(layout.deployedExe.c_str())) {
        LogMessage(SameFile(options.sourcePath, layout.deployedExe) ? kLogTargetIsSource
                                                                    : kLogTargetExists);
        return true;
    }
    if (CopyIntoPlace(options.sourcePath, layout)) return true;
    LogError(kErrorFailedToCopyExecutable);
    if (!suppressDialogs) {
        ShowMaintenanceError(("Error copying native host to:\r\n" + layout.deployedExe).c_str());
    }
    return false;
}

bool WriteManifest(const DeployOptions& options, const DeploymentLayout& layout,
                   bool suppressDialogs) {
    if (ExtractManifest(options.family, layout.deployedExe.c_str(), layout.manifestPathText.c_str(),
                        layout.manifestPath.c_str())) {
        return true;
    }
    LogError(kErrorFailedToExtractManifest);
    if (!suppressDialogs) {
        ShowMaintenanceError(("Error copying manifest file to:\r\n" + layout.manifestPath).c_str());
    }
    return false;
}

bool Register(const DeployOptions& options, const DeploymentLayout& layout, bool suppressDialogs) {
    LogMessage(kLogWritingRegistry);
    const RegistrationOutcome outcome = RegisterNativeHost(
        options.family, layout.manifestPath.c_str(), RegistrationWording::InstallWording);
    if (outcome == RegistrationOutcome::KeyNotCreated && !suppressDialogs) {
        ShowRegistryError("Error registering Corvanta Native Host");
    }
    return outcome == RegistrationOutcome::Registered;
}

}  // namespace

bool DeployHost(const DeployOptions& options, bool suppressDialogs) {
    LogFormatted(kLogTargetFamily,
                 options.family == BrowserFamily::Firefox ? "Firefox" : "Chromium");
    const std::string version = GetFileInternalVersion(options.sourcePath.c_str());
    const std::optional<std::string> productFolder = GetProductDataFolder();
    if (!productFolder) {
        LogError(kErrorNoRoamingFolder);
        if (!suppressDialogs) {
            ShowMaintenanceError(
                "The roaming application-data folder (%APPDATA%) of this user is not available");
        }
        return false;
    }
    const DeploymentLayout layout = MakeDeploymentLayout(*productFolder, version, options.family);
    LogFormatted("Using folder for deployment: %s", layout.deploymentFolder.c_str());
    if (!PrepareFolder(layout, version, suppressDialogs)) return false;
    if (!PlaceExecutable(options, layout, suppressDialogs)) return false;
    // Never copied: a host started from this folder asks the extension for it.
    DeleteOwnFile(layout.engineLibrary);
    if (!WriteManifest(options, layout, suppressDialogs)) return false;
    return Register(options, layout, suppressDialogs);
}

void ShowMaintenanceError(const char* detail) { ShowDeploymentBox(MaintenanceErrorText(detail)); }

void ShowRegistryError(const char* detail) { ShowDeploymentBox(RegistryErrorText(detail)); }
