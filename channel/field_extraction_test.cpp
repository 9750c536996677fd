#include "channel/field_extraction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Case {
    const char* name;
    std::string message;
    const char* key;
    std::optional<std::string> value;
};

class FieldExtraction : public testing::TestWithParam<Case> {};

TEST_P(FieldExtraction, FindsTheValueByPlainTextSearch) {
    const Case& c = GetParam();
    const auto value =
        ExtractField(c.message.c_str(), static_cast<int32_t>(c.message.size()), c.key);
    EXPECT_EQ(value, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldExtraction,
    testing::Values(
        Case{"Simple", R"({"JSONCommand":"ping"})", "JSONCommand", "ping"},
        Case{"SpacesAroundColon", R"({"version" :  "2.0.3"})", "version", "2.0.3"},
        Case{"Missing", R"({"JSONCommand":"ping"})", "version", std::nullopt},
        Case{"EmptyValue", R"({"version":"", "x":1})", "version", ""},
        Case{"EscapedQuoteEndsTheValue", R"({"id":"a\"b"})", "id", "a\\"},
        Case{"FirstOccurrenceInsideAnotherValue",
             R"({"text":"JSONCommand", "JSONCommand":"ping"})", "JSONCommand", "JSONCommand"},
        Case{"KeyInsideLongerName", R"({"width":"10", "id":"x"})", "id", "10"},
        Case{"NumberValueTakesNextQuotedText", R"({"version": 5, "x":"y"})", "version", "x"},
        Case{"NoClosingQuote", R"({"id":"abc)", "id", std::nullopt},
        // Fewer than 5 bytes after the key: absent.
        Case{"TooShortAfterKey", R"({"id":"")", "id", std::nullopt},
        Case{"JustEnoughAfterKey", R"({"id":"a"})", "id", "a"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(FieldExtractionLength, TheFrameLengthBoundsTheSearch) {
    // The text goes on past the declared length (a NUL-terminated buffer
    // longer than the frame): the remaining-bytes rules use the frame length.
    const char* text = R"({"id":"abc"})";
    EXPECT_EQ(ExtractField(text, static_cast<int32_t>(std::strlen(text)), "id"), "abc");
    EXPECT_EQ(ExtractField(text, 6, "id"), std::nullopt);
}

}  // namespace
