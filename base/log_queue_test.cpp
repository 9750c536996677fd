#include "base/log_queue.h"
#include "base/log_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(LogLines, SpansGiveTheLinesBackInOrder) {
    LogLines lines;
    lines.Append("stamp1 ", "one\r\n");
    lines.Append("stamp2 ", "");
    lines.Append("stamp3 ", "three\r\nmore\r\n");
    ASSERT_EQ(lines.Count(), 3u);
    EXPECT_EQ(lines.Span(0, 1), "stamp1 one\r\n");
    EXPECT_EQ(lines.Span(1, 2), "stamp2 ");
    EXPECT_EQ(lines.Span(2, 3), "stamp3 three\r\nmore\r\n");
    EXPECT_EQ(lines.Span(1, 3), "stamp2 stamp3 three\r\nmore\r\n");
    EXPECT_EQ(lines.Span(0, 3).size(), lines.Bytes());
    EXPECT_EQ(lines.Span(2, 2), "");
}

// The writer swaps the queue with its own emptied batch: the lines move
// without a copy, and the queue's next lines go into the batch's old room.
TEST(LogLines, ASwapMovesTheLinesAndTheRoomIsKept) {
    LogLines queue;
    LogLines batch;
    for (int round = 0; round < 3; ++round) {
        const std::string tail = "line of round " + std::to_string(round) + "\r\n";
        for (int i = 0; i < 100; ++i) queue.Append("stamp ", tail);
        const char* before = queue.Span(0, 1).data();
        batch.Clear();
        batch.Swap(queue);
        EXPECT_TRUE(queue.Empty());
        EXPECT_EQ(queue.Bytes(), 0u);
        ASSERT_EQ(batch.Count(), 100u);
        EXPECT_EQ(batch.Span(99, 100), "stamp " + tail);
        EXPECT_EQ(batch.Span(0, 1).data(), before) << "the bytes were copied";
    }
    // The buffer the queue got back has held 100 such lines: the next 100
    // go in without new room.
    batch.Clear();
    batch.Swap(queue);
    queue.Append("stamp ", "line of round 0\r\n");
    const char* at = queue.Span(0, 1).data();
    for (int i = 1; i < 100; ++i) queue.Append("stamp ", "line of round 0\r\n");
    EXPECT_EQ(queue.Span(0, 1).data(), at) << "the queue's room was not kept";
}

TEST(LogLines, ClearGivesBackTheRoomOfAFlood) {
    LogLines lines;
    const std::string tail(500, 'x');
    while (lines.Bytes() < 4 * LogLines::kKeptBytes) lines.Append("stamp ", tail);
    lines.Clear();
    EXPECT_TRUE(lines.Empty());
    lines.Append("a", "b");
    EXPECT_EQ(lines.Span(0, 1), "ab");
}

TEST(LogStamp, MatchesTheLogPrefixForEveryMillisecond) {
    std::tm t{};
    t.tm_mday = 3;
    t.tm_mon = 0;
    t.tm_year = 127;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
    LogStamp stamp;
    EXPECT_TRUE(stamp.NeedsSecond(1000));
    stamp.SetSecond(1000, t);
    EXPECT_FALSE(stamp.NeedsSecond(1000));
    EXPECT_TRUE(stamp.NeedsSecond(1001));
    for (int ms : {0, 7, 42, 100, 999, 5}) EXPECT_EQ(stamp.At(ms), FormatLogPrefix(t, ms)) << ms;
    t.tm_sec = 59;
    stamp.SetSecond(1001, t);
    EXPECT_EQ(stamp.At(123), "03-01-27 23:59:59.123  ");
}

// The line made in place is byte for byte the line the strings give.
TEST(LogLineShape, EqualsTheCutMessageInFileTextWithItsEnd) {
    const std::string longLines(600, '\n');
    const std::vector<std::string> cases = {
        "",
        "plain",
        "{\"JSONCommand\":\"ping\"}",
        "\n\n**** Started (v.2.0.2) ****",
        "cr\r alone\r\n",
        std::string(kLogMessageLimit, 'a'),
        std::string(kLogMessageLimit + 1, 'b'),
        std::string(100000, 'c'),
        longLines,
        std::string(kLogMessageLimit - 3, 'd') + "\n\n\n\n",
    };
    for (const std::string& text : cases) {
        char out[kShapedLineBytes];
        const std::size_t size = ShapeLogLine(text.c_str(), out);
        ASSERT_LE(size, sizeof out);
        EXPECT_EQ(std::string(out, size), ToLogFileText(CutLogMessage(text.c_str()) + "\n"))
            << text.size();
    }
    char worst[kShapedLineBytes];
    EXPECT_EQ(ShapeLogLine(std::string(kLogMessageLimit, '\n').c_str(), worst), kShapedLineBytes);
}

// A message is read no further than the cut needs: a huge frame's body is
// not scanned to its end for each log line.
TEST(LogLineShape, ReadsNoFurtherThanTheLimit) {
    const std::size_t readable = kLogMessageLimit + 1;
    const std::unique_ptr<char[]> unterminated(new char[readable]);
    std::fill(unterminated.get(), unterminated.get() + readable, 'z');
    char out[kShapedLineBytes];
    const std::size_t size = ShapeLogLine(unterminated.get(), out);
    EXPECT_EQ(std::string(out, size), std::string(kLogMessageLimit - 3, 'z') + "...\r\n");
}

}  // namespace
