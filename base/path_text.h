// Windows path texts taken apart without asking the file system. Pure text
// logic.
#pragma once

#include <string>
#include <string_view>

// The folder part of `path`: the text up to and including its last
// backslash, or empty when it has none.
std::string FolderPrefix(const std::string& path);

// True when `path` names a place on its own, whatever the current drive and
// folder: a drive letter, a colon and a backslash ("C:\Users"), or a UNC
// server and share ("\\server\share"). "\Corvanta" (the root of the
// current drive), "C:Corvanta" (the current folder of drive C) and a
// relative path are not; nor are the "\\?\" and "\\.\" forms, which no
// folder query returns.
bool IsFullPath(std::string_view path);

// True when `path` lies below `folder` (compared without regard to ASCII
// letter case), through plain names only: no ".", "..", empty level, slash
// or colon after the folder. The folder itself is not below itself, and
// nothing is below an empty folder.
bool IsPathBelowFolder(std::string_view path, std::string_view folder);
