// Which file a path leads to, whatever its spelling.
#pragma once

#include <windows.h>

#include <string>

// The volume serial number and file index: the same file under any
// spelling of its path (another drive letter, an 8.3 name, another letter
// case, a relative path, a hard link). Two identities compare equal only
// when both were read.
struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool known = false;
    bool operator==(const FileIdentity& other) const {
        return known && other.known && volume == other.volume && indexHigh == other.indexHigh &&
               indexLow == other.indexLow;
    }
};

// The identity of the file or folder at `path` (a link is followed); not
// known when it cannot be opened.
FileIdentity IdentityOf(const std::string& path);

// The identity of the file or folder open as `handle`; not known when it
// cannot be read.
FileIdentity IdentityOfOpen(HANDLE handle);

// True when both paths lead to one file.
inline bool SameFile(const std::string& a, const std::string& b) {
    return IdentityOf(a) == IdentityOf(b);
}
