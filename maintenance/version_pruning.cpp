/*
 * Clears out superseded version folders one by one, checking for links before anything is deleted;
 * one that cannot go does not stop the rest.
 */
#include "maintenance/version_pruning.h"

#include "base/log.h"
#include "base/version_paths.h"
#include "maintenance/folder_removal.h"
#include "maintenance/version_names.h"

#include <vector>

void PruneOldVersions(const std::string& deployedVersion) {
    const std::string productFolder = GetProductDataFolder();
    const std::string linked = LinkedFolderProblem(productFolder);
    if (!linked.empty()) {
        LogFormatted("\n**** Error: Old version folders kept: %s \n", linked.c_str());
        return;
    }
    // A missing product folder passes the link check above but resolves to an empty string, so
    // pruning ends here without a log line.
    const std::string resolved = ResolvedPath(productFolder);
    if (resolved.empty()) return;
    for (const std::string& name : FoldersToPrune(SubfolderNames(productFolder), deployedVersion)) {
        const std::string path = productFolder + "\\" + name;
        // The second path is where the entry must really lie; one that resolves elsewhere is left,
        // not followed.
        const RemovalResult result = RemoveEntry(path, resolved + "\\" + name);
        if (result.outcome == RemovalOutcome::Removed) {
            LogFormatted("Removed old version folder: %s", path.c_str());
        } else if (result.outcome != RemovalOutcome::Missing) {
            for (const std::string& detail : result.details) {
                LogFormatted("\n**** Error: Old version folder left: %s \n", detail.c_str());
            }
        }
    }
}
