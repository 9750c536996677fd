// The chain parameters' later fields (the URL retrieval timeout) exist only
// with this set before wincrypt.h; the structure is used in this file alone.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include "trust/signature_time.h"

#include "trust/crypt32_functions.h"
#include "trust/der_reader.h"
#include "trust/key_purposes.h"
#include "trust/timestamp_info.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Windows ships a few roots and fetches the others (automatic root update),
// like a missing intermediate named by its issuer's address, when a chain
// first needs them; a machine that never met the publisher's root or the
// time-stamping authority's would otherwise refuse a valid file. Each
// retrieval may take this long, so that an offline or filtered network
// stalls the host's single thread for seconds, not the system's default of
// fifteen per retrieval. Revocation is not asked for (no revocation flags).
constexpr DWORD kUrlRetrievalTimeoutMs = 3000;

ByteView View(const CRYPT_DATA_BLOB& blob) { return {blob.pbData, blob.cbData}; }

bool SameBytes(ByteView a, ByteView b) {
    return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0);
}

// The first value of the attribute `oid`, or nullptr.
const CRYPT_ATTR_BLOB* FindAttribute(const CRYPT_ATTRIBUTES& attributes, const char* oid) {
    for (DWORD i = 0; i < attributes.cAttr; ++i) {
        const CRYPT_ATTRIBUTE& attribute = attributes.rgAttr[i];
        if (std::strcmp(attribute.pszObjId, oid) == 0 && attribute.cValue > 0)
            return &attribute.rgValue[0];
    }
    return nullptr;
}

std::vector<BYTE> MessageParam(HCRYPTMSG message, DWORD param) {
    DWORD size = 0;
    if (!Crypt32()->CryptMsgGetParam(message, param, 0, nullptr, &size) || size == 0) return {};
    std::vector<BYTE> bytes(size);
    if (!Crypt32()->CryptMsgGetParam(message, param, 0, bytes.data(), &size)) return {};
    bytes.resize(size);
    return bytes;
}

// The token as a decoded message: signed, of time-stamp content, one signer.
UniqueCryptMsg OpenToken(const CRYPT_ATTR_BLOB& token) {
    const Crypt32Functions& f = *Crypt32();
    UniqueCryptMsg message(f.CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr));
    if (!message.IsValid() || !f.CryptMsgUpdate(message.Get(), token.pbData, token.cbData, TRUE))
        return {};
    DWORD type = 0;
    DWORD size = sizeof(type);
    if (!f.CryptMsgGetParam(message.Get(), CMSG_TYPE_PARAM, 0, &type, &size) || type != CMSG_SIGNED)
        return {};
    const std::vector<BYTE> inner = MessageParam(message.Get(), CMSG_INNER_CONTENT_TYPE_PARAM);
    const auto* innerText = reinterpret_cast<const char*>(inner.data());
    if (std::string(innerText, strnlen(innerText, inner.size())) != szOID_TIMESTAMP_TOKEN)
        return {};
    DWORD signers = 0;
    size = sizeof(signers);
    if (!f.CryptMsgGetParam(message.Get(), CMSG_SIGNER_COUNT_PARAM, 0, &signers, &size) ||
        signers != 1)
        return {};
    return message;
}

// The certificate that signed the token, among those it carries, when its
// signature over the token verifies.
UniqueCertContext VerifiedTokenSigner(HCRYPTMSG message, HCERTSTORE store) {
    std::vector<BYTE> wanted = MessageParam(message, CMSG_SIGNER_CERT_INFO_PARAM);
    if (wanted.empty()) return {};
    UniqueCertContext signer(Crypt32()->CertGetSubjectCertificateFromStore(
        store, kEncoding, reinterpret_cast<CERT_INFO*>(wanted.data())));
    if (!signer.IsValid()) return {};
    if (!Crypt32()->CryptMsgControl(message, 0, CMSG_CTRL_VERIFY_SIGNATURE,
                                    signer.Get()->pCertInfo))
        return {};
    return signer;
}

// The token's signer names time stamping as its one key purpose (see
// JudgeTimeStampingPurpose). Read here from the certificate itself: the
// chain engine's requested usage takes a certificate without any extended
// key usage as good for every purpose.
bool IsTimeStampingAuthority(PCCERT_CONTEXT certificate) {
    const CERT_INFO& info = *certificate->pCertInfo;
    std::vector<CertificateExtension> extensions;
    for (DWORD i = 0; i < info.cExtension; ++i) {
        const CERT_EXTENSION& extension = info.rgExtension[i];
        if (extension.pszObjId == nullptr) return false;
        extensions.push_back({extension.pszObjId, View(extension.Value)});
    }
    return JudgeTimeStampingPurpose(extensions) == AuthorityPurpose::TimeStampingOnly;
}

const wchar_t* CngHashName(ImprintHash hash) {
    switch (hash) {
        case ImprintHash::Sha1: return L"SHA1";
        case ImprintHash::Sha256: return L"SHA256";
        case ImprintHash::Sha384: return L"SHA384";
        case ImprintHash::Sha512: return L"SHA512";
    }
    return L"";
}

// True when `bytes` hash to `expected` with `hash`.
bool HashesTo(ImprintHash hash, ByteView bytes, ByteView expected) {
    BYTE digest[64] = {};
    DWORD size = sizeof(digest);
    if (!Crypt32()->CryptHashCertificate2(CngHashName(hash), 0, nullptr, bytes.data,
                                          static_cast<DWORD>(bytes.size), digest, &size))
        return false;
    return SameBytes({digest, size}, expected);
}

