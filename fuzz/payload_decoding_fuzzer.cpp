// The update payload over arbitrary message bytes: the located payload lies
// inside the message, and decoding it reads only those characters and yields
// DecodedLength bytes. The fuzzer's bytes, base64-encoded (padded and
// unpadded) into an update message, decode back to exactly those bytes.
#include "updates/payload_decoding.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 (RFC 4648), with or without the "=" padding.
std::string Encode(const unsigned char* data, std::size_t size, bool padded) {
    std::string text;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = size - i < 3 ? size - i : 3;
        unsigned group = static_cast<unsigned>(data[i]) << 16;
        if (n > 1) group |= static_cast<unsigned>(data[i + 1]) << 8;
        if (n > 2) group |= data[i + 2];
        for (std::size_t k = 0; k < 4; ++k) {
            if (k <= n) {
                text.push_back(kAlphabet[(group >> (18 - 6 * k)) & 0x3F]);
            } else if (padded) {
                text.push_back('=');
            }
        }
    }
    return text;
}

// The message in a buffer of exactly its size plus the reader's NUL, so
// that any read past it is caught.
std::unique_ptr<char[]> AsReceived(const std::string& message) {
    auto buffer = std::make_unique<char[]>(message.size() + 1);
    std::memcpy(buffer.get(), message.data(), message.size());
    buffer[message.size()] = '\0';
    return buffer;
}

void CheckArbitraryMessage(const unsigned char* data, std::size_t size) {
    if (size > 0x7FFFFFFF) return;
    const std::string message(reinterpret_cast<const char*>(data), size);
    const auto received = AsReceived(message);
    const PayloadLocation where =
        FindPayload(BrowserMessage(std::string_view(received.get(), size)));
    if (where.result != PayloadSearch::Found && where.result != PayloadSearch::TooShort) return;
    // The payload and its closing quote lie inside the message.
    if (where.offset == 0 || where.offset + where.size >= size) std::abort();
    if (received[where.offset - 1] != '"' || received[where.offset + where.size] != '"')
        std::abort();
    if (std::memchr(received.get() + where.offset, '"', where.size) != nullptr) std::abort();
    if (where.result == PayloadSearch::TooShort) {
        if (where.size >= kMinimumPayloadSize) std::abort();
        return;
    }
    // Decoded from an exactly-sized copy of the payload alone.
    const std::string payload(received.get() + where.offset, where.size);
    auto exact = std::make_unique<char[]>(where.size);
    std::memcpy(exact.get(), payload.data(), where.size);
    const std::string bytes = DecodePayload(exact.get(), where.size);
    if (bytes.size() != DecodedLength(exact.get(), where.size)) std::abort();
    if (bytes.size() > 3 * where.size / 4) std::abort();
}

void CheckRoundTrip(const unsigned char* data, std::size_t size, bool padded) {
    const std::string text = Encode(data, size, padded);
    const std::string message = "{\"JSONCommand\":\"updateDLL\",\"data\":\"" + text + "\"}";
    const auto received = AsReceived(message);
    const PayloadLocation where =
        FindPayload(BrowserMessage(std::string_view(received.get(), message.size())));
    if (text.size() < kMinimumPayloadSize) {
        if (where.result != PayloadSearch::TooShort) std::abort();
        return;
    }
    if (where.result != PayloadSearch::Found || where.size != text.size()) std::abort();
    const std::string bytes = DecodePayload(received.get() + where.offset, where.size);
    if (bytes.size() != size || std::memcmp(bytes.data(), data, size) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    CheckArbitraryMessage(data, size);
    CheckRoundTrip(data, size, true);
    CheckRoundTrip(data, size, false);
    return 0;
}
