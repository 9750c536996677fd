// The content of an RFC 3161 time-stamp token (TSTInfo): which hash a
// time-stamping authority was shown and when it says it saw it. Read from the
// outside bytes of a file signature, so every malformed input is refused.
#pragma once

#include "trust/der_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The hashes a message imprint may use here; any other is refused.
enum class ImprintHash { Sha1, Sha256, Sha384, Sha512 };

// Digest length in bytes.
std::size_t DigestSize(ImprintHash hash);

// A moment in UTC, as a GeneralizedTime carries it (fractions beyond the
// millisecond dropped).
struct UtcTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};
bool operator==(const UtcTime& a, const UtcTime& b);

struct TimestampInfo {
    ImprintHash hash = ImprintHash::Sha256;
    std::vector<std::uint8_t> hashedMessage;  // exactly DigestSize(hash) bytes
    UtcTime genTime;
};

// The hash named by a dotted algorithm OID, when it is one of the above.
std::optional<ImprintHash> HashOfAlgorithm(const std::string& dottedOid);

// The bytes of an encapsulated content: those inside `content` when it is
// exactly one OCTET STRING (how CMS wraps it, kept by some decoders), else
// `content` as it stands.
ByteView UnwrapEncapsulatedContent(ByteView content);

// Reads a TSTInfo: version 1, policy, messageImprint, serialNumber, genTime,
// then the optional accuracy, ordering, nonce, tsa and extensions in that
// order, and nothing after them. The structure may stand bare or inside one
// OCTET STRING (see UnwrapEncapsulatedContent). Nullopt on anything malformed, on an unknown
// imprint hash or a digest of the wrong length, and on a genTime that is not YYYYMMDDhhmmss[.fff]Z
// naming a real second.
std::optional<TimestampInfo> ReadTimestampInfo(ByteView content);

// The time of a GeneralizedTime's contents, as ReadTimestampInfo takes it.
std::optional<UtcTime> ReadGeneralizedTime(ByteView contents);
