#include "channel/message_texts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// Today's values come out byte for byte as the templates always gave them.
TEST(MessageTexts, TodaysValuesAreUnchanged) {
    EXPECT_EQ(BuildHostVersionMessage("2.0.2"), R"({"topic":"hostVersion", "data":"2.0.2"})");
    EXPECT_EQ(BuildStatusMessage(0, "2.0.2"), R"({"topic":"status", "code":"0", "data":"2.0.2"})");
    EXPECT_EQ(BuildStatusMessage(1, "Error updating Vorelx64.dll"),
              R"({"topic":"status", "code":"1", "data":"Error updating Vorelx64.dll"})");
    EXPECT_EQ(BuildStatusMessage(-7, ""), R"({"topic":"status", "code":"-7", "data":""})");
}

// Any value, quotes, backslashes and control characters included, gives a
// message that parses strictly and carries the value back.
TEST(MessageTexts, EveryValueGivesValidJsonThatCarriesIt) {
    const std::string values[] = {
        "2.0\"beta\"",
        "C:\\builds\\2.0",
        "line\nbreak\ttab",
        std::string("nul\0in", 6),
        "\x01\x1f\x7f",
        "caf\xc3\xa9 \xf0\x9f\x98\x80",
        "\\\"",
        "}\"{",
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        const auto version = nlohmann::json::parse(BuildHostVersionMessage(value));
        EXPECT_EQ(version.at("topic"), "hostVersion");
        EXPECT_EQ(version.at("data"), value);
        const auto status = nlohmann::json::parse(BuildStatusMessage(3, value));
        EXPECT_EQ(status.at("code"), "3");
        EXPECT_EQ(status.at("data"), value);
    }
}

}  // namespace
