// The time-stamp token reader over arbitrary bytes never reads outside them,
// and what it accepts is strict DER: a digest of the imprint hash's size
// taken from the input, a real second of time, the same result bare or
// wrapped in one OCTET STRING, and nothing accepted with a byte appended.
#include "trust/der_reader.h"
#include "trust/timestamp_info.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

bool Same(const TimestampInfo& a, const TimestampInfo& b) {
    return a.hash == b.hash && a.hashedMessage == b.hashedMessage && a.genTime == b.genTime;
}

std::vector<std::uint8_t> WrappedInOctetString(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out = {der::kOctetString};
    if (size < 0x80) {
        out.push_back(static_cast<std::uint8_t>(size));
    } else if (size < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<std::uint8_t>(size));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(size >> 8));
        out.push_back(static_cast<std::uint8_t>(size & 0xFF));
    }
    out.insert(out.end(), data, data + size);
    return out;
}

void CheckAccepted(const TimestampInfo& info, const std::uint8_t* data, std::size_t size) {
    if (info.hashedMessage.size() != DigestSize(info.hash)) std::abort();
    if (std::search(data, data + size, info.hashedMessage.begin(), info.hashedMessage.end()) ==
        data + size)
        std::abort();
    const UtcTime& t = info.genTime;
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 59 || t.millisecond < 0 || t.millisecond > 999)
        std::abort();
    std::vector<std::uint8_t> longer(data, data + size);
    longer.push_back(0);
    if (ReadTimestampInfo({longer.data(), longer.size()})) std::abort();
    if (data[0] == der::kSequence && size < 0x10000) {
        const std::vector<std::uint8_t> wrapped = WrappedInOctetString(data, size);
        const auto again = ReadTimestampInfo({wrapped.data(), wrapped.size()});
        if (!again || !Same(*again, info)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // Copied to a buffer of exactly this size, so that any read past it is seen.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const ByteView view{bytes.data(), bytes.size()};
    if (const auto info = ReadTimestampInfo(view)) CheckAccepted(*info, bytes.data(), bytes.size());
    if (const auto dotted = DottedObjectIdentifier(view)) {
        if (dotted->find_first_not_of("0123456789.") != std::string::npos) std::abort();
    }
    ReadGeneralizedTime(view);
    return 0;
}
