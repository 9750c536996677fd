// Listing the entries of a folder: the one FindFirstFile loop of the host.
#pragma once

#include "base/win_handles.h"

#include <windows.h>

#include <string>
#include <vector>

namespace listing_detail {

inline HANDLE FindFirst(const char* pattern, WIN32_FIND_DATAA& found) {
    return FindFirstFileA(pattern, &found);
}
inline HANDLE FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW& found) {
    return FindFirstFileW(pattern, &found);
}
inline BOOL FindNext(HANDLE find, WIN32_FIND_DATAA& found) { return FindNextFileA(find, &found); }
inline BOOL FindNext(HANDLE find, WIN32_FIND_DATAW& found) { return FindNextFileW(find, &found); }
inline bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}
inline bool IsDotEntry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace listing_detail

// Calls `visit(found)` for every entry that FindFirstFile finds for
// `pattern` ("<folder>\*", or a folder and a wildcard name), leaving out
// "." and "..". `found` is the caller's, so that a caller short of stack can
// keep it elsewhere; nothing here allocates. Deleting the entry just visited
// does not disturb the listing. False when nothing matches or the folder
// cannot be listed.
template <typename FindData, typename Char, typename Visit>
bool ForEachListedEntry(const Char* pattern, FindData& found, Visit visit) {
    UniqueFindHandle find(listing_detail::FindFirst(pattern, found));
    if (!find.IsValid()) return false;
    do {
        if (!listing_detail::IsDotEntry(found.cFileName))
            visit(static_cast<const FindData&>(found));
    } while (listing_detail::FindNext(find.Get(), found));
    return true;
}

template <typename Visit>
bool ForEachListedEntry(const std::string& pattern, Visit visit) {
    WIN32_FIND_DATAA found{};
    return ForEachListedEntry(pattern.c_str(), found, visit);
}

// The names of the folders directly inside `folder`, links to folders
// included; empty when it cannot be listed.
std::vector<std::string> SubfolderNames(const std::string& folder);

// The attributes that the listing of its parent shows for the entry at
// `path` (Wine marks a folder link there only); 0 when it is not found.
DWORD ListedAttributes(const std::string& path);
