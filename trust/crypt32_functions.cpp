#include "trust/crypt32_functions.h"

#include "base/system_library.h"

const Crypt32Functions* Crypt32() {
    static const Crypt32Functions* const resolved = [] {
        static Crypt32Functions f;
        SystemFunctionTable crypt32(L"crypt32.dll");
        crypt32.Resolve("CryptQueryObject", f.CryptQueryObject);
        crypt32.Resolve("CryptMsgOpenToDecode", f.CryptMsgOpenToDecode);
        crypt32.Resolve("CryptMsgUpdate", f.CryptMsgUpdate);
        crypt32.Resolve("CryptMsgGetParam", f.CryptMsgGetParam);
        crypt32.Resolve("CryptMsgControl", f.CryptMsgControl);
        crypt32.Resolve("CryptMsgClose", f.CryptMsgClose);
        crypt32.Resolve("CryptHashCertificate2", f.CryptHashCertificate2);
        crypt32.Resolve("CertOpenStore", f.CertOpenStore);
        crypt32.Resolve("CertCloseStore", f.CertCloseStore);
        crypt32.Resolve("CertFindCertificateInStore", f.CertFindCertificateInStore);
        crypt32.Resolve("CertGetSubjectCertificateFromStore", f.CertGetSubjectCertificateFromStore);
        crypt32.Resolve("CertFreeCertificateContext", f.CertFreeCertificateContext);
        crypt32.Resolve("CertCompareCertificateName", f.CertCompareCertificateName);
        crypt32.Resolve("CertGetCertificateChain", f.CertGetCertificateChain);
        crypt32.Resolve("CertFreeCertificateChain", f.CertFreeCertificateChain);
        crypt32.Resolve("CertVerifyCertificateChainPolicy", f.CertVerifyCertificateChainPolicy);
        crypt32.Resolve("CertGetNameStringA", f.CertGetNameStringA);
        return crypt32.Complete() ? &f : nullptr;
    }();
    return resolved;
}
