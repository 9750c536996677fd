// The check every received executable must pass: an intact Authenticode
// signature, a signer that chains to a trusted root for code signing, and the
// same signer subject as the running host.
#include "trust/publisher_check.h"

#include "base/file_operations.h"
#include "base/log.h"
#include "base/log_texts.h"
#include "base/paths.h"
#include "base/system_library.h"
#include "trust/crypt32_functions.h"
#include "trust/signature_time.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// WinVerifyTrust from System32 (see base/system_library.h), resolved at the
// first check; null when missing (logged once by the loader), and every file
// then fails the check.
decltype(&::WinVerifyTrust) VerifyTrust() {
    static const auto resolved = [] {
        decltype(&::WinVerifyTrust) function = nullptr;
        ResolveSystemFunction(L"wintrust.dll", "WinVerifyTrust", function);
        return function;
    }();
    return resolved;
}

// The signer certificate of a file, with the store of the certificates the
// signature carries (the chain is built with them) and the signer's
// CMSG_SIGNER_INFO (its time-stamp token stands there).
struct Signer {
    UniqueCertStore store;
    UniqueCertContext certificate;
    std::vector<BYTE> info;
};

std::wstring WidePath(const char* path) {
    const int size = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), size);
    wide.resize(static_cast<size_t>(size - 1));
    return wide;
}

// Runs after the host's own chain checks, which may fetch a missing root
// within their bound: WinVerifyTrust's chain then finds it in the chain
// engine's and the URL caches, and never waits on the network itself.
LONG VerifyTrustStatus(const std::wstring& path) {
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = VerifyTrust()(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    VerifyTrust()(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return status;
}

// The fault WinVerifyTrust's answer names, nullopt for none. Windows'
// WinVerifyTrust judges the chain too (Wine's does not), and a root it could
// not reach is named as such.
std::optional<PublisherCheck> VerifyTrustFault(LONG status) {
    switch (static_cast<HRESULT>(status)) {
        case ERROR_SUCCESS: return std::nullopt;
        case CERT_E_UNTRUSTEDROOT:
        case CERT_E_CHAINING: return PublisherCheck::UntrustedRoot;
        default: return PublisherCheck::BadSignature;
    }
}

std::vector<BYTE> SignerInfoBytes(HCRYPTMSG message) {
    DWORD size = 0;
    if (!Crypt32()->CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) ||
        size == 0)
        return {};
    std::vector<BYTE> bytes(size);
    if (!Crypt32()->CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, bytes.data(), &size))
        return {};
    return bytes;
}

