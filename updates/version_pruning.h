// After a host update: the version folders older than the one just deployed
// go, except the fall-back for a failed update (the newest of them whose
// host can run) and every folder a registered manifest still names (the
// other browser family may not have updated yet).
#pragma once

#include <string>

// Removes the old version folders under the product folder, each removal
// and each folder left (in use, or holding a link) logged. Nothing goes
// when the product folder is a link or a registered manifest in it cannot
// be read.
void PruneOldVersions(const std::string& deployedVersion);
