// Removal of a test's folders that never reaches through a link: a
// junction or symbolic link below the folder goes itself, what it leads to
// stays. Shared by the test programs and the test bundle's runner (no
// GoogleTest here).
#pragma once

#include <string>

namespace tree_removal {

// Removes `path` (a folder with everything below it, or a file), clearing
// read-only marks first. Returns false when something stayed.
bool RemoveTreeWithoutFollowingLinks(const std::string& path);

}  // namespace tree_removal
