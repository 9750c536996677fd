#include "registration/template_filling.h"

#include <gtest/gtest.h>

namespace {

struct FillCase {
    const char* name;
    std::string_view text;
    std::string_view value;
    std::string_view expected;
};

const FillCase kFillCases[] = {
    {"SingleValue", "{\"path\": \"EXE_PATH\"}", "2.0.2\\\\corvanta-chrome-plugin.exe",
     "{\"path\": \"2.0.2\\\\corvanta-chrome-plugin.exe\"}"},
    {"EveryOccurrence", "EXE_PATH,EXE_PATH", "x", "x,x"},
    {"EmptyValueRemoves", "\"EXE_PATH\"", "", "\"\""},
    {"NoPlaceholder", "{\r\n    \"type\": \"stdio\"\r\n}", "x",
     "{\r\n    \"type\": \"stdio\"\r\n}"},
    {"InsertedTextNotRescanned", "[EXE_PATH]", "EXE_PATHEXE_PATH", "[EXE_PATHEXE_PATH]"},
    {"ValueCompletesNoNewPlaceholder", "EXE_EXE_PATHPATH", "", "EXE_PATH"},
    {"OverlapTakesLeftmost", "EXE_PATHEXE_PATH_PATH", "v", "vv_PATH"},
    {"PartialAtEnd", "abcEXE_PAT", "v", "abcEXE_PAT"},
    {"AtBothEnds", "EXE_PATH middle EXE_PATH", "<>", "<> middle <>"},
    {"EmptyText", "", "v", ""},
};

class FillPlaceholderTest : public testing::TestWithParam<FillCase> {};

TEST_P(FillPlaceholderTest, ReplacesLeftToRight) {
    const FillCase& c = GetParam();
    EXPECT_EQ(FillPlaceholder<char>(c.text, "EXE_PATH", c.value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FillPlaceholderTest, testing::ValuesIn(kFillCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FillPlaceholderWide, KeepsCharactersBeyondAscii) {
    const std::u16string filled = FillPlaceholder<char16_t>(u"\"EXE_PATH\"", u"EXE_PATH",
                                                            u"C:\\\\Usu\u00e1rio\\\\\u4e2d.exe");
    EXPECT_EQ(filled, u"\"C:\\\\Usu\u00e1rio\\\\\u4e2d.exe\"");
}

TEST(FillPlaceholderWide, WideCharacterVersionMatchesNarrow) {
    EXPECT_EQ(FillPlaceholder<wchar_t>(L"a EXE_PATH b", L"EXE_PATH", L"v"), L"a v b");
}

TEST(FillPlaceholderEmpty, EmptyPlaceholderLeavesTextAlone) {
    EXPECT_EQ(FillPlaceholder<char>("abc", "", "x"), "abc");
}

}  // namespace
