// Listing the entries of a folder.
#pragma once

#include <string>
#include <vector>

// The names of the folders directly inside `folder`, links to folders
// included; empty when it cannot be listed.
std::vector<std::string> SubfolderNames(const std::string& folder);
