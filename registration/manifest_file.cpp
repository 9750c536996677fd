#include "registration/manifest_file.h"

#include "base/path_text.h"
#include "base/paths.h"
#include "base/win_handles.h"
#include "registration/host_key_access.h"

#include <windows.h>
#include <shlwapi.h>

namespace {

constexpr DWORD kManifestReadLimit = 1024 * 1024;

}  // namespace

ManifestFile ReadManifestFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    // Opening connects to a pipe server without waiting; only a read would wait.
    const UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return ManifestFile::Missing;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return ManifestFile::NotAFile;
    }
    bytes.assign(kManifestReadLimit, '\0');
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes.data(), kManifestReadLimit, &read, nullptr)) {
        bytes.clear();
        return ManifestFile::Unreadable;
    }
    bytes.resize(read);
    return ManifestFile::Read;
}

std::string ManifestPathValueInAnsi(const std::string& text) {
    if (text.empty()) return {};
    const int wide =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring decoded(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), decoded.data(),
                        wide);
    const int narrow =
        WideCharToMultiByte(CP_ACP, 0, decoded.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string encoded(static_cast<size_t>(narrow), '\0');
    WideCharToMultiByte(CP_ACP, 0, decoded.data(), wide, encoded.data(), narrow, nullptr, nullptr);
    return encoded;
}

std::string ResolveManifestExecutable(const std::string& manifestPath,
                                      const std::string& pathValue) {
    std::string joined = pathValue;
    if (PathIsRelativeA(pathValue.c_str())) {
        joined = FolderPrefix(manifestPath) + pathValue;
    }
    const std::string full = GetFullPath(joined);
    return full.empty() ? joined : full;
}

bool ReadRegisteredManifestPath(KeyPlace place, const std::string& subkey, std::string& value) {
    UniqueHKey key;
    return OpenHostKeyIn(place, subkey, KEY_QUERY_VALUE, key) == ERROR_SUCCESS &&
           ReadDefaultText(key.Get(), value);
}
