#include "host/usage_text.h"

#include "host/launch_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        const size_t end = text.find("\r\n", from);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF at " << from;
        if (end == std::string::npos) break;
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

TEST(VersionText, NamesTheVersionOrItsAbsence) {
    EXPECT_EQ(VersionText("2.0.2"), "Corvanta native messaging host 2.0.2");
    EXPECT_EQ(VersionText(""), "Corvanta native messaging host (no version)");
}

// Every line fits a console, ends in CR LF and has no bare LF inside.
TEST(UsageText, EveryLineFitsAConsole) {
    const std::string text = UsageText("2.0.2");
    EXPECT_EQ(text.rfind("Corvanta native messaging host 2.0.2\r\n", 0), 0u) << text;
    for (const std::string& line : Lines(text)) {
        EXPECT_LE(line.size(), kUsageWidth) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    }
}

// Each switch the classification knows has a line of its own that starts
// with it, and that switch starts the mode the text describes.
TEST(UsageText, NamesEverySwitchTheHostKnows) {
    struct Named {
        const char* heading;  // the start of its line in the text
        std::vector<const char*> args;
        LaunchMode mode;
    };
    const Named named[] = {
        {"  (none), --firefox, --win32", {"x.exe", "--win32"}, CMD_INSTALL},
        {"  --update [--firefox]", {"x.exe", "--update", "--firefox"}, CMD_UPDATE},
        {"  --uninstall [--quiet]", {"x.exe", "--uninstall", "--quiet"}, CMD_UNINSTALL},
        {"  --status", {"x.exe", "--status"}, CMD_STATUS},
        {"  --collect [FOLDER]", {"x.exe", "--collect", "C:\\x"}, CMD_COLLECT},
        {"  --version", {"x.exe", "--version"}, CMD_VERSION},
        {"  --help, -h, /?", {"x.exe", "/?"}, CMD_HELP},
        {"  --cvtest", {"x.exe", "--cvtest"}, CMD_TEST},
    };
    const std::vector<std::string> lines = Lines(UsageText("2.0.2"));
    for (const Named& entry : named) {
        bool found = false;
        for (const std::string& line : lines) found = found || line == entry.heading;
        EXPECT_TRUE(found) << entry.heading;
        const ArgumentVector args{static_cast<int>(entry.args.size()), entry.args.data()};
        EXPECT_EQ(ClassifyLaunch(args), entry.mode) << entry.heading;
    }
}

struct WrapCase {
    const char* name;
    std::string text;
    size_t indent;
    size_t width;
    std::string wrapped;
};

class Wrapping : public testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, BreaksAtSpacesWithinTheWidth) {
    EXPECT_EQ(WrapText(GetParam().text, GetParam().indent, GetParam().width), GetParam().wrapped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Wrapping,
    testing::Values(WrapCase{"Empty", "", 2, 10, ""},
                    WrapCase{"OneLine", "ab cd", 2, 10, "  ab cd\r\n"},
                    // "  ab cd ef" is 10 wide: it fits exactly.
                    WrapCase{"ExactFit", "ab cd ef", 2, 10, "  ab cd ef\r\n"},
                    WrapCase{"OneOver", "ab cd efg", 2, 10, "  ab cd\r\n  efg\r\n"},
                    WrapCase{"LongWord", "a abcdefghijkl b", 2, 10,
                             "  a\r\n  abcdefghijkl\r\n  b\r\n"},
                    WrapCase{"RepeatedSpaces", "a   b", 0, 10, "a b\r\n"}),
    [](const testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

}  // namespace
