#include "trust/key_purposes.h"

#include <utility>

std::optional<std::vector<std::string>> ReadKeyPurposes(ByteView extensionValue) {
    DerReader outer(extensionValue);
    const auto members = outer.Expect(der::kSequence);
    if (!members || !outer.AtEnd() || members->size == 0) return std::nullopt;
    std::vector<std::string> purposes;
    DerReader reader(*members);
    while (!reader.AtEnd()) {
        const auto oid = reader.Expect(der::kObjectIdentifier);
        if (!oid) return std::nullopt;
        auto dotted = DottedObjectIdentifier(*oid);
        if (!dotted) return std::nullopt;
        purposes.push_back(std::move(*dotted));
    }
    return purposes;
}

AuthorityPurpose JudgeTimeStampingPurpose(const std::vector<CertificateExtension>& extensions) {
    const CertificateExtension* usage = nullptr;
    for (const CertificateExtension& extension : extensions) {
        if (extension.oid != kExtendedKeyUsageOid) continue;
        if (usage != nullptr) return AuthorityPurpose::Malformed;
        usage = &extension;
    }
    if (usage == nullptr) return AuthorityPurpose::NoExtendedKeyUsage;
    const auto purposes = ReadKeyPurposes(usage->value);
    if (!purposes) return AuthorityPurpose::Malformed;
    const bool onlyTimeStamping =
        purposes->size() == 1 && purposes->front() == kTimeStampingPurposeOid;
    return onlyTimeStamping ? AuthorityPurpose::TimeStampingOnly : AuthorityPurpose::OtherPurposes;
}
