// A bounds-checked reader of DER (the distinguished encoding of ASN.1), for
// the small structures taken from outside input: the time-stamp token of a
// file signature. Definite, minimal lengths only; one-byte tags only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The universal tags read here, and the two context-specific ones the
// structures use.
namespace der {
constexpr std::uint8_t kBoolean = 0x01;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kNull = 0x05;
constexpr std::uint8_t kObjectIdentifier = 0x06;
constexpr std::uint8_t kGeneralizedTime = 0x18;
constexpr std::uint8_t kSequence = 0x30;
}  // namespace der

// Bytes that belong to someone else: a view, valid as long as they are.
struct ByteView {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// One element: its tag and the bytes of its contents.
struct DerElement {
    std::uint8_t tag = 0;
    ByteView contents;
};

// Reads the elements of one level of nesting in order. Every read fails
// (nullopt, and the reader stays failed) on a truncated or non-minimal
// length, an indefinite length, a multi-byte tag, or an unexpected tag.
class DerReader {
public:
    explicit DerReader(ByteView bytes) : rest_(bytes) {}

    // The next element, whatever its tag.
    std::optional<DerElement> Next();
    // The next element's contents when its tag is `tag`.
    std::optional<ByteView> Expect(std::uint8_t tag);
    // The next element's contents when its tag is `tag`; nothing is taken
    // (and the reader does not fail) when the next tag differs or no element
    // is left.
    std::optional<ByteView> Optional(std::uint8_t tag);

    bool AtEnd() const { return !failed_ && rest_.size == 0; }

private:
    ByteView rest_;
    bool failed_ = false;
};

// The dotted text of an OBJECT IDENTIFIER's contents ("2.16.840.1.101.3.4.2.1");
// nullopt when they are empty, end inside an arc, pad an arc with a leading
// 0x80, or hold an arc above 2^32 - 1.
std::optional<std::string> DottedObjectIdentifier(ByteView contents);

// The contents of `bytes` when they are exactly one OCTET STRING.
std::optional<ByteView> WholeOctetString(ByteView bytes);
