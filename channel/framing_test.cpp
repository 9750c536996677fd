#include "channel/framing.h"

#include "tests/reference/whole_text_frames.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

struct WireFrame {
    uint32_t length;
    std::string body;
};

// Splits wire bytes into frames; fails the test on a truncated frame.
std::vector<WireFrame> SplitFrames(const std::string& wire) {
    std::vector<WireFrame> frames;
    std::size_t at = 0;
    while (at < wire.size()) {
        EXPECT_LE(at + 4, wire.size()) << "truncated header";
        if (at + 4 > wire.size()) break;
        const auto length = static_cast<uint32_t>(
            DecodeFrameHeader(reinterpret_cast<const unsigned char*>(wire.data() + at)));
        EXPECT_LE(at + 4 + length, wire.size()) << "truncated body";
        frames.push_back({length, wire.substr(at + 4, length)});
        at += 4 + length;
    }
    return frames;
}

// What a browser does: parse every frame strictly and join the data values.
std::string Reassemble(const std::string& wire) {
    const auto frames = SplitFrames(wire);
    EXPECT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().body, kEndFrameBody);
    std::string text;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        EXPECT_LE(frames[i].body.size(), kBrowserFrameLimit);
        const auto json = nlohmann::json::parse(frames[i].body);  // throws on bad JSON/UTF-8
        text += json.at("data").get<std::string>();
    }
    return text;
}

TEST(Escaping, EachByteClass) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"\\\"", "\\\\\\\""},  // backslash-quote: three backslashes and a quote
        {"\n\r\t\b\f", "\\n\\r\\t\\b\\f"},
        {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
        {std::string("\0", 1), "\\u0000"},
        {"\x7f\xc3\xa9\xff", "\x7f\xc3\xa9\xff"},  // DEL and high bytes pass unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeJsonText(c.in), c.out) << c.in;
}

TEST(MessageFrames, EmptyTextIsOnlyTheEndFrame) {
    EXPECT_EQ(BuildMessageFrames(""), std::string("\x0b\0\0\0", 4) + "{\"data\":\"\"}");
}

TEST(MessageFrames, PongIsOneChunkOfLength31ThenTheEndFrame) {
    const std::string wire = BuildMessageFrames("{\"topic\":\"pong\"}");
    const std::string expected = std::string("\x1f\0\0\0", 4) +
                                 "{\"data\":\"{\\\"topic\\\":\\\"pong\\\"}\"}" +
                                 std::string("\x0b\0\0\0", 4) + "{\"data\":\"\"}";
    EXPECT_EQ(wire, expected);
}

TEST(MessageFrames, PiecesAreCutAt921600SourceBytes) {
    struct Case {
        std::size_t size;
        std::vector<uint32_t> lengths;  // chunk frame length fields
    };
    const Case cases[] = {
        {921600, {921611}},
        {921601, {921611, 12}},
        {2 * 921600 + 5, {921611, 921611, 16}},
    };
    for (const auto& c : cases) {
        const std::string text(c.size, 'x');
        const auto frames = SplitFrames(BuildMessageFrames(text));
        ASSERT_EQ(frames.size(), c.lengths.size() + 1) << c.size;
        for (std::size_t i = 0; i < c.lengths.size(); ++i)
            EXPECT_EQ(frames[i].length, c.lengths[i]);
        EXPECT_EQ(Reassemble(BuildMessageFrames(text)), text);
    }
}

// Texts whose escaped form is far larger than the source, or whose
// characters straddle the piece boundary.
TEST(MessageFrames, EveryFrameFitsTheBrowserLimitAndReassemblesExactly) {
    std::string mixed;
    while (mixed.size() < 3 * kMaxPieceBytes)
        mixed += "\"q\\\x01 \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    const std::vector<std::string> texts = {
        std::string(kMaxPieceBytes + 10, '"'),
        std::string(kMaxPieceBytes + 10, '\x01'),
        std::string(kMaxPieceBytes - 1, 'a') + "\xc3\xa9" + "tail",  // 2-byte char on the cut
        std::string(kMaxPieceBytes - 2, 'a') + "\xf0\x9f\x98\x80" +
            "tail",  // 4-byte char on the cut
        mixed,
    };
    for (const auto& text : texts) {
        const std::string wire = BuildMessageFrames(text);
        for (const auto& frame : SplitFrames(wire))
            EXPECT_LE(frame.body.size(), kBrowserFrameLimit);
        EXPECT_EQ(Reassemble(wire), text);
    }
}

