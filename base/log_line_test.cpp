/*
 * Checks the pure text functions behind the log with fixed inputs, so no log file, clock or lock
 * is touched. The cases follow a line's way into the file: time stamp, length cut, line-end
 * conversion; then come the shared lock's name and the fixed text that log readers search for.
 */
#include "base/log_line.h"
#include "base/log_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LogPrefix, DayMonthTwoDigitYearTimeAndMilliseconds) {
    std::tm t{};
    // std::tm counts months from 0 and years from 1900, so 11 is December and 124 is 2024, printed
    // as "24".
    t.tm_mday = 15;
    t.tm_mon = 11;
    t.tm_year = 124;
    t.tm_hour = 5;
    t.tm_min = 55;
    t.tm_sec = 1;
    EXPECT_EQ(FormatLogPrefix(t, 123), "15-12-24 05:55:01.123  ");
    EXPECT_EQ(FormatLogPrefix(t, 7), "15-12-24 05:55:01.007  ");
}

TEST(LogMessageCut, LongMessagesEndInThreeDots) {
    struct Case {
        std::size_t length;
        std::size_t kept;  // bytes of the original kept
        bool dots;
    };
    // The lengths sit on both sides of kLogMessageLimit: 500 stays whole, while 501 keeps 497
    // bytes plus three dots, 500 again.
    const Case cases[] = {
        {0, 0, false}, {499, 499, false}, {500, 500, false}, {501, 497, true}, {100000, 497, true}};
    for (const auto& c : cases) {
        std::string text;
        for (std::size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
        const std::string cut = CutLogMessage(text.c_str());
        EXPECT_EQ(cut.substr(0, c.kept), text.substr(0, c.kept)) << c.length;
        EXPECT_EQ(cut.size(), c.kept + (c.dots ? 3 : 0)) << c.length;
        if (c.dots) {
            EXPECT_EQ(cut.substr(c.kept), "...");
        }
    }
}

TEST(LogMessageCut, PercentSignsAreData) {
    EXPECT_EQ(CutLogMessage("100% %s %d %n"), "100% %s %d %n");
}

TEST(LogFileText, EveryLineFeedBecomesCrLf) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Only the line feed is looked at, so an existing CR LF gains a second CR.
    const Case cases[] = {
        {"", ""},
        {"plain\n", "plain\r\n"},
        {"\n\n**** Started ****\n", "\r\n\r\n**** Started ****\r\n"},
        {"cr\r alone\r\n", "cr\r alone\r\r\n"},  // as a text-mode stream stores it
    };
    for (const auto& c : cases) EXPECT_EQ(ToLogFileText(c.in), c.out);
}

TEST(LogLockName, OnePerLogPathInAnyCaseAndUser) {
    const std::string user = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const std::string a = LogLockName("Z:\\Work\\native-corvanta.log", user);
    EXPECT_EQ(a, LogLockName("z:\\work\\NATIVE-corvanta.LOG", user));
    EXPECT_NE(a, LogLockName("Z:\\Work2\\native-corvanta.log", user));
    EXPECT_NE(a, LogLockName("Z:\\Work\\native-corvanta.log", user + "2"));
    // The path and the SID are kept apart: moving a character from one to
    // the other gives another name.
    EXPECT_NE(LogLockName("Z:\\a", "S-1"), LogLockName("Z:\\aS", "-1"));
    EXPECT_EQ(a.rfind("Local\\corvanta-log-", 0), 0u);
    // The search starts at 6 because index 5 is the backslash ending "Local\".
    EXPECT_EQ(a.find('\\', 6), std::string::npos) << "only the namespace may hold a backslash";
    // The hash is printed as 16 padded hex digits, so a 400-character path gives an equally long
    // name.
    EXPECT_EQ(a.size(), LogLockName(std::string(400, 'x'), user).size());
}

}  // namespace

namespace {

TEST(LogTextPrefix, EndsBeforeTheFirstConversion) {
    EXPECT_EQ(LogTextPrefix(kLogSavingToFile), "Saving to file: ");
    EXPECT_EQ(LogTextPrefix(kLogRestoredEngine), "Restored ");
    // This format starts with its conversion, leaving no fixed text to search for.
    EXPECT_EQ(LogTextPrefix(kErrorEngineNotSaved), "");
    EXPECT_EQ(LogTextPrefix(kLogClosing), "Closing...");
    EXPECT_EQ(LogTextPrefix(""), "");
}

}  // namespace
