#include "host/launch_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The last hyphen here begins "-plugin.exe", so argument 0 does not trigger the update-name rule
// and the other arguments decide the mode.
constexpr const char* kExe =
    "C:\\Users\\u\\AppData\\Roaming\\Corvanta\\2.0.2\\corvanta-chrome-plugin.exe";

// Owns the strings that an ArgumentVector only points to. A copy would still hold pointers into
// the first object's strings, so pass the view on, not the object.
struct Args {
    std::vector<std::string> values;
    std::vector<const char*> pointers;
    explicit Args(std::vector<std::string> v) : values(std::move(v)) {
        // Taken only once `values` is complete: a later change to it could move the strings and
        // leave these pointers dangling.
        for (const auto& s : values) pointers.push_back(s.c_str());
    }
    // Valid only while this object lives; a temporary lasts to the end of the full expression,
    // enough for one call.
    ArgumentVector View() const { return {static_cast<int>(pointers.size()), pointers.data()}; }
};

struct Case {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    std::vector<std::string> args;
    LaunchMode mode;
};

class Classification : public testing::TestWithParam<Case> {};

TEST_P(Classification, PicksTheFirstRuleThatHolds) {
    const Args args(GetParam().args);
    EXPECT_EQ(ClassifyLaunch(args.View()), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Classification,
    testing::Values(
        Case{"NoArguments", {kExe}, CMD_INSTALL},
        Case{"FirefoxAlone", {kExe, "--firefox"}, CMD_INSTALL},
        Case{"Win32Alone", {kExe, "--win32"}, CMD_INSTALL},
        Case{"Update", {kExe, "--update"}, CMD_UPDATE},
        Case{"UpdateWithFirefox", {kExe, "--update", "--firefox"}, CMD_UPDATE},
        Case{"ChromiumOrigin", {kExe, "chrome-extension://abc/"}, CMD_NATIVE},
        Case{
            "ChromiumOriginBeatsUpdate", {kExe, "--update", "chrome-extension://abc/"}, CMD_NATIVE},
        Case{"FirefoxManifestPath",
             {kExe, "C:\\x\\corvanta-native-manifest-fx.json", "id@x"},
             CMD_NATIVE},
        Case{"CvtestFirst", {kExe, "--cvtest"}, CMD_TEST},
        Case{"CvtestBeatsUpdateExeName", {"C:\\a\\host-update.exe", "--cvtest"}, CMD_TEST},
        Case{"CvtestLater", {kExe, "x", "--cvtest"}, CMD_NATIVE},
        Case{"UpdateExeName", {"C:\\a\\corvanta-update.exe"}, CMD_UPDATE_MANIFEST},
        Case{"UpdateExeNameCapitals", {"C:\\a\\CORVANTA-UPDATE.EXE"}, CMD_UPDATE_MANIFEST},
        Case{"UpdateExeNameBeatsOrigin",
             {"C:\\a\\x-update.exe", "chrome-extension://a/"},
             CMD_UPDATE_MANIFEST},
        Case{"DashInFolderName", {"C:\\a-b\\host.exe"}, CMD_INSTALL},
        Case{"UpdateExeNotAtLastDash", {"C:\\a\\x-update.exe-old"}, CMD_INSTALL},
        Case{"UnknownSwitch", {kExe, "--helper"}, CMD_NATIVE},
        Case{"Help", {kExe, "--help"}, CMD_HELP}, Case{"ShortHelp", {kExe, "-h"}, CMD_HELP},
        Case{"WindowsHelp", {kExe, "/?"}, CMD_HELP},
        Case{"HelpBeatsUninstall", {kExe, "--uninstall", "--help"}, CMD_HELP},
        Case{"HelpBeatsVersion", {kExe, "--version", "--help"}, CMD_HELP},
        Case{"OriginBeatsHelp", {kExe, "chrome-extension://a/", "--help"}, CMD_NATIVE},
        Case{"Version", {kExe, "--version"}, CMD_VERSION},
        Case{"VersionBeatsStatus", {kExe, "--status", "--version"}, CMD_VERSION},
        Case{"VersionIsCaseSensitive", {kExe, "--Version"}, CMD_NATIVE},
        Case{"SwitchesAreCaseSensitive", {kExe, "--UPDATE"}, CMD_NATIVE},
        Case{"SwitchIsWholeArgument", {kExe, "--updates"}, CMD_NATIVE},
        Case{"OriginIsCaseSensitive", {kExe, "CHROME-EXTENSION://a/"}, CMD_NATIVE},
        Case{"Uninstall", {kExe, "--uninstall"}, CMD_UNINSTALL},
        Case{"UninstallQuiet", {kExe, "--quiet", "--uninstall"}, CMD_UNINSTALL},
        Case{"UninstallBeatsUpdate", {kExe, "--update", "--uninstall"}, CMD_UNINSTALL},
        Case{"UninstallBeatsFirefox", {kExe, "--uninstall", "--firefox"}, CMD_UNINSTALL},
        Case{"OriginBeatsUninstall", {kExe, "--uninstall", "chrome-extension://a/"}, CMD_NATIVE},
        Case{"UpdateExeNameBeatsUninstall",
             {"C:\\a\\x-update.exe", "--uninstall"},
             CMD_UPDATE_MANIFEST},
        Case{"Status", {kExe, "--status"}, CMD_STATUS},
        Case{"UninstallBeatsStatus", {kExe, "--status", "--uninstall"}, CMD_UNINSTALL},
        Case{"Collect", {kExe, "--collect"}, CMD_COLLECT},
        Case{"CollectWithFolder", {kExe, "--collect", "D:\\support"}, CMD_COLLECT},
        Case{"StatusBeatsCollect", {kExe, "--collect", "--status"}, CMD_STATUS},
        Case{"CollectBeatsUpdate", {kExe, "--update", "--collect"}, CMD_COLLECT},
        Case{"OriginBeatsCollect", {kExe, "--collect", "chrome-extension://a/"}, CMD_NATIVE},
        Case{"CollectIsCaseSensitive", {kExe, "--Collect"}, CMD_NATIVE},
        Case{"QuietAloneIsUnknown", {kExe, "--quiet"}, CMD_NATIVE},
        Case{"UninstallIsCaseSensitive", {kExe, "--Uninstall"}, CMD_NATIVE}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CollectFolder, IsTheArgumentAfterTheSwitch) {
    const struct {
        std::vector<std::string> args;
        std::string folder;
    } cases[] = {
        {{kExe, "--collect"}, ""},
        {{kExe, "--collect", "D:\\support files"}, "D:\\support files"},
        {{kExe, "x", "--collect", "C:\\a", "C:\\b"}, "C:\\a"},
        {{kExe, "--collect", "--quiet"}, ""},  // a switch is no folder
        {{kExe, "C:\\a", "--collect"}, ""},    // before the switch
        {{"--collect", "C:\\a"}, ""},          // argument 0 is the program
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CollectFolderArgument(Args(c.args).View()), c.folder) << c.args.back();
    }
}

TEST(CommandLineText, EveryArgumentIsFollowedByOneSpace) {
    EXPECT_EQ(BuildCommandLineText(Args({"C:\\h.exe"}).View()), "C:\\h.exe ");
    // The empty third argument still adds its space, hence two at the end; "a b" gets no quotes.
    EXPECT_EQ(BuildCommandLineText(Args({"C:\\h.exe", "a b", ""}).View()), "C:\\h.exe a b  ");
}

TEST(InstallTarget, FirefoxBySwitchOrByProgramPath) {
    EXPECT_EQ(InstallFamily(Args({kExe}).View()), BrowserFamily::Chromium);
    EXPECT_EQ(InstallFamily(Args({kExe, "--firefox"}).View()), BrowserFamily::Firefox);
    EXPECT_EQ(InstallFamily(Args({"C:\\x\\corvanta-firefox-plugin.exe"}).View()),
              BrowserFamily::Firefox);
    // The path match is case-sensitive, unlike the "-update.exe" match, so capitals fall back to
    // Chromium.
    EXPECT_EQ(InstallFamily(Args({"C:\\x\\CORVANTA-FIREFOX-PLUGIN.exe"}).View()),
              BrowserFamily::Chromium);
    EXPECT_EQ(InstallFamily(Args({kExe, "--win32"}).View()), BrowserFamily::Chromium);
}

// With "--update" present the elevated instance runs as CMD_UPDATE, where a failed deployment
// returns 1 instead of retrying again.
TEST(RetryParameters, SwitchesInFixedOrder) {
    EXPECT_EQ(BuildRetryParameters(BrowserFamily::Chromium, false), "--update");
    EXPECT_EQ(BuildRetryParameters(BrowserFamily::Firefox, false), "--update --firefox");
    EXPECT_EQ(BuildRetryParameters(BrowserFamily::Chromium, true), "--update --win32");
    EXPECT_EQ(BuildRetryParameters(BrowserFamily::Firefox, true), "--update --firefox --win32");
}

TEST(Switches, MatchWholeArgumentsFromIndexOne) {
    const Args args({"--firefox", "a", "--win32"});
    EXPECT_FALSE(HasSwitch(args.View(), "--firefox"));  // argument 0 never counts
    EXPECT_TRUE(HasSwitch(args.View(), "--win32"));
    EXPECT_FALSE(HasSwitch(Args({"x"}).View(), "x"));
}

}  // namespace
