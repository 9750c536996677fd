#include "base/ascii_text.h"

#include <gtest/gtest.h>

namespace {

struct CaseFoldCase {
    const char* text;
    const char* other;
    bool equal;
    bool starts;  // `other` begins `text`
    bool ends;    // `other` ends `text`
};

class AsciiCaseTest : public testing::TestWithParam<CaseFoldCase> {};

TEST_P(AsciiCaseTest, FoldsOnlyAsciiLetters) {
    const CaseFoldCase& c = GetParam();
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.text, c.other), c.equal);
    EXPECT_EQ(StartsWithIgnoringAsciiCase(c.text, c.other), c.starts);
    EXPECT_EQ(EndsWithIgnoringAsciiCase(c.text, c.other), c.ends);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AsciiCaseTest,
    testing::Values(CaseFoldCase{"Host.EXE", "host.exe", true, true, true},
                    CaseFoldCase{"host.exe", "HOST", false, true, false},
                    CaseFoldCase{"host.exe", ".Exe", false, false, true},
                    CaseFoldCase{"host", "host.exe", false, false, false},
                    CaseFoldCase{"", "", true, true, true},
                    // '@' and '[' sit beside 'A' and 'Z'; '`' and '{' beside 'a' and 'z'.
                    CaseFoldCase{"@[", "`{", false, false, false},
                    // Bytes above 0x7f are never folded.
                    CaseFoldCase{"\xc3\x84", "\xc3\xa4", false, false, false}));

}  // namespace
