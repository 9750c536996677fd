#include "host/collected_engine_identity.h"

#include "base/file_operations.h"
#include "base/system_library.h"
#include "base/win_handles.h"
#include "trust/publisher_check.h"

#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <vector>

namespace {

// "a.b.c.d" of the fixed file information; empty without a version resource.
std::string FixedFileVersion(const std::string& path) {
    decltype(&::GetFileVersionInfoSizeA) getInfoSize = nullptr;
    decltype(&::GetFileVersionInfoA) getInfo = nullptr;
    decltype(&::VerQueryValueA) queryValue = nullptr;
    SystemFunctionTable version(L"version.dll");
    version.Resolve("GetFileVersionInfoSizeA", getInfoSize);
    version.Resolve("GetFileVersionInfoA", getInfo);
    version.Resolve("VerQueryValueA", queryValue);
    if (!version.Complete()) return {};
    DWORD ignored = 0;
    const DWORD size = getInfoSize(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<char> info(size);
    if (!getInfo(path.c_str(), 0, size, info.data())) return {};
    void* value = nullptr;
    UINT length = 0;
    if (!queryValue(info.data(), "\\", &value, &length) || value == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    char text[64];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", HIWORD(fixed->dwFileVersionMS),
                  LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                  LOWORD(fixed->dwFileVersionLS));
    return text;
}

struct CryptProviderTraits {
    using Value = HCRYPTPROV;
    static Value None() { return 0; }
    static bool IsValid(Value value) { return value != 0; }
    static bool Close(Value value) { return CryptReleaseContext(value, 0) != FALSE; }
};
struct CryptHashTraits {
    using Value = HCRYPTHASH;
    static Value None() { return 0; }
    static bool IsValid(Value value) { return value != 0; }
    static bool Close(Value value) { return CryptDestroyHash(value) != FALSE; }
};

// The SHA-256 of the open file from its start, and its size; false, with
// the Windows error in `error`, when it cannot be read.
bool HashFile(HANDLE file, std::string& digest, ULONGLONG& size, DWORD& error) {
    UniqueResource<CryptProviderTraits> provider;
    UniqueResource<CryptHashTraits> hash;
    if (!CryptAcquireContextW(provider.Put(), nullptr, nullptr, PROV_RSA_AES,
                              CRYPT_VERIFYCONTEXT | CRYPT_SILENT) ||
        !CryptCreateHash(provider.Get(), CALG_SHA_256, 0, 0, hash.Put())) {
        error = GetLastError();
        return false;
    }
    std::vector<BYTE> buffer(1 << 16);
    size = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
            error = GetLastError();
            return false;
        }
        if (read == 0) break;
        size += read;
        if (!CryptHashData(hash.Get(), buffer.data(), read, 0)) {
            error = GetLastError();
            return false;
        }
    }
    BYTE value[32] = {};
    DWORD length = sizeof value;
    if (!CryptGetHashParam(hash.Get(), HP_HASHVAL, value, &length, 0) || length != sizeof value) {
        error = GetLastError();
        return false;
    }
    digest = HexText(std::string(reinterpret_cast<const char*>(value), length));
    return true;
}

}  // namespace

EngineFacts ReadCollectedEngineIdentity(const std::string& path) {
    EngineFacts engine;
    engine.path = path;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    engine.present =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!engine.present) return engine;
    engine.fileVersion = FixedFileVersion(path);
    const UniqueHandle file =
        OpenOwnFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    DWORD error = GetLastError();
    ULONGLONG size = 0;
    if (file.IsValid() && HashFile(file.Get(), engine.sha256, size, error)) {
        engine.size = size;
    } else {
        engine.sha256.clear();
        engine.readProblem = DescribeReadError(error);
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
            engine.size = (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        }
    }
    PublisherCheck check = PublisherCheck::BadSignature;
    VerifyPublisher(path.c_str(), &check);
    engine.signer = DescribePublisherCheck(check);
    return engine;
}
