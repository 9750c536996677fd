/*
 * Checks that FrameTally gets the same frame count, largest length and end state however the
 * stream is cut. Frame builds the bytes and Feed hands them over in pieces of a chosen size.
 */
#include "tests/browser/frame_tally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a four-byte length before the body, lowest byte first: 70000 is 0x11170 and becomes 70 11
// 01 00.
std::string Frame(const std::string& body) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
    return out + body;
}

// The last piece may be shorter. The step must not be 0, or the loop would never advance.
void Feed(FrameTally& tally, const std::string& bytes, std::size_t step) {
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        const std::size_t n = std::min(step, bytes.size() - at);
        tally.Take(reinterpret_cast<const unsigned char*>(bytes.data() + at), n);
    }
}

// The same stream cut at every size, from single bytes to all at once: a
// header split across reads must still be read as one length.
TEST(FrameTally, CountsFramesWhateverTheReadSizes) {
    const std::string big(70000, 'x');
    // The empty frame has no body bytes, so its header must be counted and followed directly by
    // the next one.
    const std::string stream = Frame("{\"data\":\"a\"}") + Frame(big) + Frame("") + Frame("{}");
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{5},
                             std::size_t{4096}, stream.size()}) {
        FrameTally tally;
        Feed(tally, stream, step);
        EXPECT_EQ(tally.Frames(), 4u) << "step " << step;
        EXPECT_EQ(tally.LargestBody(), big.size()) << "step " << step;
        EXPECT_TRUE(tally.AtFrameBoundary()) << "step " << step;
    }
}

TEST(FrameTally, LengthIsLittleEndianAndUnsigned) {
    FrameTally tally;
    // Read as signed, this length would be negative and never become the largest.
    const unsigned char header[] = {0x01, 0x00, 0x10, 0x80};  // 0x80100001
    tally.Take(header, sizeof header);
    EXPECT_EQ(tally.LargestBody(), 0x80100001u);
    EXPECT_FALSE(tally.AtFrameBoundary());
}

TEST(FrameTally, StreamCutInsideAFrameIsNotAtABoundary) {
    FrameTally tally;
    const std::string frame = Frame("{\"data\":\"abc\"}");
    // Leaves out the last body byte; the frame already counts from its header.
    Feed(tally, frame.substr(0, frame.size() - 1), 2);
    EXPECT_EQ(tally.Frames(), 1u);
    EXPECT_FALSE(tally.AtFrameBoundary());
}

}  // namespace
