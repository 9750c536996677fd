#include "updates/payload_decoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Outcome {
    PayloadSearch result;
    std::string bytes;  // decoded bytes when found, else empty
};

// The first `length` bytes of `message`, the rest of it still in memory
// after them.
Outcome Decode(const std::string& message, std::size_t length) {
    const PayloadLocation where =
        FindPayload(BrowserMessage(std::string_view(message.data(), length)));
    if (where.result != PayloadSearch::Found) return {where.result, {}};
    return {where.result, DecodePayload(message.c_str() + where.offset, where.size)};
}

// Uses the text's own length as the frame length.
constexpr std::size_t kWhole = std::string::npos;

struct PayloadCase {
    const char* name;
    std::string message;
    std::size_t length;
    PayloadSearch result;
    std::string bytes;
};

const PayloadCase kCases[] = {
    {"FourCharsNoPadding", R"({"data":"TWFu"})", kWhole, PayloadSearch::Found, "Man"},
    {"FourCharsOnePad", R"({"data":"TWE="})", kWhole, PayloadSearch::Found, "Ma"},
    {"FourCharsTwoPads", R"({"data":"TQ=="})", kWhole, PayloadSearch::Found, "M"},
    {"SixCharsUnpadded", R"({"data":"TWFuTW"})", kWhole, PayloadSearch::Found, "ManM"},
    {"SameSixCharsPadded", R"({"data":"TWFuTQ=="})", kWhole, PayloadSearch::Found, "ManM"},
    {"LoneCharInLastGroupAddsNothing", R"({"data":"TWFuT"})", kWhole, PayloadSearch::Found, "Man"},
    {"ThreeCharsRefused", R"({"data":"TWF"})", kWhole, PayloadSearch::TooShort, ""},
    {"EmptyValueRefused", R"({"data":""})", kWhole, PayloadSearch::TooShort, ""},
    {"SpacesBeforeTheValuePassedOver", R"({"data" :  "TWFu"})", kWhole, PayloadSearch::Found,
     "Man"},
    // "//79" is FF FE FD; each JSON-escaped slash becomes "\/", the backslash
    // takes a position and keeps its old value, so the bytes shift.
    {"EscapedSlashesDecodeWrong", R"({"data":"\/\/79"})", kWhole, PayloadSearch::Found,
     std::string("\x03\xF0\x3F\xEF", 4)},
    {"RawLineBreakDecodesWrong", "{\"data\":\"TW\nFu\"}", kWhole, PayloadSearch::Found,
     std::string("\x4D\x60\x05", 3)},
    {"EscapedLineBreakDecodesWrong", R"({"data":"TW\nFu"})", kWhole, PayloadSearch::Found,
     std::string("\x4D\x60\x27\x16", 4)},
    // A padding character in the middle takes its position like any other.
    {"PaddingInTheMiddleIsNotSkipped", R"({"data":"TQ==TWFu"})", kWhole, PayloadSearch::Found,
     std::string("M\0\0Man", 6)},
    {"BadCharInFirstGroupKeepsZero", R"({"data":"!WFu"})", kWhole, PayloadSearch::Found,
     std::string("\x01\x61\x6E", 3)},
    {"FirstOfTwoDataMembersWins", R"({"data":"TWFu","data":"TQ=="})", kWhole, PayloadSearch::Found,
     "Man"},
    // "data" as the value of an earlier member is the first token: the
    // payload is then the next quoted text, the key name data itself.
    {"TokenAsAnEarlierValueWins", R"({"note":"data","data":"TWFu"})", kWhole, PayloadSearch::Found,
     std::string("\x75\xAB\x5A", 3)},
    // A number as value: the payload is the next quoted text, here a key name.
    {"NumberValueTakesNextQuotedText", R"({"data":12345,"TWFu":1})", kWhole, PayloadSearch::Found,
     "Man"},
    {"NumberValueWithNothingQuotedAfter", R"({"JSONCommand":"updateDLL","data":12345})", kWhole,
     PayloadSearch::MalformedJson, ""},
    {"NoToken", R"({"JSONCommand":"updateDLL","Data":"TWFu"})", kWhole, PayloadSearch::TokenMissing,
     ""},
    {"NoClosingQuote", R"({"data":"TWFu)", kWhole, PayloadSearch::MalformedJson, ""},
    // Offset 1 plus 9 is 10: the token needs a length of at least 11.
    {"TokenTooCloseToTheEnd", R"(x"data":"TWFu")", 10, PayloadSearch::TokenMissing, ""},
    {"TokenJustFarEnough", R"(x"data":"TWFu")", 11, PayloadSearch::MalformedJson, ""},
    // The opening quote may not be the last byte of the frame.
    {"OpeningQuoteIsLastByte", R"("data":   ")", kWhole, PayloadSearch::MalformedJson, ""},
    {"ClosingQuoteBeyondTheFrame", R"({"data":"TWFu"})", 13, PayloadSearch::MalformedJson, ""},
    {"ZeroLength", R"({"data":"TWFu"})", 0, PayloadSearch::TokenMissing, ""},
    // The message is NUL-terminated text: nothing after a NUL is searched.
    {"TokenAfterNulNotFound", std::string("{\0\"data\":\"TWFu\"}", 16), kWhole,
     PayloadSearch::TokenMissing, ""},
};

