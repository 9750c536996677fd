// The diagnostic log beside the executable, as left by real host runs.
#include "support/browser_harness.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using namespace harness;

// One messaging session that logs `messages` (sent as setAddonVersion
// frames, which get no reply and need no engine), then ends.
void RunSession(const std::string& exe, const std::vector<std::string>& messages) {
    HostProcess host(exe, {{"chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/"}});
    ASSERT_TRUE(host.ReadMessage());  // hostVersion
    ASSERT_TRUE(host.ReadMessage());  // getDLL
    for (const auto& m : messages) host.WriteFrame(m);
    host.WriteFrame(R"({"JSONCommand":"ping"})");
    ASSERT_TRUE(host.ReadMessage());  // pong: everything before it was read
    host.CloseInput();
    ASSERT_EQ(host.WaitExit(), 0u);
}

std::string SetAddonVersionOfSize(std::size_t size) {
    std::string message = R"({"JSONCommand":"setAddonVersion","pad":")";
    const std::string tail = "\"}";
    message += std::string(size - message.size() - tail.size(), 'p');
    return message + tail;
}

TEST(LogSizeRule, AnOversizedLogIsReplacedAtTheFirstLineOnly) {
    struct Case {
        std::size_t oldSize;
        bool kept;
    };
    for (const Case c : {Case{102400, true}, Case{102401, false}}) {
        const std::string folder = MakeTestFolder(std::to_string(c.oldSize));
        const std::string exe = CopyHost(folder);
        const std::string old = "OLD-RUN" + std::string(c.oldSize - 7, 'x');
        WriteFileBytes(folder + "\\native-corvanta.log", old);
        RunSession(exe, {});
        const std::string log = ReadFileBytes(folder + "\\native-corvanta.log");
        EXPECT_EQ(log.rfind("OLD-RUN", 0) == 0, c.kept) << c.oldSize;
        EXPECT_NE(log.find("**** Exit ****"), std::string::npos);
    }
}

TEST(LogLines, LongMessagesAreCutAndPercentSignsAreData) {
    const std::string folder = MakeTestFolder();
    const std::string exe = CopyHost(folder);
    const std::string exact = SetAddonVersionOfSize(500);
    const std::string longer = SetAddonVersionOfSize(501);
    const std::string percent = R"({"JSONCommand":"setAddonVersion","v":"100% %s %n %d"})";
    RunSession(exe, {exact, longer, percent});
    const auto lines = LogMessages(folder);
    auto has = [&lines](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(has(exact));
    EXPECT_TRUE(has(longer.substr(0, 497) + "..."));
    EXPECT_FALSE(has(longer));
    EXPECT_TRUE(has(percent));
}

TEST(LogLines, EveryLineIsTimeStampedAndStoredWithCrLf) {
    const std::string folder = MakeTestFolder();
    RunSession(CopyHost(folder), {});
    const std::string raw = ReadFileBytes(folder + "\\native-corvanta.log");
    // The start line begins with two newlines: the stamp stands alone on its
    // line, then an empty line, then the start text.
    const std::regex start(R"(^\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d  \r\n\r\n\*\*\*\* Started \(v\.2\.0\.2\) \*\*\*\*\r\n)");
    EXPECT_TRUE(std::regex_search(raw, start)) << raw.substr(0, 80);
    EXPECT_EQ(raw.find("\n\n"), std::string::npos) << "a bare LF in a text-mode log";
    const std::regex stamped(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d  With command line: .*chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/ \r\n)");
    EXPECT_TRUE(std::regex_search(raw, stamped));
}

TEST(LogPlace, BesideTheExecutableWhateverTheCurrentFolder) {
    const std::string folder = MakeTestFolder("host");
    const std::string elsewhere = MakeTestFolder("cwd");
    LaunchOptions options;
    options.args = {"chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/"};
    options.currentDir = elsewhere;
    {
        HostProcess host(CopyHost(folder), options);
        ASSERT_TRUE(host.ReadMessage());  // hostVersion
        ASSERT_TRUE(host.ReadMessage());  // getDLL
        host.CloseInput();
        ASSERT_EQ(host.WaitExit(), 0u);
    }
    EXPECT_TRUE(FileExists(folder + "\\native-corvanta.log"));
    EXPECT_FALSE(FileExists(elsewhere + "\\native-corvanta.log"));
}

}  // namespace