// Empty when the file carries no embedded signature or its signer
// certificate is not among the certificates it carries.
Signer ReadSigner(const std::wstring& path) {
    Signer signer;
    UniqueCryptMsg message;
    if (!Crypt32()->CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(),
                                     CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                                     CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr,
                                     signer.store.Put(), message.Put(), nullptr))
        return {};
    std::vector<BYTE> info = SignerInfoBytes(message.Get());
    if (info.empty()) return signer;
    const auto* signerInfo = reinterpret_cast<const CMSG_SIGNER_INFO*>(info.data());
    CERT_INFO wanted = {};
    wanted.Issuer = signerInfo->Issuer;
    wanted.SerialNumber = signerInfo->SerialNumber;
    signer.certificate.Reset(Crypt32()->CertFindCertificateInStore(
        signer.store.Get(), kEncoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
    signer.info = std::move(info);
    return signer;
}

// WinVerifyTrust under Wine accepts a self-signed, untrusted or expired
// signer, so the chain is checked here on every system. It is judged when
// the signature was made if a trusted time-stamp says when. Nullopt for a
// trusted chain.
std::optional<PublisherCheck> SignerChainFault(const Signer& signer) {
    ChainVerdict authority = ChainVerdict::Trusted;
    const std::optional<FILETIME> signedAt = TrustedSigningTime(
        *reinterpret_cast<const CMSG_SIGNER_INFO*>(signer.info.data()), &authority);
    switch (JudgeChain(signer.certificate.Get(), signedAt ? &*signedAt : nullptr,
                       signer.store.Get(), szOID_PKIX_KP_CODE_SIGNING,
                       CERT_CHAIN_POLICY_AUTHENTICODE)) {
        case ChainVerdict::Trusted: return std::nullopt;
        case ChainVerdict::NoTrustedRoot: return PublisherCheck::UntrustedRoot;
        case ChainVerdict::Untrusted: break;
    }
    return authority == ChainVerdict::NoTrustedRoot ? PublisherCheck::UntrustedTimeStampRoot
                                                    : PublisherCheck::UntrustedChain;
}

PublisherCheck CheckPublisher(const char* path) {
    if (VerifyTrust() == nullptr || Crypt32() == nullptr) return PublisherCheck::BadSignature;
    const std::wstring file = WidePath(path);
    if (file.empty()) return PublisherCheck::BadSignature;
    const Signer fileSigner = ReadSigner(file);
    if (!fileSigner.certificate.IsValid()) return PublisherCheck::BadSignature;
    if (const auto fault = SignerChainFault(fileSigner)) return *fault;
    if (const auto fault = VerifyTrustFault(VerifyTrustStatus(file))) return *fault;
    const Signer hostSigner = ReadSigner(WidePath(GetModulePath().c_str()));
    if (!hostSigner.certificate.IsValid()) return PublisherCheck::HostNotSigned;
    const bool same = Crypt32()->CertCompareCertificateName(
        X509_ASN_ENCODING, &fileSigner.certificate.Get()->pCertInfo->Subject,
        &hostSigner.certificate.Get()->pCertInfo->Subject);
    return same ? PublisherCheck::SamePublisher : PublisherCheck::OtherPublisher;
}

}  // namespace

bool VerifyPublisher(const char* path, PublisherCheck* outcome) {
    const PublisherCheck check = CheckPublisher(path);
    if (outcome != nullptr) *outcome = check;
    return check == PublisherCheck::SamePublisher;
}

std::string ReadSignerName(const char* path) {
    // crypt32 reads a signature embedded in a PE file through wintrust's
    // subject interface, which it loads by name: in a browser's host the
    // host's own folder is in the order, so System32's copy is loaded first
    // and the name is then found among the loaded.
    if (LoadSystemLibrary(L"wintrust.dll") == nullptr || Crypt32() == nullptr) return {};
    const Signer signer = ReadSigner(WidePath(path));
    if (!signer.certificate.IsValid()) return {};
    char name[512] = {};
    const DWORD length = Crypt32()->CertGetNameStringA(
        signer.certificate.Get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, sizeof name);
    return length > 1 ? std::string(name) : std::string();
}

const char* DescribePublisherCheck(PublisherCheck check) {
    switch (check) {
        case PublisherCheck::SamePublisher: return "same publisher";
        case PublisherCheck::BadSignature: return "no valid signature";
        case PublisherCheck::UntrustedChain: return "signer not trusted for code signing";
        case PublisherCheck::UntrustedRoot:
            return "signer's chain reaches no trusted root on this machine";
        case PublisherCheck::UntrustedTimeStampRoot:
            return "signer trusted only at its time-stamp, whose authority's chain reaches no "
                   "trusted root on this machine";
        case PublisherCheck::HostNotSigned: return "the host itself is not signed";
        case PublisherCheck::OtherPublisher: return "signed by another publisher";
    }
    return "unknown";
}

void RejectFile(const char* path, PublisherCheck check) {
    DeleteOwnFile(path);
    LogError(kErrorPublisherCheckFailed, DescribePublisherCheck(check), path);
}

bool KeepVerifiedFile(const char* path) {
    PublisherCheck check = PublisherCheck::BadSignature;
    if (VerifyPublisher(path, &check)) return true;
    RejectFile(path, check);
    return false;
}
