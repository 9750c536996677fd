#include "base/paths.h"

#include "build_settings.h"

#include <windows.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Rewritten by every GetModuleFolder call; the text is the same each time.
char moduleFolderBuffer[MAX_PATH] = {};

}  // namespace

std::string GetModulePath() {
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

const char* GetModuleFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char drive[_MAX_DRIVE] = {};
    char dir[_MAX_DIR] = {};
    char name[_MAX_FNAME] = {};
    char ext[_MAX_EXT] = {};
    _splitpath_s(path, drive, sizeof drive, dir, sizeof dir, name, sizeof name, ext, sizeof ext);
    const std::size_t dirLength = std::strlen(dir);
    if (dirLength > 0 && dir[dirLength - 1] == '\\') dir[dirLength - 1] = '\0';
    std::snprintf(moduleFolderBuffer, sizeof moduleFolderBuffer, "%s%s", drive, dir);
    return moduleFolderBuffer;
}

std::string GetProductDataFolder() {
    char folder[460] = {};
    SHGetSpecialFolderPathA(nullptr, folder, CSIDL_APPDATA, FALSE);
    return std::string(folder) + "\\Corvanta";
}

bool CreateDirectoryPath(const char* path) {
    const std::string text(path);
    const bool unc = text.size() >= 2 && text[0] == '\\' && text[1] == '\\';
    int backslashes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') continue;
        ++backslashes;
        // A UNC path's server and share levels cannot be created.
        if (unc && backslashes <= 4) continue;
        const std::string prefix = text.substr(0, i + 1);
        if (!PathFileExistsA(prefix.c_str()) && !CreateDirectoryA(prefix.c_str(), nullptr)) {
            return false;
        }
    }
    if (CreateDirectoryA(path, nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    // "Already exists" is also the answer when a file stands at the path; only
    // a directory there counts as success.
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string GetEngineLibraryPath() {
    return std::string(GetModuleFolder()) + "\\" + kEngineFileName;
}

std::string GetTemporaryFolder() {
    char buffer[MAX_PATH];
    const DWORD size = GetTempPathA(MAX_PATH, buffer);
    if (size == 0 || size >= MAX_PATH) return {};
    return std::string(buffer, size);
}