// The authority was shown the hash of the file signature's value.
bool ImprintMatches(const TimestampInfo& info, const CMSG_SIGNER_INFO& signer) {
    return HashesTo(info.hash, View(signer.EncryptedHash),
                    {info.hashedMessage.data(), info.hashedMessage.size()});
}

// The token's signature covers its signed attributes; they in turn name the
// digest of the TSTInfo, which is compared here rather than left to the
// decoder (Wine's does not compare it, and hashes the content with its
// OCTET STRING wrapper).
bool ContentDigestMatches(HCRYPTMSG message, ByteView tstInfo) {
    const std::vector<BYTE> bytes = MessageParam(message, CMSG_SIGNER_INFO_PARAM);
    if (bytes.empty()) return false;
    const auto& tokenSigner = *reinterpret_cast<const CMSG_SIGNER_INFO*>(bytes.data());
    if (tokenSigner.HashAlgorithm.pszObjId == nullptr) return false;
    const auto hash = HashOfAlgorithm(tokenSigner.HashAlgorithm.pszObjId);
    const CRYPT_ATTR_BLOB* named = FindAttribute(tokenSigner.AuthAttrs, szOID_RSA_messageDigest);
    if (!hash || named == nullptr) return false;  // RFC 3161 tokens always name it
    const auto digest = WholeOctetString(View(*named));
    return digest && HashesTo(*hash, tstInfo, *digest);
}

std::optional<FILETIME> ToFileTime(const UtcTime& time) {
    SYSTEMTIME system = {};
    system.wYear = static_cast<WORD>(time.year);
    system.wMonth = static_cast<WORD>(time.month);
    system.wDay = static_cast<WORD>(time.day);
    system.wHour = static_cast<WORD>(time.hour);
    system.wMinute = static_cast<WORD>(time.minute);
    system.wSecond = static_cast<WORD>(time.second);
    system.wMilliseconds = static_cast<WORD>(time.millisecond);
    FILETIME file = {};
    if (!SystemTimeToFileTime(&system, &file)) return std::nullopt;  // before 1601
    return file;
}

}  // namespace

std::optional<FILETIME> TrustedSigningTime(const CMSG_SIGNER_INFO& signer,
                                           ChainVerdict* authorityChain) {
    const CRYPT_ATTR_BLOB* token = FindAttribute(signer.UnauthAttrs, szOID_RFC3161_counterSign);
    if (token == nullptr || Crypt32() == nullptr) return std::nullopt;
    const UniqueCryptMsg message = OpenToken(*token);
    if (!message.IsValid()) return std::nullopt;
    const std::vector<BYTE> content = MessageParam(message.Get(), CMSG_CONTENT_PARAM);
    const ByteView tstInfo = UnwrapEncapsulatedContent({content.data(), content.size()});
    const auto info = ReadTimestampInfo({content.data(), content.size()});
    if (!info || !ImprintMatches(*info, signer)) return std::nullopt;
    const auto genTime = ToFileTime(info->genTime);
    if (!genTime) return std::nullopt;
    const UniqueCertStore carried(
        Crypt32()->CertOpenStore(CERT_STORE_PROV_MSG, kEncoding, 0, 0, message.Get()));
    if (!carried.IsValid()) return std::nullopt;
    const UniqueCertContext authority = VerifiedTokenSigner(message.Get(), carried.Get());
    if (!authority.IsValid() || !IsTimeStampingAuthority(authority.Get()) ||
        !ContentDigestMatches(message.Get(), tstInfo))
        return std::nullopt;
    const ChainVerdict verdict =
        JudgeChain(authority.Get(), &*genTime, carried.Get(), szOID_PKIX_KP_TIMESTAMP_SIGNING,
                   CERT_CHAIN_POLICY_BASE);
    if (authorityChain != nullptr) *authorityChain = verdict;
    if (verdict != ChainVerdict::Trusted) return std::nullopt;
    return genTime;
}

ChainVerdict JudgeChain(PCCERT_CONTEXT certificate, const FILETIME* at, HCERTSTORE extraStore,
                        LPCSTR usage, LPCSTR policyId) {
    const Crypt32Functions* f = Crypt32();
    if (f == nullptr) return ChainVerdict::Untrusted;
    LPSTR usages[] = {const_cast<LPSTR>(usage)};
    CERT_CHAIN_PARA parameters = {};
    parameters.cbSize = sizeof(parameters);
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    parameters.dwUrlRetrievalTimeout = kUrlRetrievalTimeoutMs;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!f->CertGetCertificateChain(nullptr, certificate, const_cast<FILETIME*>(at), extraStore,
                                    &parameters, 0, nullptr, &chain))
        return ChainVerdict::Untrusted;
    const UniqueCertChain owned(chain);
    CERT_CHAIN_POLICY_PARA policy = {};
    policy.cbSize = sizeof(policy);
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof(status);
    if (!f->CertVerifyCertificateChainPolicy(policyId, chain, &policy, &status))
        return ChainVerdict::Untrusted;
    // A chain whose issuer cannot be found passes Wine's policy check with
    // only a status bit set, hence the look at the chain's own status too.
    const DWORD errors = chain->TrustStatus.dwErrorStatus;
    if (status.dwError == 0 && errors == CERT_TRUST_NO_ERROR) return ChainVerdict::Trusted;
    if ((errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) != 0)
        return ChainVerdict::NoTrustedRoot;
    return ChainVerdict::Untrusted;
}
