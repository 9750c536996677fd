// The crypt32 functions the trust checks call, from System32 (see
// base/system_library.h), and owners of the objects they hand out.
#pragma once

#include "base/win_handles.h"

#include <windows.h>
#include <wincrypt.h>

// Named as the system names them.
struct Crypt32Functions {
    decltype(&::CryptQueryObject) CryptQueryObject = nullptr;
    decltype(&::CryptMsgOpenToDecode) CryptMsgOpenToDecode = nullptr;
    decltype(&::CryptMsgUpdate) CryptMsgUpdate = nullptr;
    decltype(&::CryptMsgGetParam) CryptMsgGetParam = nullptr;
    decltype(&::CryptMsgControl) CryptMsgControl = nullptr;
    decltype(&::CryptMsgClose) CryptMsgClose = nullptr;
    decltype(&::CryptHashCertificate2) CryptHashCertificate2 = nullptr;
    decltype(&::CertOpenStore) CertOpenStore = nullptr;
    decltype(&::CertCloseStore) CertCloseStore = nullptr;
    decltype(&::CertFindCertificateInStore) CertFindCertificateInStore = nullptr;
    decltype(&::CertGetSubjectCertificateFromStore) CertGetSubjectCertificateFromStore = nullptr;
    decltype(&::CertFreeCertificateContext) CertFreeCertificateContext = nullptr;
    decltype(&::CertCompareCertificateName) CertCompareCertificateName = nullptr;
    decltype(&::CertGetCertificateChain) CertGetCertificateChain = nullptr;
    decltype(&::CertFreeCertificateChain) CertFreeCertificateChain = nullptr;
    decltype(&::CertVerifyCertificateChainPolicy) CertVerifyCertificateChainPolicy = nullptr;
    decltype(&::CertGetNameStringA) CertGetNameStringA = nullptr;
};

// Resolved at the first call, each missing function with its log line. Null
// when any is missing: every publisher check then fails and no time-stamp
// is trusted.
const Crypt32Functions* Crypt32();

// The owners below hold only what a crypt32 function handed out, so
// Crypt32() has resolved whenever one of them owns something.

// A certificate store (a file signature's or a time-stamp token's).
struct CertStoreTraits {
    using Value = HCERTSTORE;
    static Value None() { return nullptr; }
    static bool IsValid(Value value) { return value != nullptr; }
    static bool Close(Value value) { return Crypt32()->CertCloseStore(value, 0) != FALSE; }
};

// A decoded PKCS #7 message.
struct CryptMsgTraits {
    using Value = HCRYPTMSG;
    static Value None() { return nullptr; }
    static bool IsValid(Value value) { return value != nullptr; }
    static bool Close(Value value) { return Crypt32()->CryptMsgClose(value) != FALSE; }
};

// A certificate found in a store.
struct CertContextTraits {
    using Value = PCCERT_CONTEXT;
    static Value None() { return nullptr; }
    static bool IsValid(Value value) { return value != nullptr; }
    static bool Close(Value value) { return Crypt32()->CertFreeCertificateContext(value) != FALSE; }
};

// A certificate chain built by the chain engine.
struct CertChainTraits {
    using Value = PCCERT_CHAIN_CONTEXT;
    static Value None() { return nullptr; }
    static bool IsValid(Value value) { return value != nullptr; }
    static bool Close(Value value) {
        Crypt32()->CertFreeCertificateChain(value);  // returns nothing
        return true;
    }
};

using UniqueCertStore = UniqueResource<CertStoreTraits>;
using UniqueCryptMsg = UniqueResource<CryptMsgTraits>;
using UniqueCertContext = UniqueResource<CertContextTraits>;
using UniqueCertChain = UniqueResource<CertChainTraits>;
