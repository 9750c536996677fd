// The extended key usage reader over arbitrary bytes never reads outside
// them; what it accepts is strict DER (nothing accepted with a byte
// appended) of dotted identifiers only, and the authority verdict on a
// certificate holding those bytes as its one extended key usage agrees with
// them: an authority exactly when time stamping is the one purpose read.
#include "trust/der_reader.h"
#include "trust/key_purposes.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // Copied to a buffer of exactly this size, so that any read past it is seen.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const ByteView view{bytes.data(), bytes.size()};
    const auto purposes = ReadKeyPurposes(view);
    const AuthorityPurpose verdict = JudgeTimeStampingPurpose({{kExtendedKeyUsageOid, view}});
    if (!purposes) {
        if (verdict != AuthorityPurpose::Malformed) std::abort();
        return 0;
    }
    if (purposes->empty()) std::abort();
    for (const std::string& purpose : *purposes)
        if (purpose.empty() || purpose.find_first_not_of("0123456789.") != std::string::npos)
            std::abort();
    const bool authority = purposes->size() == 1 && purposes->front() == kTimeStampingPurposeOid;
    if ((verdict == AuthorityPurpose::TimeStampingOnly) != authority) std::abort();
    std::vector<std::uint8_t> longer = bytes;
    longer.push_back(0);
    if (ReadKeyPurposes({longer.data(), longer.size()})) std::abort();
    return 0;
}
