#include "base/file_identity.h"

#include "base/win_handles.h"

FileIdentity IdentityOf(const std::string& path) {
    const UniqueHandle entry(CreateFileA(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!entry.IsValid() || !GetFileInformationByHandle(entry.Get(), &info)) return {};
    return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, true};
}
