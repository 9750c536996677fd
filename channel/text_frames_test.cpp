#include "channel/text_frames.h"

#include "channel/framing.h"
#include "tests/reference/utf16_to_utf8.h"
#include "tests/reference/whole_text_event.h"
#include "tests/reference/whole_text_frames.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The wire bytes the writer gives for `head`, the escaped UTF-16 `data` and
// `tail`, one frame group per sink call. `recycle` hands the writer back
// buffers that hold old frames, as the output's pool does.
struct Written {
    std::string wire;
    std::vector<std::size_t> calls;  // bytes of each sink call
    int lastCalls = 0;
};

Written WriteWellFormed(std::string_view head, const char16_t* data, std::string_view tail,
                        bool recycle) {
    Written out;
    std::vector<FrameBuffer> used;
    WellFormedFrameWriter writer([&](FrameBuffer& frames, bool last) {
        out.wire += frames.View();
        out.calls.push_back(frames.size);
        out.lastCalls += last ? 1 : 0;
        if (!recycle) return;
        used.push_back(std::move(frames));
        frames = used.size() > 1 ? std::move(used[used.size() - 2]) : FrameBuffer();
    });
    writer.AppendUtf8(head);
    writer.AppendEscapedUtf16(data);
    writer.AppendUtf8(tail);
    writer.Finish();
    return out;
}

// Today's road: the message text whole (the data up to its NUL converted
// to UTF-8 and escaped per unit), cut and framed by the rules of
// NextPieceLength.
std::string WholeFrames(std::string_view head, std::u16string_view data, std::string_view tail) {
    std::string text(head);
    reference::AppendUtf8(reference::EscapeJsonText16(data.substr(0, data.find(u'\0'))), text);
    text += tail;
    return reference::WholeTextFrames(text);
}

std::u16string Repeat(std::u16string_view piece, std::size_t units) {
    std::u16string text;
    while (text.size() < units) text += piece;
    return text;
}

