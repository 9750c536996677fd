#include "support/tree_removal.h"

#include "support/code_page_text.h"

#include <windows.h>

namespace tree_removal {

namespace {

bool RemoveEntry(const std::wstring& path, DWORD attributes);

bool RemoveChildren(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return true;
    bool whole = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        whole = RemoveEntry(folder + L"\\" + name, found.dwFileAttributes) && whole;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return whole;
}

// A reparse point (junction, symbolic link, mount point) is removed as the
// entry itself: RemoveDirectory and DeleteFile never act on its target.
bool RemoveEntry(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (folder && !link) RemoveChildren(path);
    return folder ? RemoveDirectoryW(path.c_str()) != 0 : DeleteFileW(path.c_str()) != 0;
}

}  // namespace

bool RemoveTreeWithoutFollowingLinks(const std::string& path) {
    const std::wstring wide = support::WidenCodePageText(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    return RemoveEntry(wide, attributes);
}

}  // namespace tree_removal
