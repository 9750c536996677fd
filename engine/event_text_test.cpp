#include "engine/event_text.h"

#include "channel/framing.h"
#include "tests/reference/utf16_to_utf8.h"
#include "tests/reference/utf8_repair.h"
#include "tests/reference/whole_text_event.h"
#include "tests/reference/whole_text_frames.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>

namespace {

using reference::BuildEventMessage;
using reference::EscapeJsonText16;

// UTF-16 to UTF-8 for the round trips below (the host itself converts with
// WideCharToMultiByte).
std::string Utf8(std::u16string_view text) {
    std::string out;
    reference::AppendUtf8(text, out);
    return out;
}
struct EscapeCase {
    const char* name;
    std::u16string input;
    std::u16string expected;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeJsonText16Test : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeJsonText16Test, EscapesAsJsonString) {
    EXPECT_EQ(EscapeJsonText16(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeJsonText16Test,
    testing::Values(EscapeCase{"Empty", u"", u""},
                    EscapeCase{"Plain", u"hello world", u"hello world"},
                    EscapeCase{"Quote", u"say \"hi\"", u"say \\\"hi\\\""},
                    EscapeCase{"Backslash", u"C:\\dir\\", u"C:\\\\dir\\\\"},
                    // The backslash put before a quote is not doubled again.
                    EscapeCase{"BackslashThenQuote", u"\\\"", u"\\\\\\\""},
                    EscapeCase{"NamedControls", u"a\nb\rc\td\be\ff", u"a\\nb\\rc\\td\\be\\ff"},
                    EscapeCase{"OtherControls", std::u16string(u"\x01\x1f\x0b", 3) + u"x",
                               u"\\u0001\\u001f\\u000bx"},
                    EscapeCase{"DeleteAndSlashUnchanged", u"\x7f/", u"\x7f/"},
                    EscapeCase{"NonAscii", u"\u00e9\u6f22\u5b57", u"\u00e9\u6f22\u5b57"},
                    EscapeCase{"SurrogatePairUnchanged", u"\U0001F600\"", u"\U0001F600\\\""},
                    EscapeCase{"LoneSurrogateUnchanged",
                               std::u16string(1, char16_t(0xD800)) + u"\\",
                               std::u16string(1, char16_t(0xD800)) + u"\\\\"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// The relay and the chunk framing must agree on every unit they both see.
TEST(EscapeJsonText16, MatchesByteEscapingForEveryAsciiUnit) {
    for (int unit = 1; unit < 0x80; ++unit) {
        const std::string byteEscaped = EscapeJsonText(std::string(1, static_cast<char>(unit)));
        const std::u16string wideEscaped = EscapeJsonText16(std::u16string(1, char16_t(unit)));
        EXPECT_EQ(Utf8(wideEscaped), byteEscaped) << "unit " << unit;
    }
}

TEST(BuildEventMessage, FillsTheTemplate) {
    EXPECT_EQ(BuildEventMessage("", ""), "{\"topic\":\"\", \"data\":\"\"}");
    EXPECT_EQ(BuildEventMessage("t\\\"", "d\\n"), "{\"topic\":\"t\\\"\", \"data\":\"d\\n\"}");
}

struct EventCase {
    const char* name;
    std::string topic;  // UTF-8 bytes, as the engine hands them over
    std::u16string data;
};
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class EventRoundTripTest : public testing::TestWithParam<EventCase> {};

// An event built from the escaped topic and data is strict JSON that gives
// back exactly the engine's texts.
TEST_P(EventRoundTripTest, ParsesBackToTheEngineTexts) {
    const EventCase& c = GetParam();
    const std::string message =
        BuildEventMessage(EscapeJsonText(c.topic), Utf8(EscapeJsonText16(c.data)));
    nlohmann::json parsed;
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(message)) << message;
    EXPECT_EQ(parsed, (nlohmann::json{{"topic", c.topic}, {"data", Utf8(c.data)}}));
}

std::u16string AllControlUnits() {
    std::u16string text;
    for (char16_t unit = 1; unit < 0x20; ++unit) text += unit;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventRoundTripTest,
    testing::Values(EventCase{"Empty", "", u""},
                    EventCase{"QuotesAndBackslashes", "a\"b\\c\\\"", u"\\\"\\\\\"\"x"},
                    EventCase{"ControlCharacters", "tab\there", AllControlUnits()},
                    EventCase{"NonAscii", "caf\xc3\xa9", u"\u00e9\u6f22\u5b57\U0001F600"},
                    EventCase{"JsonLookingData", "reply", u"{\"a\":[1,\"\\u0041\"]}"}),
    [](const testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

// The frames of an event streamed into the frame writer are those of the
// whole message built at once, for any text: control characters, quotes,
// backslashes, lone and split surrogates, with the topic's blocks cut at
// every place.
std::string StreamedEventFrames(const std::string& topic, const std::u16string& data,
                                std::size_t block) {
    std::string wire;
    WellFormedFrameWriter writer([&wire](FrameBuffer& frames, bool) { wire += frames.View(); });
    StreamEventMessage(topic, data.c_str(), writer, block);
    writer.Finish();
    return wire;
}

// The message text the browser puts together from the frames: the data of
// every chunk frame, in order.
std::string MessageOfFrames(std::string_view wire) {
    std::string message;
    while (wire.size() >= kFrameHeaderBytes) {
        const auto length = static_cast<std::size_t>(
            DecodeFrameHeader(reinterpret_cast<const unsigned char*>(wire.data())));
        message += nlohmann::json::parse(wire.substr(kFrameHeaderBytes, length))["data"]
                       .get<std::string>();
        wire.remove_prefix(kFrameHeaderBytes + length);
    }
    return message;
}

// The whole message of the event, its data ending at the first NUL as the
// engine's text does.
std::string WholeEventFrames(const std::string& topic, const std::u16string& data) {
    std::string utf8;
    reference::AppendUtf8(EscapeJsonText16(std::u16string_view(data).substr(0, data.find(u'\0'))),
                          utf8);
    return reference::WholeTextFrames(
        BuildEventMessage(EscapeJsonText(reference::RepairUtf8(topic)), utf8));
}

TEST(StreamedEvent, EqualsTheWholeTextPathForArbitraryTexts) {
    // Plain ASCII weighs most, so that runs of it meet every other kind of
    // unit at every offset.
    const char16_t alphabet[] = {u'a', u'b',   u'c',   u' ',   u'{',   u'}',   u'~',   0x7F, u'a',
                                 u'b', u'c',   u'd',   u'"',   u'\\',  u'\n',  0x01,   0x1F, 0x80,
                                 0xE9, 0x6F22, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0xFFFF, 0};
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::u16string data(random() % 300, u'x');
        for (auto& unit : data) unit = alphabet[random() % (sizeof alphabet / sizeof alphabet[0])];
        const char* const topics[] = {"t\"o\\p\x01", "note", "caf\xe9 \xed\xa0\x80\xc3"};
        const std::string topic = topics[round % 3];
        for (std::size_t block : {1u, 2u, 3u, 5u, 64u}) {
            ASSERT_EQ(StreamedEventFrames(topic, data, block), WholeEventFrames(topic, data))
                << "round " << round << " block " << block;
        }
    }
}

// Large enough for several chunk frames, with surrogate pairs straddling
// the frame pieces.
TEST(StreamedEvent, BigEventWithPairsOnEveryBoundary) {
    std::u16string data;
    while (data.size() < 3 * kMaxPieceBytes / 2) data += u"ab\"\\\U0001F600\u00e9\n";
    data += u'\xD83D';  // a lone high surrogate at the very end
    EXPECT_TRUE(StreamedEventFrames("big", data, kEventBlockUnits) ==
                WholeEventFrames("big", data));
    EXPECT_TRUE(StreamedEventFrames("big", data, 4097) == WholeEventFrames("big", data));
}

// A topic as large as an event's data, repaired and escaped block by block,
// gives the frames of the whole message: broken sequences, quotes, control bytes and
// characters of every length straddle the block cuts and the frame pieces.
TEST(StreamedEvent, BigTopicGoesOutInPartsOfABlock) {
    std::string topic;
    while (topic.size() < kMaxPieceBytes + 65536)
        topic += "ab\"\\\x01\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80\xed\xa0\x80\xe6\xbc";
    topic += "\xf0\x9f";  // a character cut short by the end of the topic
    for (std::size_t block : {std::size_t{4097}, kEventBlockUnits}) {
        EXPECT_TRUE(StreamedEventFrames(topic, u"d", block) == WholeEventFrames(topic, u"d"))
            << "block " << block;
    }
}

// ---------------------------------------------------------------------------
// Topics that are not valid UTF-8

struct RepairCase {
    const char* name;
    std::string input;
    std::string expected;
};
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class RepairUtf8Test : public testing::TestWithParam<RepairCase> {};

TEST_P(RepairUtf8Test, ReplacesEachMaximalSubpart) {
    EXPECT_EQ(RepairUtf8(GetParam().input), GetParam().expected);
    EXPECT_EQ(reference::RepairUtf8(GetParam().input), GetParam().expected);
}

#define FFFD "\xEF\xBF\xBD"
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairUtf8Test,
    testing::Values(RepairCase{"Empty", "", ""}, RepairCase{"Ascii", "topic \x7f", "topic \x7f"},
                    RepairCase{"EveryLengthWellFormed",
                               "\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
                               "\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
                    RepairCase{"Latin1Byte", "caf\xe9", "caf" FFFD},
                    RepairCase{"LoneContinuationBytes", "\x80\xbfx", FFFD FFFD "x"},
                    RepairCase{"TruncatedAtTheEnd", "a\xf0\x9f\x98", "a" FFFD},
                    RepairCase{"TruncatedBeforeAscii", "\xe6\xbc\"", FFFD "\""},
                    RepairCase{"OverlongTwoBytes", "\xc0\xaf", FFFD FFFD},
                    RepairCase{"OverlongThreeBytes", "\xe0\x80\xaf", FFFD FFFD FFFD},
                    RepairCase{"EncodedSurrogate", "\xed\xa0\x80", FFFD FFFD FFFD},
                    RepairCase{"PastTheLastCodePoint", "\xf4\x90\x80\x80", FFFD FFFD FFFD FFFD},
                    RepairCase{"NeverALead", "\xf5\xfe\xff", FFFD FFFD FFFD},
                    // The example of the Unicode standard (section 3.9, U+FFFD substitution of
                    // maximal subparts).
                    RepairCase{"StandardsExample",
                               "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
                               "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d"}),
    [](const testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });
#undef FFFD

// Short random byte strings, weighted towards lead and continuation bytes so
// that every kind of broken sequence meets every other.
TEST(RepairUtf8, AgreesWithTheDefinitionOnRandomBytes) {
    const unsigned char alphabet[] = {'a',  '"',  0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf,
                                      0xc0, 0xc2, 0xdf, 0xe0, 0xe1, 0xed, 0xef, 0xf0,
                                      0xf1, 0xf4, 0xf5, 0xff, 0xc3, 0xa9, 0x9f, 0x98};
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 12, 'a');
        for (auto& byte : text) byte = static_cast<char>(alphabet[random() % sizeof alphabet]);
        const std::string repaired = RepairUtf8(text);
        ASSERT_EQ(repaired, reference::RepairUtf8(text)) << "round " << round;
        ASSERT_EQ(RepairUtf8(repaired), repaired) << "round " << round;
    }
}

// The relayed message is strict JSON even when the engine's topic is not
// UTF-8: the browser would drop the whole message otherwise.
TEST(StreamedEvent, TopicThatIsNotUtf8ArrivesRepaired) {
    const std::string message = MessageOfFrames(
        StreamedEventFrames("bad \xe9\xed\xa0\x80\"", u"data \U0001F600", kEventBlockUnits));
    nlohmann::json parsed;
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(message)) << message;
    EXPECT_EQ(parsed["topic"], "bad \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"");
    EXPECT_EQ(parsed["data"], "data \xf0\x9f\x98\x80");
}

}  // namespace