struct TextCase {
    const char* name;
    std::string head;
    std::u16string data;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// From U+0001: the NUL ends the text.
std::u16string EveryControlUnit() {
    std::u16string text;
    for (char16_t unit = 1; unit < 0x20; ++unit) text += unit;
    return text;
}

const std::u16string kLoneHigh(1, char16_t(0xD83D));
const std::u16string kLoneLow(1, char16_t(0xDE00));

class WellFormedFramesTest : public testing::TestWithParam<TextCase> {};

TEST_P(WellFormedFramesTest, GivesTheFramesOfTheWholeText) {
    const TextCase& c = GetParam();
    const std::string expected = WholeFrames(c.head, c.data, "\"}");
    for (bool recycle : {false, true}) {
        const Written written = WriteWellFormed(c.head, c.data.c_str(), "\"}", recycle);
        ASSERT_TRUE(written.wire == expected) << "recycle " << recycle;
        // One call per chunk frame, the end frame with the last one.
        EXPECT_EQ(written.lastCalls, 1);
        for (std::size_t i = 0; i + 1 < written.calls.size(); ++i) {
            EXPECT_LE(written.calls[i], kFrameHeaderBytes + kBrowserFrameLimit) << "frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WellFormedFramesTest,
    testing::Values(
        TextCase{"Empty", "", u""}, TextCase{"Plain", "{\"data\":\"", u"hello world"},
        TextCase{"QuotesAndBackslashes", "{\"t\":\"a\\\"b\\\\\", \"d\":\"", u"\\\"x\"\\\\\"y"},
        TextCase{"EveryControlUnit", "{", EveryControlUnit() + u"\x7f"},
        // U+007F, U+0080, U+07FF, U+0800, U+FFFF, U+10000, U+10FFFF: every
        // UTF-8 length at both ends; the head holds one of each length too.
        TextCase{"EveryUtf8Length", "caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80 ",
                 u"\x7f\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF"},
        // Units that pack to bytes that look plain or special when narrowed
        // without care.
        TextCase{"UnitsNearTheAsciiRange", "",
                 Repeat(u"abcdefghijklmnopq", 40) + u"\u0122\u015c\u0141\u0100\u7fff\u8000" +
                     Repeat(u"rstuvwxyz0123456789", 60) + u"\u00a2\u00dc\uff22"},
        TextCase{"LoneHighAtTheEnd", "", u"ab" + kLoneHigh},
        // The engine's text ends at its NUL, whatever follows.
        TextCase{"EndsAtTheNul", "", std::u16string(u"ab\"\0cd\"", 6) + Repeat(u"x", 40)},
        TextCase{"EndsAtTheNulAfterAHighSurrogate", "",
                 kLoneHigh + std::u16string(1, u'\0') + kLoneLow},
        TextCase{"LoneHighBeforeAscii", "", kLoneHigh + u"a" + kLoneHigh + u"\""},
        TextCase{"LoneLow", "", kLoneLow + u"x" + kLoneLow},
        TextCase{"HighHighLow", "", kLoneHigh + kLoneHigh + kLoneLow},
        TextCase{"LowThenHigh", "", kLoneLow + kLoneHigh + u"z"},
        // Plain text: the pieces end at 900 KiB of message text.
        TextCase{"PlainOverSeveralPieces", "{\"data\":\"", Repeat(u"abcdefg", 3 * kMaxPieceBytes)},
        // Quotes and control characters: the pieces end at the 1 MiB frame
        // limit first, between the two bytes of an escape and inside a
        // \u00XX.
        TextCase{"QuotesUpToTheFrameLimit", "", Repeat(u"\"", kMaxPieceBytes)},
        TextCase{"ControlsUpToTheFrameLimit", "", Repeat(u"\x01\x1f", kMaxPieceBytes / 2)},
        // Runs of characters of 2, 3 and 4 bytes straddling every cut.
        TextCase{"NonAsciiRunsOverSeveralPieces", "",
                 Repeat(u"\u6f22\u00e9\U0001F600\u0800", kMaxPieceBytes)},
        TextCase{"MixedUpToTheFrameLimit", "",
                 Repeat(u"\"\\\U0001F600a\u00e9\n\u6f22", 2 * kMaxPieceBytes)}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// Every kind of unit placed at each position of the cut, for a cut made by
// the piece size and one made by the frame limit: a character is never
// split across frames, an escape may be.
TEST(WellFormedFrames, EveryKindOfUnitAtEveryPlaceOfTheCut) {
    const std::u16string kinds[] = {u"\"",     u"\\",     u"\n",         u"\x01",
                                    u"\u00e9", u"\u6f22", u"\U0001F600", kLoneHigh + u"a",
                                    kLoneLow,  u"a"};
    for (std::size_t shift = 0; shift < 9; ++shift) {
        // 900 KiB of plain text, then the unit across the cut.
        const std::u16string plain(kMaxPieceBytes - shift, u'p');
        // Quotes fill the frame limit before 900 KiB of message text.
        const std::u16string quotes((kBrowserFrameLimit - 16) / 4 - shift, u'"');
        for (const std::u16string& kind : kinds) {
            for (const std::u16string* lead : {&plain, &quotes}) {
                const std::u16string data = *lead + kind + kind + u"tail";
                ASSERT_TRUE(WriteWellFormed("{", data.c_str(), "}", false).wire ==
                            WholeFrames("{", data, "}"))
                    << "shift " << shift << " unit " << static_cast<int>(kind[0]) << " after "
                    << (lead == &plain ? "plain" : "quotes");
            }
        }
    }
}

// Runs of plain text ending at every offset of the wide steps, before every
// kind of unit.
TEST(WellFormedFrames, PlainRunsEndingAnywhere) {
    const char16_t stops[] = {u'"',  u'\\', 0x1F,   0x7F,   0x80,   0xFF,   0x100,
                              0x122, 0x15C, 0x7FFF, 0x8000, 0xD800, 0xFFFF, 0};
    for (std::size_t length = 0; length < 40; ++length) {
        for (char16_t stop : stops) {
            std::u16string data(length, u'm');
            data += stop;
            data += u"after";
            ASSERT_EQ(WriteWellFormed("", data.c_str(), "", false).wire, WholeFrames("", data, ""))
                << "length " << length << " unit " << static_cast<int>(stop);
        }
    }
}

// The text's NUL as the last unit of a page whose next page cannot be read,
// at every length from 0 to past two wide steps and every kind of run: the
// writer reads nothing past the NUL's own aligned block.
TEST(WellFormedFrames, ReadsNothingPastTheBlockOfTheNul) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* const map =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* const second = static_cast<char*>(map) + page;
    ASSERT_EQ(mprotect(second, page, PROT_NONE), 0);
    char16_t* const pageEnd = reinterpret_cast<char16_t*>(second);
    const std::u16string runs[] = {u"a", u"\u00e9", u"\"", u"ab\u6f22"};
    for (const std::u16string& run : runs) {
        for (std::size_t length = 0; length <= 40; ++length) {
            const std::u16string data = Repeat(run, length).substr(0, length);
            char16_t* const text = pageEnd - 1 - length;
            std::copy(data.begin(), data.end(), text);
            text[length] = 0;
            ASSERT_EQ(WriteWellFormed("", text, "", false).wire, WholeFrames("", data, ""))
                << "length " << length << " run " << static_cast<int>(run[0]);
        }
    }
    munmap(map, 2 * page);
}

// The writer takes the next message after Finish, in the buffer the sink
// left it.
TEST(WellFormedFrames, TakesTheNextMessageAfterFinish) {
    std::string wire;
    WellFormedFrameWriter writer([&wire](FrameBuffer& frames, bool) { wire += frames.View(); });
    writer.AppendUtf8("one");
    writer.Finish();
    writer.Finish();
    writer.AppendEscapedUtf16(u"two\"");
    writer.Finish();
    EXPECT_EQ(wire, reference::WholeTextFrames("one") + reference::WholeTextFrames("") +
                        reference::WholeTextFrames("two\\\""));
}

}  // namespace
