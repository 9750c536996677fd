#include "channel/sticky_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr unsigned long kNoData = 232;  // what Windows gives for a pipe being closed

// A pipe that takes at most `chunk` bytes a write and fails every write
// from the `failAt`-th on (counted from 1; 0: never) with `error`.
struct FakePipe {
    std::size_t chunk = 1u << 20;
    int failAt = 0;
    unsigned long error = kNoData;
    int writes = 0;
    std::string received;

    StickyWriter::WriteOnce Writer() {
        return [this](std::string_view bytes, std::size_t& written) -> unsigned long {
            ++writes;
            if (failAt != 0 && writes >= failAt) return error;
            written = std::min(bytes.size(), chunk);
            received.append(bytes.data(), written);
            return 0;
        };
    }
};

TEST(StickyWriter, ShortWritesAddUpToTheWholeInOrder) {
    FakePipe pipe;
    pipe.chunk = 3;
    StickyWriter writer(pipe.Writer());
    EXPECT_TRUE(writer.WriteAll("0123456789"));
    EXPECT_TRUE(writer.WriteAll("abc"));
    EXPECT_EQ(pipe.received, "0123456789abc");
    EXPECT_EQ(pipe.writes, 5);
    EXPECT_FALSE(writer.Failed());
    EXPECT_EQ(writer.Error(), 0u);
}

TEST(StickyWriter, AfterTheFirstFailedWriteNothingMoreIsAttempted) {
    FakePipe pipe;
    pipe.chunk = 4;
    pipe.failAt = 2;
    StickyWriter writer(pipe.Writer());
    EXPECT_FALSE(writer.WriteAll("0123456789"));
    EXPECT_EQ(pipe.received, "0123") << "the write before the failure went through";
    EXPECT_TRUE(writer.Failed());
    EXPECT_EQ(writer.Error(), kNoData);
    const int writesAtFailure = pipe.writes;
    pipe.failAt = 0;  // a pipe that would take bytes again is not tried
    EXPECT_FALSE(writer.WriteAll("more"));
    EXPECT_FALSE(writer.WriteAll(""));
    EXPECT_EQ(pipe.writes, writesAtFailure);
    EXPECT_EQ(pipe.received, "0123");
}

TEST(StickyWriter, FirstErrorIsKeptWhenLaterOnesDiffer) {
    FakePipe pipe;
    pipe.failAt = 1;
    pipe.error = 109;
    StickyWriter writer(pipe.Writer());
    EXPECT_FALSE(writer.WriteAll("x"));
    pipe.error = 6;
    EXPECT_FALSE(writer.WriteAll("y"));
    EXPECT_EQ(writer.Error(), 109u);
}

// A write that reports success but takes nothing (or more than it was
// given) would loop for ever or run past the bytes: it counts as failed.
TEST(StickyWriter, WriteThatTakesNothingOrTooMuchFails) {
    struct Case {
        const char* name;
        std::size_t taken;
    };
    for (const Case& c : std::vector<Case>{{"nothing", 0}, {"too much", 99}}) {
        int writes = 0;
        StickyWriter writer([&](std::string_view, std::size_t& written) -> unsigned long {
            ++writes;
            written = c.taken;
            return 0;
        });
        EXPECT_FALSE(writer.WriteAll("abc")) << c.name;
        EXPECT_TRUE(writer.Failed()) << c.name;
        EXPECT_EQ(writer.Error(), 0u) << c.name;
        EXPECT_FALSE(writer.WriteAll("abc")) << c.name;
        EXPECT_EQ(writes, 1) << c.name;
    }
}

TEST(StickyWriter, NothingToWriteMakesNoWrite) {
    FakePipe pipe;
    StickyWriter writer(pipe.Writer());
    EXPECT_TRUE(writer.WriteAll(""));
    EXPECT_EQ(pipe.writes, 0);
}

}  // namespace
