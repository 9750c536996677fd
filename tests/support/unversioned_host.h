// A copy of the host without its version resource, for what the host does
// when it cannot read its own version.
#pragma once

#include <string>

namespace harness {

// Copies the host into `folder` (as CopyHost does) and removes the copy's
// version resource; returns the copy's path. Wine's UpdateResourceA does not
// delete a resource given no data, so the copy's resources are written anew
// from all the others.
std::string CopyHostWithoutVersion(const std::string& folder);

}  // namespace harness
