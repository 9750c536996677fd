// The files that a host killed in the middle of an engine update or of an
// uninstall leaves behind (their names: maintenance/leftover_names.h), found
// and removed once the process that made each one is gone. A file whose
// process still runs is its own: it may be half written or still needed to
// put an engine back.
#pragma once

#include "maintenance/leftover_names.h"

#include <windows.h>

#include <string>
#include <vector>

struct EngineLeftoverFile {
    std::string path;
    EngineLeftover leftover;
    FILETIME lastWrite;
};

// The staging and set-aside files beside the engine in `folder` whose
// process is gone, the most recently written first. Called at start-up,
// before this process writes any such file: one named with this process's
// own id is a dead predecessor's.
std::vector<EngineLeftoverFile> FindAbandonedEngineFiles(const std::string& folder);

// Deletes those files; a copy that a running host has loaded is refused by
// Windows and stays until a later start.
void RemoveAbandonedEngineFiles(const std::string& folder);

// Deletes the uninstall images in `temporaryFolder` (ending in a backslash)
// whose process is gone.
void RemoveAbandonedUninstallImages(const std::string& temporaryFolder);
