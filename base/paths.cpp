#include "base/paths.h"

#include "base/path_text.h"
#include "build_settings.h"

#include <windows.h>

#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string>

namespace {

// The longest path Windows knows, in UTF-16 units with the terminator.
constexpr DWORD kLongestPath = 32768;

// For the calls that answer the length they need, terminator included,
// when the buffer is too small, and the length without it when the text
// fits: asked once more with the room they asked for. Empty on failure.
template <typename Char, typename Query>
std::basic_string<Char> QueryWhole(Query query) {
    std::basic_string<Char> buffer(MAX_PATH + 1, Char{});
    DWORD length = query(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length >= buffer.size()) {
        buffer.assign(length, Char{});
        length = query(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length >= buffer.size()) return {};
    }
    buffer.resize(length);
    return buffer;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Without the shell's verification (a roaming folder that does not exist,
// or a query that failed and left its buffer empty) there is no folder:
// SHGetSpecialFolderPathA's empty answer made "\Corvanta" at the root of
// the current drive, where every user may change what lies inside.
std::wstring RoamingFolder() {
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
    std::wstring text = SUCCEEDED(result) && folder != nullptr ? folder : L"";
    CoTaskMemFree(folder);
    return text;
}

}  // namespace

std::string NarrowPath(const wchar_t* path, size_t length) {
    if (length == 0) return {};
    const int units = static_cast<int>(length);
    // UTF-8 takes neither flag nor default character, and holds every path.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* defaultFlag = utf8 ? nullptr : &usedDefault;
    const int bytes =
        WideCharToMultiByte(CP_ACP, flags, path, units, nullptr, 0, nullptr, defaultFlag);
    if (bytes <= 0 || usedDefault) return {};
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, flags, path, units, narrow.data(), bytes, nullptr, defaultFlag);
    return usedDefault ? std::string() : narrow;
}

std::string GetModulePath() {
    // GetModuleFileNameW cuts the path to the buffer and says so only by
    // filling it: the buffer grows until the path fits.
    for (DWORD size = MAX_PATH; size <= kLongestPath; size *= 2) {
        std::wstring path(size, L'\0');
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
        if (length == 0) return {};
        if (length < size) return NarrowPath(path.data(), length);
    }
    return {};
}

std::string GetModuleFolder() {
    const std::string folder = FolderPrefix(GetModulePath());
    return folder.empty() ? folder : folder.substr(0, folder.size() - 1);
}

std::optional<std::string> GetProductDataFolder() {
    const std::wstring roaming = RoamingFolder();
    const std::string narrow = NarrowPath(roaming.data(), roaming.size());
    if (!IsFullPath(narrow) || !IsFolder(roaming)) return std::nullopt;
    return (narrow.back() == '\\' ? narrow : narrow + "\\") + "Corvanta";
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
    const std::string folder = GetModuleFolder();
    return folder.empty() ? folder : folder + "\\" + kEngineFileName;
}

std::string GetTemporaryFolder() {
    const std::wstring folder =
        QueryWhole<wchar_t>([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
    return NarrowPath(folder.data(), folder.size());
}

std::string GetProcessImagePath(void* process) {
    for (DWORD capacity = MAX_PATH; capacity <= kLongestPath; capacity *= 2) {
        std::wstring path(capacity, L'\0');
        DWORD length = capacity;
        if (QueryFullProcessImageNameW(process, 0, path.data(), &length)) {
            return NarrowPath(path.data(), length);
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    }
    return {};
}

std::string GetFinalPath(void* handle) {
    const std::wstring path = QueryWhole<wchar_t>([handle](wchar_t* buffer, DWORD size) {
        return GetFinalPathNameByHandleW(handle, buffer, size, VOLUME_NAME_DOS);
    });
    return NarrowPath(path.data(), path.size());
}

std::string GetFullPath(const std::string& path) {
    return QueryWhole<char>([&path](char* buffer, DWORD size) {
        return GetFullPathNameA(path.c_str(), size, buffer, nullptr);
    });
}
