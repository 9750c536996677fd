#include "channel/field_extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct Case {
    const char* name;
    std::string message;
    const char* key;
    std::optional<std::string> value;
};

class FieldExtraction : public testing::TestWithParam<Case> {};

TEST_P(FieldExtraction, FindsTheValueOfTheMemberName) {
    const Case& c = GetParam();
    const auto value = ExtractField(BrowserMessage(c.message), c.key);
    EXPECT_EQ(value, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldExtraction,
    testing::Values(
        Case{"Simple", R"({"JSONCommand":"ping"})", "JSONCommand", "ping"},
        Case{"SpacesAroundColon", R"({"version" :  "2.0.3"})", "version", "2.0.3"},
        Case{"TabsAndLineBreaksAroundColon", "{\"version\"\r\n\t:\n \"2.0.3\"}", "version",
             "2.0.3"},
        Case{"Missing", R"({"JSONCommand":"ping"})", "version", std::nullopt},
        Case{"EmptyValue", R"({"version":"", "x":1})", "version", ""},
        Case{"NestedMember", R"({"a":{"id":"x"}})", "id", "x"},
        Case{"FirstOfTwoMembers", R"({"id":"one","id":"two"})", "id", "one"},
        // Copied verbatim: the escapes stay as they were sent.
        Case{"EscapedQuoteStaysInTheValue", R"({"id":"a\"b"})", "id", R"(a\"b)"},
        Case{"EscapedBackslashBeforeTheClosingQuote", R"({"id":"a\\","x":"y"})", "id", R"(a\\)"},
        // The three messages that steered the host while any occurrence counted.
        Case{"CommandNameInsideTextIsNotACommand",
             R"({"text":"see JSONCommand\" \"updateNative","op":"x"})", "JSONCommand",
             std::nullopt},
        Case{"IdNotTakenFromInsideALongerName",
             R"({"JSONCommand":"ping","width":3,"id":"{11111111-2222-3333-4444-555555555555}"})",
             "id", "{11111111-2222-3333-4444-555555555555}"},
        Case{"KeyAsAnEarlierValueIsSkipped", R"({"x":"JSONCommand","JSONCommand":"ping"})",
             "JSONCommand", "ping"},
        Case{"KeyInsideLongerName", R"({"width":"10"})", "id", std::nullopt},
        Case{"KeyAsValueFollowedByColonText", R"({"a":"id:","id":"x"})", "id", "x"},
        Case{"KeyWithoutColonIsNoMember", R"(["id","x"])", "id", std::nullopt},
        Case{"KeyInALaterStringAfterEscapedQuotes", R"({"t":"\"id\":\"evil\"","id":"good"})", "id",
             "good"},
        // A non-string value: the field is absent, the next text is never taken.
        Case{"NumberValue", R"({"version": 5, "x":"y"})", "version", std::nullopt},
        Case{"ObjectValue", R"({"id":{"id":"inner"}})", "id", std::nullopt},
        Case{"LiteralValue", R"({"id":null,"x":"y"})", "id", std::nullopt},
        Case{"NoClosingQuote", R"({"id":"abc)", "id", std::nullopt},
        Case{"ColonAtTheEnd", R"({"id":)", "id", std::nullopt},
        Case{"NameNotClosed", R"({"id)", "id", std::nullopt},
        Case{"EscapeAtTheVeryEnd", "{\"id\":\"a\\", "id", std::nullopt},
        Case{"ShortestMember", R"("id":"a")", "id", "a"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(FieldExtractionLength, TheFrameLengthBoundsTheSearch) {
    // The text goes on past the declared length (a NUL-terminated buffer
    // longer than the frame): nothing beyond the frame length counts.
    const std::string_view text = R"({"id":"abc"})";
    const auto cut = [&text](std::size_t length) { return BrowserMessage(text.substr(0, length)); };
    EXPECT_EQ(ExtractField(cut(text.size()), "id"), "abc");
    EXPECT_EQ(ExtractField(cut(text.size() - 2), "id"), std::nullopt);  // closing quote cut off
    EXPECT_EQ(ExtractField(cut(6), "id"), std::nullopt);
    EXPECT_EQ(ExtractField(cut(0), "id"), std::nullopt);
}

TEST(FieldExtractionLocation, PointsAtTheNameAndTheValue) {
    const std::string text = R"({"t":"id","id" : "xy"})";
    const auto field = FindField(BrowserMessage(text), "id");
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(field->nameOffset, text.find(R"("id" :)"));
    EXPECT_EQ(text.substr(field->valueOffset, field->valueSize), "xy");
}

}  // namespace
