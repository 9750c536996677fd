// Whether a text can stand as one folder name inside the product folder.
#pragma once

#include <string_view>

// False for an empty text, "." and "..", and any text holding a backslash, a
// slash or a colon: such a version would name the product folder itself, a
// folder elsewhere or a drive-relative path instead of one level below.
bool IsSingleFolderName(std::string_view name);