class PayloadTable : public testing::TestWithParam<PayloadCase> {};

TEST_P(PayloadTable, LocatesAndDecodes) {
    const PayloadCase& c = GetParam();
    const std::size_t length = c.length == kWhole ? c.message.size() : c.length;
    const Outcome got = Decode(c.message, length);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.bytes, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Payloads, PayloadTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PayloadCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PayloadLocation, PointsBetweenTheQuotes) {
    const std::string message = R"({"JSONCommand":"updateDLL", "data": "QUJDRA=="})";
    const PayloadLocation where = FindPayload(BrowserMessage(message));
    ASSERT_EQ(where.result, PayloadSearch::Found);
    EXPECT_EQ(message.substr(where.offset, where.size), "QUJDRA==");
}

TEST(DecodedLength, PaddingTestsAreIndependent) {
    EXPECT_EQ(DecodedLength("TWFu", 4), 3u);
    EXPECT_EQ(DecodedLength("TWE=", 4), 2u);
    EXPECT_EQ(DecodedLength("TQ==", 4), 1u);
    // Only the second-to-last is "=": still one less.
    EXPECT_EQ(DecodedLength("TW=u", 4), 2u);
    EXPECT_EQ(DecodedLength("TWFuTW", 6), 4u);
    EXPECT_EQ(DecodedLength("TWFuT", 5), 3u);
}

// Standard base64 of `bytes`, with or without "=" padding.
std::string Encode(const std::string& bytes, bool pad) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t have = std::min<std::size_t>(3, bytes.size() - i);
        unsigned v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < have ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < have + 1; ++k)
            out.push_back(kAlphabet[(v >> (18 - 6 * k)) & 63]);
        if (pad) out.append(3 - have, '=');
    }
    return out;
}

// Every byte value, every tail length, padded and unpadded: the kept bytes
// are exactly the standard decoding.
TEST(DecodePayload, ReproducesStandardBase64) {
    std::mt19937 random(20261220);
    std::vector<std::string> samples;
    for (std::size_t size = 1; size <= 70; ++size) {
        std::string bytes(size, '\0');
        for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
        samples.push_back(bytes);
    }
    std::string everyByte;
    for (int i = 0; i < 256; ++i) everyByte.push_back(static_cast<char>(i));
    samples.push_back(everyByte);
    for (const std::string& bytes : samples) {
        for (bool pad : {true, false}) {
            const std::string text = Encode(bytes, pad);
            SCOPED_TRACE("size " + std::to_string(bytes.size()) + (pad ? " padded" : " unpadded"));
            EXPECT_EQ(DecodePayload(text.data(), text.size()), bytes);
        }
    }
}

TEST(DecodePayload, LargePayloadRoundTrips) {
    std::string bytes(3 * 1024 * 1024 + 1, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    const std::string text = Encode(bytes, true);
    const std::string message = "{\"JSONCommand\":\"updateDLL\",\"data\":\"" + text + "\"}";
    const Outcome got = Decode(message, static_cast<int32_t>(message.size()));
    ASSERT_EQ(got.result, PayloadSearch::Found);
    EXPECT_EQ(got.bytes, bytes);
}

}  // namespace
