// The files that a host killed in the middle of an update or of an
// uninstall leaves behind (their names: product_files/leftover_names.h), found
// and removed once the process that made each one is gone. A file whose
// process still runs is its own: it may be half written or still needed to
// put an engine back. Used at a host's start, by the host update and by
// the uninstall.
#pragma once

#include "product_files/leftover_names.h"

#include <windows.h>

#include <string>
#include <vector>

struct LeftoverFile {
    std::string path;
    Leftover leftover;
    FILETIME lastWrite;
};

// The staging and set-aside files of `fileName` in `folder` whose process
// is gone, the most recently written first. `writersFolder` is where the
// hosts that write them run from (a process elsewhere under the file's id
// took that id after the writer ended); empty when hosts of any folder
// write them. Called before this process writes any such file: one named
// with this process's own id is a dead predecessor's.
std::vector<LeftoverFile> FindAbandonedFiles(const std::string& folder, const char* fileName,
                                             const std::string& writersFolder);

// Deletes those files; a copy that a running host has loaded is refused by
// Windows and stays until a later start.
void RemoveAbandonedFiles(const std::string& folder, const char* fileName,
                          const std::string& writersFolder);

// Deletes the uninstall images in `folder` (the roaming folder, where an
// uninstall sets its image aside beside the product folder, or the
// temporary folder, where earlier versions did) whose process is gone.
void RemoveAbandonedUninstallImages(const std::string& folder);

// The images that uninstalls run from the deployed copy set aside beside
// the product folder, once their processes are gone: one listing of the
// roaming folder, done by every start (a messaging host's after its
// announcement).
void RemoveSetAsideUninstallImages();

// What a removal of updater folders did: the folders gone, and each part
// left with why.
struct UpdaterFolderRemoval {
    std::vector<std::string> removed;
    std::vector<std::string> left;
};

// Removes the folders of `temporaryFolder` (ending in a backslash) that host
// updates of versions older than `runningVersion` ran their updaters from
// (every version's when `runningVersion` is empty); never the folder this
// process runs from, and never a folder holding anything but an updater and
// its log.
UpdaterFolderRemoval RemoveOldUpdaterFolders(const std::string& temporaryFolder,
                                             const std::string& runningVersion);
