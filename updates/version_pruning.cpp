#include "updates/version_pruning.h"

#include "base/directory_listing.h"
#include "base/log.h"
#include "base/log_texts.h"
#include "base/path_text.h"
#include "base/paths.h"
#include "base/version_resource.h"
#include "build_settings.h"
#include "installation/version_names.h"
#include "product_files/folder_removal.h"
#include "product_files/product_entries.h"
#include "registration/host_keys.h"
#include "registration/manifest_file.h"
#include "registration/manifest_reading.h"
#include "trust/publisher_check.h"

#include <windows.h>

#include <vector>

namespace {

// The version folder a manifest's "path" leads into, when it leads into the
// product folder; empty otherwise.
std::string FolderNamedBy(const std::string& manifestPath, const ManifestMembers& members,
                          const std::string& productFolder) {
    const auto path = members.strings.find("path");
    if (path == members.strings.end()) return {};
    const std::string executable =
        ResolveManifestExecutable(manifestPath, ManifestPathValueInAnsi(path->second));
    if (!IsPathBelowFolder(executable, productFolder)) return {};
    const std::string rest = executable.substr(productFolder.size() + 1);
    const size_t end = rest.find('\\');
    return end == std::string::npos ? std::string() : rest.substr(0, end);
}

// The folders that the manifests registered for any browser, in any place
// (either view of the machine's hive too), start the host from. False
// when a registered manifest in the product folder cannot be read: what it
// names is then unknown.
bool FoldersNamedByManifests(const std::string& productFolder, std::vector<std::string>& named) {
    for (BrowserFamily family : {BrowserFamily::Chromium, BrowserFamily::Firefox}) {
        for (const std::string& subkey : HostKeyPaths(family)) {
            for (KeyPlace place : kKeyPlaces) {
                std::string manifest;
                if (!ReadRegisteredManifestPath(place, subkey, manifest) ||
                    !IsPathBelowFolder(manifest, productFolder)) {
                    continue;
                }
                std::string bytes;
                const ManifestFile file = ReadManifestFile(manifest, bytes);
                if (file == ManifestFile::Unreadable) {
                    LogError(
                        "Old version folders kept: the manifest %s cannot "
                        "be read",
                        manifest.c_str());
                    return false;
                }
                const auto members =
                    file == ManifestFile::Read ? ReadManifestMembers(bytes) : std::nullopt;
                if (!members) continue;  // no browser starts anything from it
                const std::string folder = FolderNamedBy(manifest, *members, productFolder);
                if (!folder.empty()) named.push_back(folder);
            }
        }
    }
    return true;
}

// A fall-back must be able to run: its executable a whole file (its version
// resource reads) of the host's publisher. A host that does not pass the
// check itself (an unsigned build) has no publisher to compare with and
// judges by the file alone.
bool IsUsableFallBack(const std::string& folder, bool comparePublisher) {
    const std::string executable = folder + "\\" + kHostExeName;
    const DWORD attributes = GetFileAttributesA(executable.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        return false;
    }
    if (GetFileInternalVersion(executable.c_str()).empty()) return false;
    return !comparePublisher || VerifyPublisher(executable.c_str());
}

}  // namespace

void PruneOldVersions(const std::string& deployedVersion) {
    const std::optional<std::string> product = GetProductDataFolder();
    if (!product) return;
    const std::string& productFolder = *product;
    const std::string linked = LinkedFolderProblem(productFolder);
    if (!linked.empty()) {
        LogError(kErrorOldVersionFoldersKept, linked.c_str());
        return;
    }
    std::vector<std::string> named;
    if (!FoldersNamedByManifests(productFolder, named)) return;
    const bool comparePublisher = VerifyPublisher(GetModulePath().c_str());
    const auto usable = [&](const std::string& name) {
        return IsUsableFallBack(productFolder + "\\" + name, comparePublisher);
    };
    for (const std::string& name :
         FoldersToPrune(SubfolderNames(productFolder), deployedVersion, named, usable)) {
        const std::string path = productFolder + "\\" + name;
        const RemovalResult result = RemoveEntry(productFolder, name);
        if (result.outcome == RemovalOutcome::Removed) {
            LogFormatted(kLogRemovedOldVersionFolder, path.c_str());
        } else if (result.outcome != RemovalOutcome::Missing) {
            for (const std::string& detail : result.details) {
                LogError(kErrorOldVersionFolderLeft, detail.c_str());
            }
        }
    }
}
