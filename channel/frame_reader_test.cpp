#include "channel/frame_reader.h"

#include "channel/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Frame(const std::string& body) {
    return EncodeFrameHeader(static_cast<uint32_t>(body.size())) + body;
}

struct Fed {
    std::vector<std::string> bodies;
    bool insideBody = false;
};

// Feeds `stream` cut at `cuts` and collects what the reader hands on.
Fed FeedInParts(const std::string& stream, const std::vector<std::size_t>& cuts) {
    FrameReader reader;
    Fed fed;
    const auto collect = [&fed](IncomingFrame&& frame) {
        EXPECT_EQ(frame.body.c_str()[frame.body.size()], '\0');
        fed.bodies.push_back(frame.body);
    };
    std::size_t from = 0;
    for (std::size_t to : cuts) {
        reader.Feed(stream.data() + from, to - from, collect);
        from = to;
    }
    reader.Feed(stream.data() + from, stream.size() - from, collect);
    fed.insideBody = reader.InsideBody();
    return fed;
}

const std::string kPing = R"({"JSONCommand":"ping"})";

TEST(FrameReader, StreamsCutAnywhere) {
    const std::string two = Frame(kPing) + Frame("{}");
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::size_t> cuts;
        std::vector<std::string> bodies;
        bool insideBody;
    };
    const Case cases[] = {
        {"OneWrite", two, {}, {kPing, "{}"}, false},
        {"HeaderInSingleBytes", Frame(kPing), {1, 2, 3}, {kPing}, false},
        {"BodyInPieces", Frame(kPing), {4, 9, 15, 20}, {kPing}, false},
        {"FrameAndNextHeaderTogether", two, {Frame(kPing).size() + 2}, {kPing, "{}"}, false},
        {"ZeroLengthsAreSkipped",
         EncodeFrameHeader(0) + EncodeFrameHeader(0) + Frame(kPing),
         {5},
         {kPing},
         false},
        {"NegativeLengthSkipsOnlyItsHeader",
         EncodeFrameHeader(0xFFFFFFFF) + Frame(kPing),
         {},
         {kPing},
         false},
        // The body of a top-bit header is read as further headers.
        {"TopBitSetBodyReadAsHeaders",
         EncodeFrameHeader(0x80000010) + Frame(kPing),
         {2},
         {kPing},
         false},
        {"EndsInsideAHeader", Frame(kPing) + std::string("\x20\x00", 2), {}, {kPing}, false},
        {"EndsAfterAHeader", EncodeFrameHeader(40), {}, {}, true},
        {"EndsInsideABody", EncodeFrameHeader(40) + "{\"JSONCommand\":\"pi", {7}, {}, true},
        {"LargestLengthClaimsNoMemoryUpFront", EncodeFrameHeader(0x7FFFFFFF) + kPing, {}, {}, true},
        {"BodyWithNulAndHighBytes",
         Frame(std::string("a\0\xff\x01", 4)),
         {6},
         {std::string("a\0\xff\x01", 4)},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Fed fed = FeedInParts(c.stream, c.cuts);
        EXPECT_EQ(fed.bodies, c.bodies);
        EXPECT_EQ(fed.insideBody, c.insideBody);
    }
}

TEST(FrameReader, BigBodyAcrossManyFeeds) {
    const std::string body(3 * 1024 * 1024 + 7, 'b');
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1; at < body.size(); at += 65536) cuts.push_back(at);
    const Fed fed = FeedInParts(Frame(body) + Frame(kPing), cuts);
    ASSERT_EQ(fed.bodies.size(), 2u);
    EXPECT_TRUE(fed.bodies[0] == body);
    EXPECT_EQ(fed.bodies[1], kPing);
}

}  // namespace