TEST(PieceLength, InvalidUtf8FallsBackToTheByteCut) {
    // Continuation bytes with no lead: nothing to align to.
    const std::string text = std::string(kMaxPieceBytes - 1, 'a') + std::string(4, '\x80');
    EXPECT_EQ(NextPieceLength(text, 0), kMaxPieceBytes);
    // A character cut is moved back to its lead byte.
    const std::string valid = std::string(kMaxPieceBytes - 1, 'a') + "\xe2\x82\xac";
    EXPECT_EQ(NextPieceLength(valid, 0), kMaxPieceBytes - 1);
}

// What the sink of a MessageFrameWriter was handed, call by call.
std::vector<std::string> StreamedWrites(const std::string& text,
                                        const std::vector<std::size_t>& cuts) {
    std::vector<std::string> writes;
    MessageFrameWriter writer([&writes](std::string_view bytes) { writes.emplace_back(bytes); });
    std::size_t from = 0;
    for (std::size_t to : cuts) {
        writer.Append(std::string_view(text).substr(from, to - from));
        from = to;
    }
    writer.Append(std::string_view(text).substr(from));
    writer.Finish();
    return writes;
}

std::string Joined(const std::vector<std::string>& writes) {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
}

// Text handed over in parts, cut anywhere (inside escapes, inside UTF-8
// characters, right at and around the piece window), frames as the whole
// text gives them.
TEST(StreamedFrames, PartsCutAnywhereGiveTheWholeTextFrames) {
    std::string mixed;
    while (mixed.size() < 2 * kMaxPieceBytes + 100)
        mixed += "\"q\\\x01 \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    const std::string multibyteOnCut = std::string(kMaxPieceBytes - 2, 'a') + "\xf0\x9f\x98\x80" +
                                       std::string(kMaxPieceBytes, 'b');
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> cuts;
    };
    const Case cases[] = {
        {"EmptyInManyParts", "", {0, 0}},
        {"SmallInBytes", "{\"a\":\"\\\"\n\"}", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"WindowExactly", std::string(kMaxPieceBytes + 4, 'x'), {}},
        {"WindowMinusOne", std::string(kMaxPieceBytes + 3, 'x'), {kMaxPieceBytes}},
        {"MixedAroundTheWindow",
         mixed,
         {1, kMaxPieceBytes - 1, kMaxPieceBytes + 3, kMaxPieceBytes + 4, kMaxPieceBytes + 5,
          2 * kMaxPieceBytes + 7}},
        {"MixedWhole", mixed, {}},
        {"FourByteCharOnTheCut", multibyteOnCut, {kMaxPieceBytes - 1, kMaxPieceBytes + 1}},
        {"QuotesOnly", std::string(kMaxPieceBytes + 10, '"'), {600000, 600001}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Joined(StreamedWrites(c.text, c.cuts)) == reference::WholeTextFrames(c.text));
    }
    EXPECT_EQ(BuildMessageFrames(mixed), reference::WholeTextFrames(mixed));
}

// One sink call per chunk frame, the last one carrying the end frame too:
// a small message is one write on the pipe.
TEST(StreamedFrames, EachCallIsWholeFramesAndTheLastHoldsTheEndFrame) {
    const std::string endFrame = std::string("\x0b\0\0\0", 4) + std::string(kEndFrameBody);
    EXPECT_EQ(StreamedWrites("", {}), std::vector<std::string>{endFrame});
    const auto pong = StreamedWrites("{\"topic\":\"pong\"}", {3, 9});
    ASSERT_EQ(pong.size(), 1u);
    EXPECT_EQ(pong[0], BuildMessageFrames("{\"topic\":\"pong\"}"));

    const std::string text(2 * kMaxPieceBytes + 5, 'y');
    const auto writes = StreamedWrites(text, {100, kMaxPieceBytes + 50});
    ASSERT_EQ(writes.size(), 3u);
    for (const auto& w : writes) {
        const auto frames = SplitFrames(w);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.size(), &w == &writes.back() ? 2u : 1u);
    }
    EXPECT_TRUE(writes.back().size() > endFrame.size() &&
                writes.back().compare(writes.back().size() - endFrame.size(), endFrame.size(),
                                      endFrame) == 0);
}

TEST(FrameHeader, LengthIsSignedLittleEndian) {
    struct Case {
        unsigned char bytes[4];
        int32_t length;
    };
    const Case cases[] = {
        {{0x1f, 0, 0, 0}, 31},
        {{0, 0, 0, 0}, 0},
        {{0x01, 0x02, 0x03, 0x04}, 0x04030201},
        {{0xff, 0xff, 0xff, 0x7f}, 2147483647},
        {{0xff, 0xff, 0xff, 0xff}, -1},
        {{0, 0, 0, 0x80}, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeFrameHeader(c.bytes), c.length);
        EXPECT_EQ(EncodeFrameHeader(static_cast<uint32_t>(c.length)),
                  std::string(reinterpret_cast<const char*>(c.bytes), 4));
    }
}

}  // namespace
