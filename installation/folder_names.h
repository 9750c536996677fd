// Whether a text can stand as one folder name inside the product folder.
#pragma once

#include <string_view>

// False for an empty text, "." and "..", and any text holding a backslash, a
// slash or a colon: such a version would name the product folder itself, a
// folder elsewhere or a drive-relative path instead of one level below.
// False too for a name that Windows would not keep as written, so that it
// would open another folder, a device or nothing: a trailing dot or space
// ("2.0.3." and "..." are stripped to "2.0.3" and to nothing), a reserved
// device name, alone or before an extension, in any case ("NUL", "com1",
// "LPT1.txt", "CON .2"), the form of a short-name alias ("CORVAN~1"), and
// the characters no name may hold (control characters, < > " | ? *). The
// text is in the active code page, UTF-8 or a single-byte one.
bool IsSingleFolderName(std::string_view name);
