// The base64 payload of the update messages: where it stands in the message
// text and how it turns into bytes. Plain text search, no JSON parsing.
//
// These rules are the ones every update the extension has sent was read by,
// quirks included: the first "data" token anywhere in the text, a token that
// must leave kTokenReach characters after it, positions that carry over
// between groups, "=" read as no character. They stay as they are so that
// an update message that worked before gives the same file byte for byte;
// a strict base64 decoder would refuse some of them or decode them to other
// bytes.
#pragma once

#include "channel/browser_message.h"

#include <cstddef>
#include <string>

// The six characters that introduce a payload: the word data in quotes.
constexpr char kPayloadToken[] = "\"data\"";
// A payload shorter than this is refused.
constexpr std::size_t kMinimumPayloadSize = 4;
// The token must leave room for at least a colon, two quotes and a
// character after it: its offset plus this must stay below the length.
constexpr std::size_t kTokenReach = 9;

enum class PayloadSearch {
    Found,
    TokenMissing,   // no token, or one whose offset plus kTokenReach is not below the length
    MalformedJson,  // no opening quote in reach, or no closing quote
    TooShort,       // fewer than kMinimumPayloadSize characters between the quotes
};

struct PayloadLocation {
    PayloadSearch result = PayloadSearch::TokenMissing;
    std::size_t offset = 0;  // first payload character, from the message start
    std::size_t size = 0;    // payload characters (the quotes excluded)
};

// Finds the payload of the first "data" token of `message`: the text between
// the first double quote after the token and the next one. The length is
// the message's, every byte of it; the search never reads past it or past
// a NUL byte.
PayloadLocation FindPayload(BrowserMessage message);

// Bytes kept from a payload of `size` characters: 3 * size / 4 (integer part),
// one less for a last "=", one less for a second-to-last "=".
std::size_t DecodedLength(const char* payload, std::size_t size);

// Decodes four characters into three bytes at a time, keeping the four 6-bit
// positions across groups: a character outside the alphabet ("=" included)
// and the unfilled tail of a short last group leave a position as it was.
// Nothing is skipped, so a stray character shifts everything after it.
// Returns the first DecodedLength(payload, size) bytes.
std::string DecodePayload(const char* payload, std::size_t size);
