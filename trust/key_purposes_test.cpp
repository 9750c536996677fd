#include "trust/key_purposes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Tlv(std::uint8_t tag, const std::string& contents) {
    std::string out(1, static_cast<char>(tag));
    out += static_cast<char>(contents.size());  // every fixture here is short
    return out + contents;
}
std::string Seq(const std::string& members) { return Tlv(der::kSequence, members); }
std::string Oid(const std::string& bytes) { return Tlv(der::kObjectIdentifier, bytes); }

// The key purposes of RFC 5280 4.2.1.12, encoded.
const std::string kServerAuth = Oid("\x2B\x06\x01\x05\x05\x07\x03\x01");
const std::string kCodeSigning = Oid("\x2B\x06\x01\x05\x05\x07\x03\x03");
const std::string kTimeStamping = Oid("\x2B\x06\x01\x05\x05\x07\x03\x08");
const std::string kAnyPurpose = Oid(std::string("\x55\x1D\x25\x00", 4));  // 2.5.29.37.0

ByteView View(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

TEST(KeyPurposes, ReadsEveryPurposeInOrder) {
    const std::string value = Seq(kCodeSigning + kTimeStamping + kAnyPurpose);
    const auto purposes = ReadKeyPurposes(View(value));
    ASSERT_TRUE(purposes.has_value());
    EXPECT_EQ(*purposes,
              (std::vector<std::string>{"1.3.6.1.5.5.7.3.3", "1.3.6.1.5.5.7.3.8", "2.5.29.37.0"}));
}

struct ValueCase {
    const char* name;
    std::string value;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

const ValueCase kUnreadableValues[] = {
    {"Empty", ""},
    {"EmptySequence", Seq("")},
    {"BareIdentifier", kTimeStamping},
    {"SetInsteadOfSequence", Tlv(0x31, kTimeStamping)},
    {"ByteAfterTheSequence", Seq(kTimeStamping) + std::string(1, '\0')},
    {"ElementNotAnIdentifier", Seq(kTimeStamping + Tlv(der::kOctetString, "\x01"))},
    {"IdentifierEndsInsideAnArc", Seq(Oid("\x2B\x06\x01\x05\x05\x07\x03\x88"))},
    {"IdentifierWithPaddedArc", Seq(Oid("\x2B\x06\x01\x05\x05\x07\x80\x03\x08"))},
    {"LengthPastTheEnd", Seq(kTimeStamping).substr(0, 6)},
};

class KeyPurposesUnreadable : public testing::TestWithParam<ValueCase> {};

TEST_P(KeyPurposesUnreadable, Refused) { EXPECT_FALSE(ReadKeyPurposes(View(GetParam().value))); }

INSTANTIATE_TEST_SUITE_P(Der, KeyPurposesUnreadable, testing::ValuesIn(kUnreadableValues),
                         [](const auto& info) { return std::string(info.param.name); });

// Extensions as an authority's certificate may carry them: identifier and
// value bytes.
using Extension = std::pair<std::string, std::string>;
const Extension kBasicConstraints = {"2.5.29.19", Seq("")};
const Extension kKeyUsage = {"2.5.29.15", std::string("\x03\x02\x07\x80", 4)};
Extension Usage(const std::string& purposes) { return {"2.5.29.37", Seq(purposes)}; }

struct AuthorityCase {
    const char* name;
    std::vector<Extension> extensions;
    AuthorityPurpose expected;
};
void PrintTo(const AuthorityCase& c, std::ostream* os) { *os << c.name; }

const AuthorityCase kAuthorityCases[] = {
    {"TimeStampingAlone",
     {kBasicConstraints, kKeyUsage, Usage(kTimeStamping)},
     AuthorityPurpose::TimeStampingOnly},
    {"TimeStampingAloneNoOtherExtensions",
     {Usage(kTimeStamping)},
     AuthorityPurpose::TimeStampingOnly},
    // A CA certificate or an enterprise certificate: good for anything to
    // the chain engine, yet no authority.
    {"NoExtendedKeyUsage", {kBasicConstraints, kKeyUsage}, AuthorityPurpose::NoExtendedKeyUsage},
    {"BareCertificate", {}, AuthorityPurpose::NoExtendedKeyUsage},
    // The purposes' bytes under another extension's identifier (here the
    // application policies' OID of Windows) count for nothing.
    {"TimeStampingUnderAnotherIdentifier",
     {kKeyUsage, {"1.3.6.1.4.1.311.10.3.12", Seq(kTimeStamping)}},
     AuthorityPurpose::NoExtendedKeyUsage},
    {"CodeSigningOnly", {kKeyUsage, Usage(kCodeSigning)}, AuthorityPurpose::OtherPurposes},
    {"ServerAuthOnly", {kKeyUsage, Usage(kServerAuth)}, AuthorityPurpose::OtherPurposes},
    {"AnyPurpose", {Usage(kAnyPurpose)}, AuthorityPurpose::OtherPurposes},
    {"TimeStampingWithCodeSigning",
     {Usage(kTimeStamping + kCodeSigning)},
     AuthorityPurpose::OtherPurposes},
    {"TimeStampingWithAnyPurpose",
     {Usage(kAnyPurpose + kTimeStamping)},
     AuthorityPurpose::OtherPurposes},
    {"TimeStampingTwice", {Usage(kTimeStamping + kTimeStamping)}, AuthorityPurpose::OtherPurposes},
    {"TwoExtensionsBothTimeStamping",
     {Usage(kTimeStamping), kKeyUsage, Usage(kTimeStamping)},
     AuthorityPurpose::Malformed},
    {"UnreadableValue", {kKeyUsage, {"2.5.29.37", Seq("")}}, AuthorityPurpose::Malformed},
};

class AuthorityPurposeJudged : public testing::TestWithParam<AuthorityCase> {};

TEST_P(AuthorityPurposeJudged, OnlyTimeStampingAloneMakesAnAuthority) {
    std::vector<CertificateExtension> extensions;
    for (const auto& [oid, value] : GetParam().extensions) extensions.push_back({oid, View(value)});
    EXPECT_EQ(JudgeTimeStampingPurpose(extensions), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Der, AuthorityPurposeJudged, testing::ValuesIn(kAuthorityCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
