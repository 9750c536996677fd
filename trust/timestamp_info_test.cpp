#include "trust/timestamp_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace std::string_literals;

// DER builders for the cases below.
std::string Tlv(std::uint8_t tag, const std::string& contents) {
    std::string out(1, static_cast<char>(tag));
    const std::size_t n = contents.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n < 0x100) {
        out += "\x81";
        out += static_cast<char>(n);
    } else {
        out += "\x82";
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    }
    return out + contents;
}
std::string Seq(const std::string& members) { return Tlv(der::kSequence, members); }
std::string Int(const std::string& bytes) { return Tlv(der::kInteger, bytes); }
std::string Oid(const std::string& bytes) { return Tlv(der::kObjectIdentifier, bytes); }
std::string Octets(const std::string& bytes) { return Tlv(der::kOctetString, bytes); }
std::string Time(const std::string& text) { return Tlv(der::kGeneralizedTime, text); }
const std::string kNull = Tlv(der::kNull, "");

const std::string kSha1 = Oid("\x2B\x0E\x03\x02\x1A");
const std::string kSha256 = Oid("\x60\x86\x48\x01\x65\x03\x04\x02\x01");
const std::string kSha512 = Oid("\x60\x86\x48\x01\x65\x03\x04\x02\x03");
const std::string kMd5 = Oid("\x2A\x86\x48\x86\xF7\x0D\x02\x05");
const std::string kPolicy = Oid("\x2A\x03\x04");  // 1.2.3.4

std::string Digest(std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(0xA0 + i);
    return bytes;
}

std::string Imprint(const std::string& algorithm, std::size_t digestSize) {
    return Seq(Seq(algorithm) + Octets(Digest(digestSize)));
}
const std::string kImprint256 = Imprint(kSha256 + kNull, 32);

// A TSTInfo with the given members after version and policy.
std::string TstInfo(const std::string& imprint, const std::string& genTime,
                    const std::string& after = "", const std::string& version = Int("\x01")) {
    return Seq(version + kPolicy + imprint + Int("\x00\x9F\x31"s) + genTime + after);
}
const std::string kGood = TstInfo(kImprint256, Time("20200601120000Z"));

const std::string kAllOptionalMembers =
    Seq(Tlv(0x80, "\x01")) +                       // accuracy: 1 ms
    Tlv(der::kBoolean, "\x00"s) +                  // ordering
    Int("\x12\x34") +                              // nonce
    Tlv(0xA0, Tlv(0xA4, Seq(""))) +                // tsa: an empty directory name
    Tlv(0xA1, Seq(Oid("\x2A\x03") + Octets("")));  // extensions

constexpr UtcTime kNoon{2020, 6, 1, 12, 0, 0, 0};

struct GoodCase {
    const char* name;
    std::string der;
    ImprintHash hash;
    UtcTime time;
};
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

const GoodCase kGoodCases[] = {
    {"Sha256WithNullParameters", kGood, ImprintHash::Sha256, kNoon},
    {"Sha1WithoutParameters", TstInfo(Imprint(kSha1, 20), Time("20200601120000Z")),
     ImprintHash::Sha1, kNoon},
    // 64 digest bytes take the whole structure past the short length form.
    {"Sha512InLongLengthForm", TstInfo(Imprint(kSha512 + kNull, 64), Time("20200601120000Z")),
     ImprintHash::Sha512, kNoon},
    {"EveryOptionalMember", TstInfo(kImprint256, Time("20200601120000Z"), kAllOptionalMembers),
     ImprintHash::Sha256, kNoon},
    {"OnlyNonceAfterTime", TstInfo(kImprint256, Time("20200601120000Z"), Int("\x07")),
     ImprintHash::Sha256, kNoon},
    {"InsideAnOctetString", Octets(kGood), ImprintHash::Sha256, kNoon},
    // Extensions of 300 bytes: two length bytes, inside and around them.
    {"TwoByteLengths",
     TstInfo(kImprint256, Time("20200601120000Z"),
             Tlv(0xA1, Seq(Oid("\x2A\x03") + Octets(std::string(300, 'x'))))),
     ImprintHash::Sha256, kNoon},
    {"HalfSecond",
     TstInfo(kImprint256, Time("20200601120000.5Z")),
     ImprintHash::Sha256,
     {2020, 6, 1, 12, 0, 0, 500}},
    {"MicrosecondsCutToMilliseconds",
     TstInfo(kImprint256, Time("20200601120000.123456Z")),
     ImprintHash::Sha256,
     {2020, 6, 1, 12, 0, 0, 123}},
    {"LeapDay",
     TstInfo(kImprint256, Time("20240229235959Z")),
     ImprintHash::Sha256,
     {2024, 2, 29, 23, 59, 59, 0}},
    {"LeapDayOfACenturyBy400",
     TstInfo(kImprint256, Time("20000229000000Z")),
     ImprintHash::Sha256,
     {2000, 2, 29, 0, 0, 0, 0}},
};

