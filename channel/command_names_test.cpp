#include "channel/command_names.h"

#include "build_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CommandRecognition, NamesMatchWholeAndIgnoreLetterCase) {
    struct Case {
        std::string message;
        BuiltinCommand command;
    };
    const Case cases[] = {
        {R"({"JSONCommand":"ping"})", BuiltinCommand::Ping},
        {R"({"JSONCommand":"PING"})", BuiltinCommand::Ping},
        {R"({"JSONCommand":"UpdateDll", "data":"x"})", BuiltinCommand::UpdateDll},
        {R"({"JSONCommand":"UPDATENATIVE", "version":"2"})", BuiltinCommand::UpdateNative},
        {R"({"JSONCommand":"setaddonversion", "v":"1"})", BuiltinCommand::SetAddonVersion},
        {R"({"JSONCommand":"pingpong"})", BuiltinCommand::None},
        {R"({"JSONCommand":"pin"})", BuiltinCommand::None},
        {R"({"JSONCommand":"version"})", BuiltinCommand::None},
        {R"({"jsoncommand":"ping"})", BuiltinCommand::None},  // the key is case-sensitive
        {R"({"command":"ping"})", BuiltinCommand::None},
        // Only a member name counts: text inside another value never does.
        {R"({"note":"JSONCommand", "JSONCommand":"ping"})", BuiltinCommand::Ping},
        {R"({"note":"JSONCommand", "ping":1})", BuiltinCommand::None},
        {R"({"text":"see JSONCommand\" \"updateNative","op":"x"})", BuiltinCommand::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecognizeCommand(BrowserMessage(c.message)), c.command) << c.message;
    }
}

TEST(FirefoxIds, EveryConfiguredIdInAnyCaseAndNothingElse) {
    for (const char* id : FirefoxExtensionIds) {
        EXPECT_TRUE(IsFirefoxExtensionId(id)) << id;
        std::string upper(id);
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values other than EOF.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(IsFirefoxExtensionId(upper)) << upper;
        // One character too many and one too few must both fail, which a prefix or suffix
        // comparison would let through. substr(1) throws on an empty string, so a configured id
        // needs at least one character.
        EXPECT_FALSE(IsFirefoxExtensionId(std::string(id) + "x"));
        EXPECT_FALSE(IsFirefoxExtensionId(std::string(id).substr(1)));
    }
    EXPECT_FALSE(IsFirefoxExtensionId(""));
}

}  // namespace
