// After a host update: the version folders older than the one just deployed
// go, except the newest of them (the fall-back for a failed update).
#pragma once

#include <string>

// Removes the old version folders under the product folder, each removal
// and each folder left (in use, or holding a link) logged.
void PruneOldVersions(const std::string& deployedVersion);
