// Reading a registered host manifest from disk (for the status report and
// the pruning of old version folders), and where its "path" leads.
#pragma once

#include "registration/host_keys.h"

#include <string>

enum class ManifestFile {
    Read,        // a file on disk, its bytes read
    Missing,     // nothing can be opened at the path
    NotAFile,    // a pipe, a device or another object that is no file on disk: never read
    Unreadable,  // a file on disk whose bytes could not be read
};

// Reads at most 1 MiB (larger files are no manifest a browser would read).
// Only a file on disk is read: reading a pipe or a device named by a
// registry value could wait for ever.
ManifestFile ReadManifestFile(const std::string& path, std::string& bytes);

// The manifest's UTF-8 "path" value in the ANSI code page, as the other paths.
std::string ManifestPathValueInAnsi(const std::string& utf8);

// The executable a manifest at `manifestPath` names with `pathValue`: both
// browser families resolve a relative "path" against the manifest's folder.
std::string ResolveManifestExecutable(const std::string& manifestPath,
                                      const std::string& pathValue);

// The default value of the host key `subkey` in `place` when it is a REG_SZ
// text.
bool ReadRegisteredManifestPath(KeyPlace place, const std::string& subkey, std::string& value);
