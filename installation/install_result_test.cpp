#include "installation/install_result.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kFolder = "C:\\Users\\u\\AppData\\Roaming\\Corvanta\\2.0.2";
const std::string kLog = "C:\\Users\\u\\Downloads\\native-corvanta.log";

InstallResult Result(InstallOutcome outcome, BrowserFamily family) {
    InstallResult result;
    result.outcome = outcome;
    result.family = family;
    result.version = "2.0.2";
    result.folder = kFolder;
    result.logPath = kLog;
    return result;
}

struct ResultCase {
    const char* name;
    InstallOutcome outcome;
    BrowserFamily family;
    std::string line;
};

class ResultLine : public testing::TestWithParam<ResultCase> {};

TEST_P(ResultLine, SaysWhereForWhomAndWhatNext) {
    const std::string line = InstallResultLine(Result(GetParam().outcome, GetParam().family));
    EXPECT_EQ(line, GetParam().line);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultLine,
    testing::Values(
        ResultCase{"InstalledForChromium", InstallOutcome::Installed, BrowserFamily::Chromium,
                   "Corvanta native messaging host 2.0.2 installed in " + kFolder +
                       " and registered for Chrome and Edge: restart the browser (close all its "
                       "windows) to use it."},
        ResultCase{"InstalledForFirefox", InstallOutcome::Installed, BrowserFamily::Firefox,
                   "Corvanta native messaging host 2.0.2 installed in " + kFolder +
                       " and registered for Firefox: restart the browser (close all its "
                       "windows) to use it."},
        ResultCase{"InstalledAsAdministrator", InstallOutcome::InstalledAsAdministrator,
                   BrowserFamily::Chromium,
                   "Corvanta native messaging host 2.0.2 installed as administrator in " + kFolder +
                       " and registered for Chrome and Edge: restart the browser (close all its "
                       "windows) to use it."},
        ResultCase{"NotInstalled", InstallOutcome::NotInstalled, BrowserFamily::Firefox,
                   "Corvanta native messaging host 2.0.2 was not installed for Firefox (the "
                   "message box said why, and so does the log " +
                       kLog + "): remove what it names and run the installer again."}),
    [](const testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST(ResultLine, AHostWithoutVersionSaysSo) {
    InstallResult result = Result(InstallOutcome::Installed, BrowserFamily::Chromium);
    result.version.clear();
    EXPECT_EQ(InstallResultLine(result).rfind("Corvanta native messaging host (no version) "
                                              "installed in ",
                                              0),
              0u);
}

}  // namespace
