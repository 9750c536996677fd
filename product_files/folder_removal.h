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

// Removes the file, folder tree or link `name` in `folder` ("R:\" and
// "2.0.1" name "R:\2.0.1"). Every entry must lie, by the file system's own
// account, in the folder it was listed in (compared by volume serial number
// and file index, whatever the spelling of either path): an entry found
// elsewhere is a link followed by the file system and is left. A link is
// removed itself, never what it points to. Before anything in a folder tree
// goes, every program file in it is opened exclusively; when one cannot be,
// the tree is left whole (InUse). The program files stay open until they
// are deleted, so no host can start from the tree while it is being
// removed. The running image (`own`) is recognised by file identity,
// whatever the spelling of its path: when no other process runs that same
// file it is moved away once the tree is pinned, else the tree is in use.
RemovalResult RemoveEntry(const std::string& folder, const std::string& name,
                          const OwnImage* own = nullptr);

// Empty when `folder` and the folder above it are real folders (or `folder`
// is not there): neither is a link, a junction or another reparse point,
// and the file system places each in the folder above it (a drive's or a
// share's root is a folder like any other, and lies in none). Otherwise why
// not, for the log ("<path>: a link to <target>").
std::string LinkedFolderProblem(const std::string& folder);
