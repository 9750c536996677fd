// Windows path texts taken apart without asking the file system. Pure text
// logic.
#pragma once

#include <string>

// The folder part of `path`: the text up to and including its last
// backslash, or empty when it has none.
std::string FolderPrefix(const std::string& path);
