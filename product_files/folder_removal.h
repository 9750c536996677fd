// Removing the product's files and folders without ever following a link
// out of them, and without touching a folder a running host uses. Used by
// the uninstall, the pruning of old version folders after a host update, and
// the clean-up of what interrupted runs leave behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class RemovalOutcome {
    Removed,   // gone
    Missing,   // was not there
    InUse,     // a program file in it is open (a running host or its engine): left whole
    LinkLeft,  // a link this system cannot remove without touching its target: left
    Failed,    // something could not be removed
};

struct RemovalResult {
    RemovalOutcome outcome = RemovalOutcome::Removed;
    // For InUse, LinkLeft and Failed: each part that stayed, and why (a
    // folder that stayed lists every part of it that could not go).
    std::vector<std::string> details;
};

// The running executable, when the removal may meet it: it cannot be
// deleted while it runs, but it can be moved away.
struct OwnImage {
    std::string path;  // as the process was started (any spelling of it)
    // Moves the image, found in the tree at the given path, out of the
    // tree; false when it stays.
    std::function<bool(const std::string&)> moveAway;
};

// The path an existing file or folder resolves to (no "\\?\" prefix), the
// last level not followed when it is a link; empty when it cannot be opened.
std::string ResolvedPath(const std::string& path);

// Removes the file, folder tree or link at `path`, which must resolve to
// `expected` (its parent's resolved path, a backslash and its name): an
// entry that resolves elsewhere is a link followed by the file system and is
// left. A link is removed itself, never what it points to. Before anything
// in a folder tree goes, every program file in it is opened exclusively;
// when one cannot be, the tree is left whole (InUse). The program files
// stay open until they are deleted, so no host can start from the tree
// while it is being removed. The running image (`own`) is recognised by
// file identity, whatever the spelling of its path: when no other process
// runs that same file it is moved away once the tree is pinned, else the
// tree is in use.
RemovalResult RemoveEntry(const std::string& path, const std::string& expected,
                          const OwnImage* own = nullptr);

// Empty when `folder` and the folder above it are real folders (or `folder`
// is not there): neither is a link, a junction or another reparse point,
// and each resolves to its parent's resolved path and its own name.
// Otherwise why not, for the log ("<path>: a link to <target>").
std::string LinkedFolderProblem(const std::string& folder);
