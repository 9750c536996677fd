// Trusts a test root certificate on the machine it runs on (a Wine prefix,
// or the Windows machine of the test bundle's runner): adds the DER file
// given as argument to the machine's Root store, after removing any
// earlier root of the same subject (an earlier test PKI), so that chains are
// built against this one only.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<BYTE> ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool SameCertificate(PCCERT_CONTEXT a, PCCERT_CONTEXT b) {
    return a->cbCertEncoded == b->cbCertEncoded &&
           std::memcmp(a->pbCertEncoded, b->pbCertEncoded, a->cbCertEncoded) == 0;
}

void RemoveSameSubject(HCERTSTORE store, PCCERT_CONTEXT root) {
    std::vector<PCCERT_CONTEXT> stale;
    PCCERT_CONTEXT found = nullptr;
    while ((found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_NAME,
                                               &root->pCertInfo->Subject, found)) != nullptr) {
        if (!SameCertificate(found, root)) stale.push_back(CertDuplicateCertificateContext(found));
    }
    for (PCCERT_CONTEXT certificate : stale) CertDeleteCertificateFromStore(certificate);
}

// The registry store behind the machine's Root store: Wine does not keep a
// removal made through the system-store collection.
HCERTSTORE OpenMachineRoot() {
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_A, 0, 0,
                                     CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
    if (store == nullptr)
        std::fprintf(stderr, "trust_test_root: cannot open the Root store (%lu)\n", GetLastError());
    return store;
}

// True when the machine's Root store, as chains see it, holds `root` and no
// other certificate of its subject.
bool TrustedAlone(PCCERT_CONTEXT root) {
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0,
                      CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG, "Root");
    if (store == nullptr) return false;
    int ours = 0;
    int others = 0;
    PCCERT_CONTEXT found = nullptr;
    while ((found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_NAME,
                                               &root->pCertInfo->Subject, found)) != nullptr) {
        ++(SameCertificate(found, root) ? ours : others);
    }
    CertCloseStore(store, 0);
    return ours == 1 && others == 0;
}

}  // namespace

// True when the machine's Root store holds no certificate of `root`'s subject.
bool Absent(PCCERT_CONTEXT root) {
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0,
                      CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG, "Root");
    if (store == nullptr) return false;
    PCCERT_CONTEXT found = CertFindCertificateInStore(
        store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_NAME, &root->pCertInfo->Subject, nullptr);
    if (found) CertFreeCertificateContext(found);
    CertCloseStore(store, 0);
    return found == nullptr;
}

// --remove takes the test root (and any earlier root of its subject) out of
// the store again.
int Remove(PCCERT_CONTEXT root) {
    HCERTSTORE store = OpenMachineRoot();
    if (store == nullptr) return 1;
    std::vector<PCCERT_CONTEXT> ours;
    PCCERT_CONTEXT found = nullptr;
    while ((found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_NAME,
                                               &root->pCertInfo->Subject, found)) != nullptr) {
        ours.push_back(CertDuplicateCertificateContext(found));
    }
    for (PCCERT_CONTEXT certificate : ours) CertDeleteCertificateFromStore(certificate);
    CertCloseStore(store, 0);
    if (Absent(root)) return 0;
    std::fprintf(stderr, "trust_test_root: a root of the test root's subject remains\n");
    return 1;
}

int main(int argc, char** argv) {
    const bool remove = argc == 3 && std::strcmp(argv[1], "--remove") == 0;
    if (argc != 2 && !remove) {
        std::fprintf(stderr, "usage: trust_test_root [--remove] ROOT.der\n");
        return 2;
    }
    const char* file = argv[argc - 1];
    const std::vector<BYTE> der = ReadAll(file);
    PCCERT_CONTEXT root =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (root == nullptr) {
        std::fprintf(stderr, "trust_test_root: %s is not a DER certificate\n", file);
        return 1;
    }
    if (remove) {
        const int status = Remove(root);
        CertFreeCertificateContext(root);
        return status;
    }
    HCERTSTORE store = OpenMachineRoot();
    if (store == nullptr) return 1;
    RemoveSameSubject(store, root);
    const BOOL added =
        CertAddCertificateContextToStore(store, root, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (!added) std::fprintf(stderr, "trust_test_root: not added (%lu)\n", GetLastError());
    CertCloseStore(store, 0);
    const bool alone = added && TrustedAlone(root);
    if (added && !alone)
        std::fprintf(stderr, "trust_test_root: another root of that subject remains\n");
    CertFreeCertificateContext(root);
    return alone ? 0 : 1;
}
