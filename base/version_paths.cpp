#include "base/version_paths.h"

#include "base/system_library.h"
#include "build_settings.h"

#include <windows.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The host's version once a non-empty one was read; never invalidated.
char hostVersionCache[1024] = {};
// Rewritten by every GetModuleFolder call; the text is the same each time.
char moduleFolderBuffer[MAX_PATH] = {};

// The version.dll functions, from System32 (see base/system_library.h).
struct VersionFunctions {
    decltype(&::GetFileVersionInfoSizeA) getInfoSize = nullptr;
    decltype(&::GetFileVersionInfoA) getInfo = nullptr;
    decltype(&::VerQueryValueA) queryValue = nullptr;
};

// Resolved at the first version query; null when a function is missing
// (logged once by the loader), and every version then reads as empty.
const VersionFunctions* Version() {
    static const VersionFunctions* const resolved = [] {
        static VersionFunctions functions;
        const bool complete =
            ResolveSystemFunction(L"version.dll", "GetFileVersionInfoSizeA",
                                  functions.getInfoSize) &&
            ResolveSystemFunction(L"version.dll", "GetFileVersionInfoA", functions.getInfo) &&
            ResolveSystemFunction(L"version.dll", "VerQueryValueA", functions.queryValue);
        return complete ? &functions : nullptr;
    }();
    return resolved;
}

// The "%04x%04x" block name from the first Translation entry, or the fixed
// fallback when the resource has none.
std::string TranslationBlockName(const VersionFunctions& version, const void* info) {
    void* value = nullptr;
    UINT size = 0;
    if (version.queryValue(info, "\\VarFileInfo\\Translation", &value, &size) && size != 0 &&
        value != nullptr) {
        const DWORD entry = *static_cast<const DWORD*>(value);
        char name[16] = {};
        std::snprintf(name, sizeof name, "%04x%04x", static_cast<unsigned>(LOWORD(entry)),
                      static_cast<unsigned>(HIWORD(entry)));
        return name;
    }
    return "041904b0";
}

}  // namespace

std::string GetModulePath() {
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

std::string GetFileInternalVersion(const char* path) {
    const VersionFunctions* version = Version();
    if (version == nullptr) return {};
    DWORD ignored = 0;
    const DWORD size = version->getInfoSize(path, &ignored);
    if (size == 0) return {};
    std::vector<char> info(size);
    if (!version->getInfo(path, 0, size, info.data())) return {};
    const std::string query = "\\StringFileInfo\\" + TranslationBlockName(*version, info.data()) +
                              "\\CorvantaInternalVersion";
    void* value = nullptr;
    UINT length = 0;
    if (version->queryValue(info.data(), query.c_str(), &value, &length) && length != 0 &&
        value != nullptr) {
        return static_cast<const char*>(value);
    }
    return {};
}

const char* GetHostVersion() {
    if (hostVersionCache[0] != '\0') return hostVersionCache;
    const std::string version = GetFileInternalVersion(GetModulePath().c_str());
    lstrcpynA(hostVersionCache, version.c_str(), sizeof hostVersionCache);
    return hostVersionCache;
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
