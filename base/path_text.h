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

// The folder that holds the last level of the full path `path`, spelled so
// that it opens: "C:\A\b" gives "C:\A", "C:\b" the drive's root "C:\",
// "\\server\share\b" the share's root "\\server\share\"; the "\\?\" and
// "\\?\UNC\" forms keep their prefix ("\\?\C:\b" gives "\\?\C:\"). Empty
// for a root itself ("C:\", "\\server\share"), which no folder holds, and
// for a text that is no full path.
std::string ContainingFolder(std::string_view path);

// `name` in `folder`, one backslash between them whether or not `folder`
// ends with one (a drive root does: "R:\" and "x" give "R:\x").
std::string PathInFolder(std::string_view folder, std::string_view name);

// True when `path` lies below `folder` (compared without regard to ASCII
// letter case), through plain names only: no ".", "..", empty level, slash
// or colon after the folder. The folder itself is not below itself, and
// nothing is below an empty folder.
bool IsPathBelowFolder(std::string_view path, std::string_view folder);
