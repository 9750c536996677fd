#include "trust/timestamp_info.h"

#include <cstring>
#include <string>

namespace {

// Context-specific, constructed: the tsa name [0] and the extensions [1].
constexpr std::uint8_t kTsaNameTag = 0xA0;
constexpr std::uint8_t kExtensionsTag = 0xA1;

struct KnownHash {
    const char* oid;
    ImprintHash hash;
};
constexpr KnownHash kKnownHashes[] = {
    {"1.3.14.3.2.26", ImprintHash::Sha1},
    {"2.16.840.1.101.3.4.2.1", ImprintHash::Sha256},
    {"2.16.840.1.101.3.4.2.2", ImprintHash::Sha384},
    {"2.16.840.1.101.3.4.2.3", ImprintHash::Sha512},
};

std::optional<ImprintHash> KnownHashOf(ByteView oidContents) {
    const auto dotted = DottedObjectIdentifier(oidContents);
    return dotted ? HashOfAlgorithm(*dotted) : std::nullopt;
}

// AlgorithmIdentifier: the OID, then absent or NULL parameters.
std::optional<ImprintHash> ReadHashAlgorithm(ByteView sequence) {
    DerReader reader(sequence);
    const auto oid = reader.Expect(der::kObjectIdentifier);
    if (!oid) return std::nullopt;
    const auto parameters = reader.Optional(der::kNull);
    if ((parameters && parameters->size != 0) || !reader.AtEnd()) return std::nullopt;
    return KnownHashOf(*oid);
}

bool ReadMessageImprint(ByteView sequence, TimestampInfo& info) {
    DerReader reader(sequence);
    const auto algorithm = reader.Expect(der::kSequence);
    const auto digest = reader.Expect(der::kOctetString);
    if (!digest || !reader.AtEnd()) return false;
    const auto hash = ReadHashAlgorithm(*algorithm);
    if (!hash || digest->size != DigestSize(*hash)) return false;
    info.hash = *hash;
    info.hashedMessage.assign(digest->data, digest->data + digest->size);
    return true;
}

bool IsVersionOne(ByteView integer) { return integer.size == 1 && integer.data[0] == 1; }

// The optional members after genTime, each at most once and in order.
bool OnlyOptionalMembersLeft(DerReader& reader) {
    reader.Optional(der::kSequence);  // accuracy
    const auto ordering = reader.Optional(der::kBoolean);
    if (ordering && ordering->size != 1) return false;
    const auto nonce = reader.Optional(der::kInteger);
    if (nonce && nonce->size == 0) return false;
    reader.Optional(kTsaNameTag);
    reader.Optional(kExtensionsTag);
    return reader.AtEnd();
}

std::optional<TimestampInfo> ReadTstInfoMembers(ByteView members) {
    DerReader reader(members);
    const auto version = reader.Expect(der::kInteger);
    const auto policy = reader.Expect(der::kObjectIdentifier);
    const auto imprint = reader.Expect(der::kSequence);
    const auto serial = reader.Expect(der::kInteger);
    const auto genTime = reader.Expect(der::kGeneralizedTime);
    if (!genTime || !IsVersionOne(*version) || !DottedObjectIdentifier(*policy) ||
        serial->size == 0)
        return std::nullopt;
    TimestampInfo info;
    if (!ReadMessageImprint(*imprint, info)) return std::nullopt;
    const auto time = ReadGeneralizedTime(*genTime);
    if (!time || !OnlyOptionalMembersLeft(reader)) return std::nullopt;
    info.genTime = *time;
    return info;
}

// The digits at `at`..`at + count` as a number; -1 when one is no digit.
int Digits(ByteView text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const std::uint8_t c = text.data[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool NamesARealSecond(const UtcTime& t) {
    return t.year >= 1 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

// ".f", ".ff", ... between the seconds and the Z: digits, the last not 0
// (DER drops trailing zeros). Sets the milliseconds from the first three.
bool ReadFraction(ByteView text, std::size_t from, std::size_t to, int& millisecond) {
    if (from == to) return true;
    if (text.data[from] != '.' || to - from < 2 || text.data[to - 1] == '0') return false;
    millisecond = 0;
    for (std::size_t i = from + 1, place = 100; i < to; ++i, place /= 10) {
        const int digit = Digits(text, i, 1);
        if (digit < 0) return false;
        millisecond += digit * static_cast<int>(place);
    }
    return true;
}

}  // namespace

std::size_t DigestSize(ImprintHash hash) {
    switch (hash) {
        case ImprintHash::Sha1: return 20;
        case ImprintHash::Sha256: return 32;
        case ImprintHash::Sha384: return 48;
        case ImprintHash::Sha512: return 64;
    }
    return 0;
}

bool operator==(const UtcTime& a, const UtcTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.millisecond == b.millisecond;
}

std::optional<UtcTime> ReadGeneralizedTime(ByteView contents) {
    constexpr std::size_t kWholeSeconds = 14;  // YYYYMMDDhhmmss
    if (contents.size < kWholeSeconds + 1 || contents.data[contents.size - 1] != 'Z')
        return std::nullopt;
    UtcTime t;
    t.year = Digits(contents, 0, 4);
    t.month = Digits(contents, 4, 2);
    t.day = Digits(contents, 6, 2);
    t.hour = Digits(contents, 8, 2);
    t.minute = Digits(contents, 10, 2);
    t.second = Digits(contents, 12, 2);
    if (!NamesARealSecond(t) ||
        !ReadFraction(contents, kWholeSeconds, contents.size - 1, t.millisecond))
        return std::nullopt;
    return t;
}

std::optional<ImprintHash> HashOfAlgorithm(const std::string& dottedOid) {
    for (const KnownHash& known : kKnownHashes)
        if (dottedOid == known.oid) return known.hash;
    return std::nullopt;
}

ByteView UnwrapEncapsulatedContent(ByteView content) {
    const auto wrapped = WholeOctetString(content);
    return wrapped ? *wrapped : content;
}

std::optional<TimestampInfo> ReadTimestampInfo(ByteView content) {
    DerReader reader(UnwrapEncapsulatedContent(content));
    const auto members = reader.Expect(der::kSequence);
    if (!members || !reader.AtEnd()) return std::nullopt;
    return ReadTstInfoMembers(*members);
}
