// Trusts a test root certificate inside the Wine prefix it runs in: adds the
// DER file given as argument to the machine's Root store, after removing any
// earlier root of the same subject (an earlier test PKI), so that chains are
// built against this one only.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<BYTE> ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void RemoveSameSubject(HCERTSTORE store, PCCERT_CONTEXT root) {
    for (;;) {
        PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                          CERT_FIND_SUBJECT_NAME,
                                                          &root->pCertInfo->Subject, nullptr);
        if (found == nullptr) return;
        if (CertCompareCertificate(X509_ASN_ENCODING, found->pCertInfo, root->pCertInfo)) {
            CertFreeCertificateContext(found);
            return;
        }
        CertDeleteCertificateFromStore(found);  // frees `found`
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trust_test_root ROOT.der\n");
        return 2;
    }
    const std::vector<BYTE> der = ReadAll(argv[1]);
    PCCERT_CONTEXT root = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                       static_cast<DWORD>(der.size()));
    if (root == nullptr) {
        std::fprintf(stderr, "trust_test_root: %s is not a DER certificate\n", argv[1]);
        return 1;
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0,
                                     CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
    if (store == nullptr) {
        std::fprintf(stderr, "trust_test_root: cannot open the Root store (%lu)\n", GetLastError());
        return 1;
    }
    RemoveSameSubject(store, root);
    const BOOL added = CertAddCertificateContextToStore(store, root, CERT_STORE_ADD_REPLACE_EXISTING,
                                                        nullptr);
    if (!added) std::fprintf(stderr, "trust_test_root: not added (%lu)\n", GetLastError());
    CertFreeCertificateContext(root);
    CertCloseStore(store, 0);
    return added ? 0 : 1;
}
