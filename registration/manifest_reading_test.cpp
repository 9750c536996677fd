#include "registration/manifest_reading.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kChromiumManifest[] =
    "{\r\n    \"name\": \"com.corvanta.nativehost\",\r\n"
    "    \"description\": \"Corvanta Native Messaging API Host\",\r\n"
    "    \"path\": \"2.0.2\\\\corvanta-chrome-plugin.exe\",\r\n    \"type\": \"stdio\",\r\n"
    "    \"allowed_origins\": [\r\n        \"chrome-extension://abc/\",\r\n"
    "        \"chrome-extension://def/\"\r\n    ]\r\n}";

TEST(ManifestReading, TakesTheMembersABrowserReads) {
    const auto members = ReadManifestMembers(kChromiumManifest);
    ASSERT_TRUE(members.has_value());
    EXPECT_EQ(members->names,
              (std::vector<std::string>{"name", "description", "path", "type", "allowed_origins"}));
    EXPECT_EQ(members->strings.at("path"), "2.0.2\\corvanta-chrome-plugin.exe") << "one backslash";
    EXPECT_EQ(members->strings.at("type"), "stdio");
    EXPECT_EQ(members->stringLists.at("allowed_origins"),
              (std::vector<std::string>{"chrome-extension://abc/", "chrome-extension://def/"}));
}

TEST(ManifestReading, DecodesEscapesToUtf8) {
    const auto members = ReadManifestMembers(
        R"({"path":"a\u00e9\ud83d\ude00\"\/\t","n":-1.5e+3,"o":{"x":[true,false,null,{}]},"e":[]})");
    ASSERT_TRUE(members.has_value());
    EXPECT_EQ(members->strings.at("path"), "a\xC3\xA9\xF0\x9F\x98\x80\"/\t");
    EXPECT_EQ(members->stringLists.at("e"), std::vector<std::string>{});
    EXPECT_EQ(members->strings.count("n"), 0u);
    EXPECT_EQ(members->stringLists.count("o"), 0u);
}

TEST(ManifestReading, AnArrayWithOtherValuesIsNoStringList) {
    const auto members = ReadManifestMembers(R"({"allowed_origins":["a",1]})");
    ASSERT_TRUE(members.has_value());
    EXPECT_EQ(members->stringLists.count("allowed_origins"), 0u);
}

struct BadCase {
    const char* name;
    std::string text;
};

class ManifestRefused : public testing::TestWithParam<BadCase> {};

TEST_P(ManifestRefused, SaysWhyAndWhere) {
    std::string error;
    EXPECT_FALSE(ReadManifestMembers(GetParam().text, &error).has_value());
    EXPECT_NE(error.find(" at byte "), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestRefused,
    testing::Values(
        BadCase{"Empty", ""}, BadCase{"Array", "[]"}, BadCase{"String", "\"x\""},
        BadCase{"ByteOrderMark", "\xEF\xBB\xBF{}"}, BadCase{"Unclosed", "{\"a\":1"},
        BadCase{"TrailingComma", "{\"a\":1,}"}, BadCase{"TextAfter", "{} {}"},
        BadCase{"SingleQuotes", "{'a':1}"}, BadCase{"BareName", "{a:1}"},
        BadCase{"RawControlInString", std::string("{\"a\":\"x\ny\"}")},
        BadCase{"RawNulInString", std::string("{\"a\":\"x\0y\"}", 11)},
        BadCase{"UnknownEscape", R"({"a":"\x"})"}, BadCase{"ShortUnicodeEscape", R"({"a":"\u12"})"},
        BadCase{"LoneHighSurrogate", R"({"a":"\ud83d"})"},
        BadCase{"LoneLowSurrogate", R"({"a":"\ude00"})"},
        BadCase{"OverlongUtf8", "{\"a\":\"\xC0\xAF\"}"},
        BadCase{"EncodedSurrogate", "{\"a\":\"\xED\xA0\x80\"}"},
        BadCase{"TruncatedUtf8", "{\"a\":\"\xE2\x82\"}"}, BadCase{"Latin1Byte", "{\"a\":\"\xE9\"}"},
        BadCase{"LeadingZero", "{\"a\":01}"}, BadCase{"BareFraction", "{\"a\":1.}"},
        BadCase{"PlusSign", "{\"a\":+1}"}, BadCase{"MisspeltWord", "{\"a\":tru}"},
        BadCase{"BackslashNotEscaped", "{\"path\":\"2.0.2\\corvanta-chrome-plugin.exe\"}"},
        BadCase{"TooDeep", "{\"a\":" + std::string(kManifestMaxDepth + 1, '[') +
                               std::string(kManifestMaxDepth + 1, ']') + "}"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(ManifestReading, NestingUpToTheLimitIsRead) {
    const int arrays = kManifestMaxDepth - 1;  // the object is the first level
    const std::string text = "{\"a\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
    EXPECT_TRUE(ReadManifestMembers(text).has_value());
}

}  // namespace
