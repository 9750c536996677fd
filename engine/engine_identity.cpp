#include "engine/engine_identity.h"

#include "base/file_digest.h"
#include "base/version_resource.h"
#include "trust/publisher_check.h"

#include <windows.h>

#include <optional>

EngineIdentity ReadEngineIdentity(const std::string& path) {
    EngineIdentity identity;
    identity.path = path;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return identity;
    }
    const std::optional<Sha256Digest> digest = FileSha256(path);
    // A file that exists but cannot be read (held without read sharing)
    // still shows its size, version and signer where those can be had.
    identity.present = true;
    identity.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (digest) identity.sha256 = Sha256Text(*digest);
    identity.fileVersion = GetFileVersionNumbers(path.c_str());
    identity.signer = ReadSignerName(path.c_str());
    return identity;
}
