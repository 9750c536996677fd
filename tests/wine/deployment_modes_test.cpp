// The launch modes that deploy: the switches, the program's name and the
// "-update.exe" names choose the family and whether failures show boxes.
#include "support/deployment_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace deploy;
using BF = BrowserFamily;

// Checks that each way of launching the host deploys one browser family and leaves the other
// untouched. A row of the table gives the file name the host is copied under, its arguments and
// the family expected; the test runs that copy by hand, compares its log, then looks at the
// manifest and registration of both families.
struct ModeCase {
    const char* name;
    std::string exeName;
    std::vector<std::string> args;
    BrowserFamily family;  // the one deployed and registered
    const char* modeLine;  // logged before the deployment, or empty
};
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

constexpr char kCmdUpdateLine[] = "Plugin launched with CMD_UPDATE mode";
constexpr char kUpdateByNameLine[] = "Plugin launched in update mode via manifest";

// The last row joins two name rules: "firefox" in the name picks the family, and "-UPDATE.EXE"
// must count as an update name even in capitals.
const ModeCase kModeCases[] = {
    {"NoArguments", kExeName, {}, BF::Chromium, ""},
    {"FirefoxSwitch", kExeName, {"--firefox"}, BF::Firefox, ""},
    {"Win32Switch", kExeName, {"--win32"}, BF::Chromium, ""},
    {"FirefoxProgramName", "corvanta-firefox-plugin.exe", {}, BF::Firefox, ""},
    {"Update", kExeName, {"--update"}, BF::Chromium, kCmdUpdateLine},
    {"UpdateFirefox", kExeName, {"--update", "--firefox"}, BF::Firefox, kCmdUpdateLine},
    {"UpdateExeName", "corvanta-chrome-plugin-update.exe", {}, BF::Chromium, kUpdateByNameLine},
    {"UpdateExeNameCapitalsFirefox",
     "corvanta-firefox-plugin-UPDATE.EXE",
     {},
     BF::Firefox,
     kUpdateByNameLine},
};

// The family a run for `family` leaves alone.
BrowserFamily OtherFamily(BrowserFamily family) {
    return family == BF::Firefox ? BF::Chromium : BF::Firefox;
}

class DeployingModeTest : public InstallationTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(DeployingModeTest, DeploysOneFamily) {
    const ModeCase& c = GetParam();
    const std::string exe = CopyHost(MakeTestFolder(), c.exeName);
    const RunResult run = RunByHand(exe, c.args);
    EXPECT_EQ(run.exitCode, 0u);
    std::vector<std::string> expected =
        FirstDeploymentLines(c.family, ExpectedManifest(c.family).size());
    // Must be "" and not null for a mode without a line, since it is dereferenced here. "Update"
    // puts its line first; "NoArguments" adds nothing.
    if (*c.modeLine != '\0') expected.insert(expected.begin(), c.modeLine);
    ExpectRun(run.log, expected);
    // Exit code 0 is not enough: a suppressed failure that goes on to an elevated retry also ends
    // with 0.
    EXPECT_FALSE(HasLine(run.log, kRetryLine));
    ExpectManifestLeadsToDeployedHost(c.family);
    ExpectRegistered(c.family);
    // A run that deployed both families would pass the checks above.
    EXPECT_FALSE(FileExists(ManifestPath(OtherFamily(c.family))));
    ExpectNotRegistered(OtherFamily(c.family));
    EXPECT_TRUE(run.boxes.empty());
}

// Row names become part of the test names, so they must be unique and use letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Modes, DeployingModeTest, testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
