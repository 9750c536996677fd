#include "trust/der_reader.h"

namespace {

// Lengths above this are not needed by anything read here, and four length
// bytes keep the arithmetic inside 32 bits.
constexpr std::size_t kMaxLengthBytes = 4;

// The length at `at`, advancing past it; nullopt when not minimal DER.
std::optional<std::size_t> ReadLength(const std::uint8_t* data, std::size_t size, std::size_t& at) {
    if (at >= size) return std::nullopt;
    const std::uint8_t first = data[at++];
    if (first < 0x80) return first;
    const std::size_t count = first & 0x7F;
    // 0x80 is the indefinite form, which DER forbids.
    if (count == 0 || count > kMaxLengthBytes || size - at < count) return std::nullopt;
    if (data[at] == 0) return std::nullopt;  // a leading zero byte is not minimal
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | data[at++];
    if (length < 0x80) return std::nullopt;  // fits the short form
    return length;
}

}  // namespace

std::optional<DerElement> DerReader::Next() {
    if (failed_ || rest_.size == 0) {
        failed_ = true;
        return std::nullopt;
    }
    const std::uint8_t tag = rest_.data[0];
    std::size_t at = 1;
    const auto length =
        (tag & 0x1F) == 0x1F ? std::nullopt : ReadLength(rest_.data, rest_.size, at);
    if (!length || rest_.size - at < *length) {
        failed_ = true;
        return std::nullopt;
    }
    DerElement element{tag, {rest_.data + at, *length}};
    rest_.data += at + *length;
    rest_.size -= at + *length;
    return element;
}

std::optional<ByteView> DerReader::Expect(std::uint8_t tag) {
    const auto element = Next();
    if (!element || element->tag != tag) {
        failed_ = true;
        return std::nullopt;
    }
    return element->contents;
}

std::optional<ByteView> DerReader::Optional(std::uint8_t tag) {
    if (failed_ || rest_.size == 0 || rest_.data[0] != tag) return std::nullopt;
    return Expect(tag);
}

std::optional<std::string> DottedObjectIdentifier(ByteView contents) {
    if (contents.size == 0 || (contents.data[contents.size - 1] & 0x80) != 0) return std::nullopt;
    std::string text;
    std::uint64_t arc = 0;
    bool arcStarted = false;
    for (std::size_t i = 0; i < contents.size; ++i) {
        const std::uint8_t byte = contents.data[i];
        if (!arcStarted && byte == 0x80) return std::nullopt;
        arcStarted = true;
        arc = (arc << 7) | (byte & 0x7F);
        if (arc > 0xFFFFFFFFull) return std::nullopt;
        if (byte & 0x80) continue;
        if (text.empty()) {
            // The first arc pair is packed as 40 * first + second.
            const std::uint64_t first = arc < 80 ? arc / 40 : 2;
            text = std::to_string(first) + "." + std::to_string(arc - 40 * first);
        } else {
            text += "." + std::to_string(arc);
        }
        arc = 0;
        arcStarted = false;
    }
    return text;
}

std::optional<ByteView> WholeOctetString(ByteView bytes) {
    DerReader reader(bytes);
    const auto contents = reader.Expect(der::kOctetString);
    if (!contents || !reader.AtEnd()) return std::nullopt;
    return contents;
}
