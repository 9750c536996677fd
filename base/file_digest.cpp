#include "base/file_digest.h"

#include "base/system_library.h"
#include "base/win_handles.h"

#include <windows.h>

#include <bcrypt.h>

#include <vector>

namespace {

// The bcrypt functions, resolved at the first digest; null when any is
// missing (each missing one logged once by the loader).
struct BcryptFunctions {
    decltype(&::BCryptOpenAlgorithmProvider) openAlgorithm = nullptr;
    decltype(&::BCryptCloseAlgorithmProvider) closeAlgorithm = nullptr;
    decltype(&::BCryptCreateHash) createHash = nullptr;
    decltype(&::BCryptHashData) hashData = nullptr;
    decltype(&::BCryptFinishHash) finishHash = nullptr;
    decltype(&::BCryptDestroyHash) destroyHash = nullptr;
};

const BcryptFunctions* Bcrypt() {
    static const BcryptFunctions* const resolved = [] {
        static BcryptFunctions functions;
        SystemFunctionTable bcrypt(L"bcrypt.dll");
        bcrypt.Resolve("BCryptOpenAlgorithmProvider", functions.openAlgorithm);
        bcrypt.Resolve("BCryptCloseAlgorithmProvider", functions.closeAlgorithm);
        bcrypt.Resolve("BCryptCreateHash", functions.createHash);
        bcrypt.Resolve("BCryptHashData", functions.hashData);
        bcrypt.Resolve("BCryptFinishHash", functions.finishHash);
        bcrypt.Resolve("BCryptDestroyHash", functions.destroyHash);
        return bcrypt.Complete() ? &functions : nullptr;
    }();
    return resolved;
}

// The algorithm and the hash object of one digest, closed in the reverse
// order of their making.
class Sha256Hash {
public:
    explicit Sha256Hash(const BcryptFunctions& bcrypt) : bcrypt_(bcrypt) {
        if (!BCRYPT_SUCCESS(
                bcrypt_.openAlgorithm(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            algorithm_ = nullptr;
        if (algorithm_ != nullptr &&
            !BCRYPT_SUCCESS(bcrypt_.createHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0)))
            hash_ = nullptr;
    }
    Sha256Hash(const Sha256Hash&) = delete;
    Sha256Hash& operator=(const Sha256Hash&) = delete;
    ~Sha256Hash() {
        if (hash_ != nullptr) bcrypt_.destroyHash(hash_);
        if (algorithm_ != nullptr) bcrypt_.closeAlgorithm(algorithm_, 0);
    }
    bool Ready() const { return hash_ != nullptr; }
    bool Add(const unsigned char* bytes, ULONG length) {
        return BCRYPT_SUCCESS(bcrypt_.hashData(hash_, const_cast<PUCHAR>(bytes), length, 0));
    }
    bool Finish(Sha256Digest& digest) {
        return BCRYPT_SUCCESS(bcrypt_.finishHash(hash_, digest.data(), digest.size(), 0));
    }

private:
    const BcryptFunctions& bcrypt_;
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::optional<Sha256Digest> FileSha256(const std::string& path) {
    const BcryptFunctions* bcrypt = Bcrypt();
    if (bcrypt == nullptr) return std::nullopt;
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.IsValid()) return std::nullopt;
    Sha256Hash hash(*bcrypt);
    if (!hash.Ready()) return std::nullopt;
    std::vector<unsigned char> buffer(256 * 1024);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
            return std::nullopt;
        if (read == 0) break;
        if (!hash.Add(buffer.data(), read)) return std::nullopt;
    }
    Sha256Digest digest{};
    if (!hash.Finish(digest)) return std::nullopt;
    return digest;
}

std::string Sha256Text(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}
