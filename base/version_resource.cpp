#include "base/version_resource.h"

#include "base/paths.h"
#include "base/system_library.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

// The host's version once a non-empty one was read; never invalidated.
char hostVersionCache[1024] = {};

// The version.dll functions, from System32 (see base/system_library.h).
struct VersionFunctions {
    decltype(&::GetFileVersionInfoSizeA) getInfoSize = nullptr;
    decltype(&::GetFileVersionInfoA) getInfo = nullptr;
    decltype(&::VerQueryValueA) queryValue = nullptr;
};

// Resolved at the first version query, each missing function with its log
// line; null when any is missing, and every version then reads as empty.
const VersionFunctions* Version() {
    static const VersionFunctions* const resolved = [] {
        static VersionFunctions functions;
        SystemFunctionTable version(L"version.dll");
        version.Resolve("GetFileVersionInfoSizeA", functions.getInfoSize);
        version.Resolve("GetFileVersionInfoA", functions.getInfo);
        version.Resolve("VerQueryValueA", functions.queryValue);
        return version.Complete() ? &functions : nullptr;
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

// The version block of the file at `path`; empty when it has none or the
// version functions are missing.
std::vector<char> ReadVersionBlock(const VersionFunctions& version, const char* path) {
    DWORD ignored = 0;
    const DWORD size = version.getInfoSize(path, &ignored);
    if (size == 0) return {};
    std::vector<char> info(size);
    if (!version.getInfo(path, 0, size, info.data())) return {};
    return info;
}

}  // namespace

std::string GetFileInternalVersion(const char* path) {
    const VersionFunctions* version = Version();
    if (version == nullptr) return {};
    const std::vector<char> info = ReadVersionBlock(*version, path);
    if (info.empty()) return {};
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

std::string GetFileVersionNumbers(const char* path) {
    const VersionFunctions* version = Version();
    if (version == nullptr) return {};
    std::vector<char> info = ReadVersionBlock(*version, path);
    if (info.empty()) return {};
    void* value = nullptr;
    UINT length = 0;
    if (!version->queryValue(info.data(), "\\", &value, &length) || value == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    char text[64] = {};
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
                  LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                  LOWORD(fixed->dwFileVersionLS));
    return text;
}

const char* GetHostVersion() {
    if (hostVersionCache[0] != '\0') return hostVersionCache;
    const std::string version = GetFileInternalVersion(GetModulePath().c_str());
    lstrcpynA(hostVersionCache, version.c_str(), sizeof hostVersionCache);
    return hostVersionCache;
}