class TimestampInfoGood : public testing::TestWithParam<GoodCase> {};

TEST_P(TimestampInfoGood, ReadsImprintAndTime) {
    const std::string& bytes = GetParam().der;
    const auto info =
        ReadTimestampInfo({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->hash, GetParam().hash);
    EXPECT_EQ(std::string(info->hashedMessage.begin(), info->hashedMessage.end()),
              Digest(DigestSize(GetParam().hash)));
    EXPECT_EQ(info->genTime, GetParam().time);
}

INSTANTIATE_TEST_SUITE_P(Der, TimestampInfoGood, testing::ValuesIn(kGoodCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The content of a token made by osslsigncode's time-stamping authority, as
// Wine's decoder hands it out (inside its OCTET STRING): SHA-256 imprint,
// accuracy of 1 s 500 ms 100 us, a nonce.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}
const std::string kRealTokenContent = FromHex(
    "046f306d02010106042a0304013031300d060960864801650304020105000420"
    "55c2cf9338fcfbc44b4c46847eaea0bf4de2053c5868e95085d328bf9f721eb0"
    "020900817273254d314230180f32303230303630313030303130305a300a0201"
    "01800201f4810164020704940f91300244");

TEST(TimestampInfoReal, TokenOfOsslsigncode) {
    const auto info =
        ReadTimestampInfo({reinterpret_cast<const std::uint8_t*>(kRealTokenContent.data()),
                           kRealTokenContent.size()});
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->hash, ImprintHash::Sha256);
    EXPECT_EQ(std::string(info->hashedMessage.begin(), info->hashedMessage.end()),
              kRealTokenContent.substr(0x20, 32));
    EXPECT_EQ(info->genTime, (UtcTime{2020, 6, 1, 0, 1, 0, 0}));
}

struct BadCase {
    const char* name;
    std::string der;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

std::string WithByte(std::string bytes, std::size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

const BadCase kBadCases[] = {
    {"Empty", ""},
    {"NotASequence", Tlv(0x31, kGood.substr(2))},
    {"VersionTwo", TstInfo(kImprint256, Time("20200601120000Z"), "", Int("\x02"))},
    {"VersionPaddedWithZero", TstInfo(kImprint256, Time("20200601120000Z"), "", Int("\x00\x01"s))},
    {"VersionMissing", Seq(kPolicy + kImprint256 + Int("\x05") + Time("20200601120000Z"))},
    {"PolicyPaddedArc",
     Seq(Int("\x01") + Oid("\x2A\x80\x03") + kImprint256 + Int("\x05") + Time("20200601120000Z"))},
    {"PolicyEndsInsideAnArc",
     Seq(Int("\x01") + Oid("\x2A\x83") + kImprint256 + Int("\x05") + Time("20200601120000Z"))},
    {"UnknownHash", TstInfo(Imprint(kMd5 + kNull, 16), Time("20200601120000Z"))},
    {"DigestTooShortForSha256", TstInfo(Imprint(kSha256 + kNull, 31), Time("20200601120000Z"))},
    {"DigestTooLongForSha1", TstInfo(Imprint(kSha1, 32), Time("20200601120000Z"))},
    {"HashParametersNotNull", TstInfo(Imprint(kSha256 + Int("\x01"), 32), Time("20200601120000Z"))},
    {"NullParametersWithContents",
     TstInfo(Imprint(kSha256 + Tlv(der::kNull, "x"), 32), Time("20200601120000Z"))},
    {"EmptySerial", Seq(Int("\x01") + kPolicy + kImprint256 + Int("") + Time("20200601120000Z"))},
    {"UtcTimeInsteadOfGeneralized", TstInfo(kImprint256, Tlv(0x17, "200601120000Z"))},
    {"TimeWithoutZone", TstInfo(kImprint256, Time("20200601120000"))},
    {"TimeWithOffset", TstInfo(kImprint256, Time("20200601120000+0100"))},
    {"TimeWithoutSeconds", TstInfo(kImprint256, Time("202006011200Z"))},
    {"MonthThirteen", TstInfo(kImprint256, Time("20201301120000Z"))},
    {"MonthZero", TstInfo(kImprint256, Time("20200001120000Z"))},
    {"ThirtiethOfFebruary", TstInfo(kImprint256, Time("20200230120000Z"))},
    {"LeapDayOfACommonYear", TstInfo(kImprint256, Time("21000229120000Z"))},
    {"HourTwentyFour", TstInfo(kImprint256, Time("20200601240000Z"))},
    {"LeapSecond", TstInfo(kImprint256, Time("20200630235960Z"))},
    {"SignInTheYear", TstInfo(kImprint256, Time("-0200601120000Z"))},
    {"FractionWithTrailingZero", TstInfo(kImprint256, Time("20200601120000.50Z"))},
    {"FractionWithoutDigits", TstInfo(kImprint256, Time("20200601120000.Z"))},
    {"FractionWithComma", TstInfo(kImprint256, Time("20200601120000,5Z"))},
    {"UnknownMemberAfterTime", TstInfo(kImprint256, Time("20200601120000Z"), Octets("x"))},
    {"NonceBeforeOrdering",
     TstInfo(kImprint256, Time("20200601120000Z"), Int("\x07") + Tlv(der::kBoolean, "\xFF"))},
    {"NonceTwice", TstInfo(kImprint256, Time("20200601120000Z"), Int("\x07") + Int("\x08"))},
    {"OrderingOfTwoBytes",
     TstInfo(kImprint256, Time("20200601120000Z"), Tlv(der::kBoolean, "\x00\x00"s))},
    {"BytesAfterTheStructure", kGood + std::string("\x00", 1)},
    {"TwoOctetStringsDeep", Octets(Octets(kGood))},
    {"IndefiniteLength", "\x30\x80" + kGood.substr(2) + std::string("\x00\x00", 2)},
    {"LengthNotMinimal", "\x30\x81" + kGood.substr(1)},
    {"LengthWithLeadingZeroByte", "\x30\x82\x00"s + kGood.substr(1)},
    {"LengthBeyondTheInput", WithByte(kGood, 1, static_cast<char>(kGood[1] + 1))},
    {"LengthOfFiveBytes", "\x30\x85\x00\x00\x00\x00"s + kGood.substr(1)},
    {"MultiByteTag", "\x3F\x01" + kGood.substr(1)},
};

class TimestampInfoBad : public testing::TestWithParam<BadCase> {};

TEST_P(TimestampInfoBad, Refused) {
    const std::string& bytes = GetParam().der;
    EXPECT_FALSE(
        ReadTimestampInfo({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

INSTANTIATE_TEST_SUITE_P(Der, TimestampInfoBad, testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every cut of a good structure is refused, the read staying inside the cut
// (the sanitizers see a read past it: the bytes are copied to their own
// buffer of exactly that size).
TEST(TimestampInfoTruncated, EveryPrefixRefused) {
    const std::string whole = TstInfo(kImprint256, Time("20200601120000.5Z"), kAllOptionalMembers);
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        EXPECT_FALSE(ReadTimestampInfo({cut.data(), cut.size()})) << "cut at " << size;
    }
}

struct OidCase {
    const char* name;
    std::string contents;
    std::optional<std::string> dotted;
};
void PrintTo(const OidCase& c, std::ostream* os) { *os << c.name; }

const OidCase kOidCases[] = {
    {"Sha256", "\x60\x86\x48\x01\x65\x03\x04\x02\x01", "2.16.840.1.101.3.4.2.1"},
    {"TimestampAttribute", "\x2B\x06\x01\x04\x01\x82\x37\x03\x03\x01", "1.3.6.1.4.1.311.3.3.1"},
    {"FirstArcZero", "\x00"s, "0.0"},
    {"FirstArcTwoWithLargeSecond", "\x88\x37", "2.999"},
    {"ArcOfThirtyTwoBits", "\x2A\x8F\xFF\xFF\xFF\x7F", "1.2.4294967295"},
    {"ArcAboveThirtyTwoBits", "\x2A\x90\x80\x80\x80\x00"s, std::nullopt},
    {"Empty", "", std::nullopt},
    {"EndsInsideAnArc", "\x2A\x86", std::nullopt},
    {"PaddedArc", "\x2A\x80\x01", std::nullopt},
};

class ObjectIdentifierText : public testing::TestWithParam<OidCase> {};

TEST_P(ObjectIdentifierText, Dotted) {
    const std::string& bytes = GetParam().contents;
    EXPECT_EQ(
        DottedObjectIdentifier({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}),
        GetParam().dotted);
}

INSTANTIATE_TEST_SUITE_P(Der, ObjectIdentifierText, testing::ValuesIn(kOidCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WholeOctetString, OnlyExactlyOne) {
    const auto view = [](const std::string& s) {
        return ByteView{reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
    };
    const std::string one = Octets("abc");
    const auto contents = WholeOctetString(view(one));
    ASSERT_TRUE(contents);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(contents->data), contents->size), "abc");
    EXPECT_FALSE(WholeOctetString(view(one + Octets(""))));
    EXPECT_FALSE(WholeOctetString(view(Seq("abc"))));
    EXPECT_FALSE(WholeOctetString(view(one.substr(0, 3))));
}

}  // namespace
