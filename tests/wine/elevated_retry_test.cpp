// A failed hand-started installation retries elevated with "--update" and
// its switches, only from the filtered half of a split token, and exits
// with the retry's code; a retry that cannot start is reported in a box.
#include "support/deployment_support.h"
#include "support/log_lines.h"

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

// A failed hand-started installation starts the same executable again,
// elevated, with "--update" and the switches; that second process deploys
// again and shows its failure, and the first ends with its exit code. The
// host runs with the filtered half of a split token, as an administrator's
// program does under UAC; Wine's "runas" simply starts it with that token
// (Windows asks the user's consent and elevates the same user).
struct RetryCase {
    const char* name;
    std::string exeName;
    std::vector<std::string> args;
    BrowserFamily family;  // the deployment's target
    const char* retryArguments;
    // Argument 0 when it is not the path: a console starts the host by the
    // name typed, without ".exe". The retry still runs the host's own file.
    std::string argument0 = {};
};
void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.name; }

const RetryCase kRetryCases[] = {
    {"NoArguments", kExeName, {}, BF::Chromium, "--update"},
    {"FirefoxSwitch", kExeName, {"--firefox"}, BF::Firefox, "--update --firefox"},
    {"Win32Switch", kExeName, {"--win32"}, BF::Chromium, "--update --win32"},
    {"BothSwitches", kExeName, {"--win32", "--firefox"}, BF::Firefox, "--update --firefox --win32"},
    {"FirefoxProgramName", "corvanta-firefox-plugin.exe", {}, BF::Firefox, "--update --firefox"},
    {"StartedByNameFromAConsole", kExeName, {}, BF::Chromium, "--update", "corvanta-chrome-plugin"},
    {"FirefoxStartedByNameFromAConsole",
     "corvanta-firefox-plugin.exe",
     {"--win32"},
     BF::Firefox,
     "--update --firefox --win32",
     "corvanta-firefox-plugin"},
};

class ElevatedRetryTest : public InstallationTest, public testing::WithParamInterface<RetryCase> {};

TEST_P(ElevatedRetryTest, RetriesWithUpdateAndSwitches) {
    harness::StateWindowsRule(
        "from the filtered half of a split administrator token a failed installation asks UAC "
        "once (runas) for a retry with --update and its switches, waits for it and exits with its "
        "code");
    SKIP_WITHOUT_DISPLAY();
    const RetryCase& c = GetParam();
    // A file where the version folder must go fails both processes.
    ASSERT_TRUE(CreateDirectoryA(ProductFolder().c_str(), nullptr));
    WriteFileBytes(VersionFolder(), "in the way");
    const std::string exe = CopyHost(MakeTestFolder(), c.exeName);
    LaunchOptions options;
    options.argument0 = c.argument0;
    options.splitToken = true;
    const RunResult run = RunByHand(exe, c.args, 2, options);
    EXPECT_EQ(run.exitCode, 1u) << "the retry's code";
    const std::string target =
        std::string("Target engine is: ") + (c.family == BF::Firefox ? "Firefox" : "Chromium");
    ExpectInOrder(run.log, {target, LogLine(kLogCreatedDirectory, 0), kRetryLine});
    const auto code = std::find_if(run.log.begin(), run.log.end(), [](const std::string& line) {
        return line.rfind(LinePrefix(kElevatedRunCode), 0) == 0;
    });
    ASSERT_NE(code, run.log.end()) << Joined(run.log);
    EXPECT_GT(std::stoi(code->substr(19)), 32) << *code;
    EXPECT_FALSE(HasLineStartingWith(run.log, LinePrefix(kElevatedRunFailedLine)));
    // The retry: the host's own file, its own parameters, then a
    // deployment that reports the failure in its box.
    const std::string launchedAs = c.argument0.empty() ? exe : c.argument0;
    std::string switches;
    for (const std::string& arg : c.args) switches += arg + " ";
    ExpectInOrder(run.log, {kLogCommandLine + launchedAs + " " + switches, kRetryLine,
                            kLogCommandLine + exe + " " + c.retryArguments + " ",
                            "Plugin launched with CMD_UPDATE mode", target,
                            LogLine(kLogCreatedDirectory, 0)});
    ExpectInOrder(run.log, {kRetryLine, kExitLine, LogLine(kLogElevatedRunEnded, 1), kExitLine});
    EXPECT_EQ(CountLine(run.log, target), 2u);
    EXPECT_EQ(CountLine(run.log, kRetryLine), 1u) << "the retry does not retry";
    EXPECT_TRUE(BoxesOf(run, Process::HandStarted).empty())
        << "the hand-started process shows nothing";
    const auto retryBoxes = BoxesOf(run, Process::Retry);
    ASSERT_EQ(retryBoxes.size(), 1u);
    ExpectDeploymentBox(retryBoxes[0], FolderDialogText(VersionFolder()));
}

INSTANTIATE_TEST_SUITE_P(Modes, ElevatedRetryTest, testing::ValuesIn(kRetryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// From an elevated token (Wine's own: every process is elevated) a retry
// would have no more rights than the run that failed: there is none, and
// the hand-started process shows the failure itself. A standard user's
// token, which Wine cannot give, takes the same road (an elevated run would
// be an administrator's, in another profile): base/elevation_choice_test.cpp.
TEST_F(InstallationTest, NoRetryFromAnElevatedToken) {
    harness::StateWindowsRule(
        "an elevated token gets no UAC prompt and no retry: the hand-started process shows the "
        "failure itself and exits 1");
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE(CreateDirectoryA(ProductFolder().c_str(), nullptr));
    WriteFileBytes(VersionFolder(), "in the way");
    const RunResult run = RunByHand(CopyHost(MakeTestFolder()), {}, 1);
    EXPECT_EQ(run.exitCode, 1u);
    ExpectInOrder(run.log,
                  {LogLine(kLogCreatedDirectory, 0),
                   LogLine(kLogNoElevatedRetry, "this process is elevated already"), kExitLine});
    EXPECT_FALSE(HasLine(run.log, kRetryLine)) << Joined(run.log);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].pid, run.pid);
    ExpectDeploymentBox(run.boxes[0], FolderDialogText(VersionFolder()));
}

// The retry names the host's own file; when nothing is there any more (the
// file was moved away after the start) the shell cannot start it, and the
// hand-started process says so in its own box. (The moved file also gives
// no version, so the deployment fails first.)
TEST_F(InstallationTest, RetryThatCannotStartIsReported) {
    SKIP_WITHOUT_DISPLAY();
    const std::string folder = MakeTestFolder();
    const std::string exe = CopyHost(folder);
    LaunchOptions options;
    options.splitToken = true;
    // A running image can be renamed, as on Windows; the process keeps the
    // name it was started under.
    options.whileSuspended = [&] {
        ASSERT_TRUE(MoveFileA(exe.c_str(), (folder + "\\moved.exe").c_str())) << GetLastError();
    };
    const RunResult run = RunByHand(exe, {}, 1, options);
    EXPECT_EQ(run.exitCode, 1u);
    ExpectRun(run.log, {kRetryLine, LogLine(kElevatedRunCode, 2),
                        LogLine(kElevatedRunFailedLine, 2), kExitLine});
    ASSERT_EQ(run.boxes.size(), 1u);
    const SeenBox& box = run.boxes[0];
    EXPECT_EQ(box.pid, run.pid);
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text,
              "The installation of the advanced functions for Corvanta was not complete. Please "
              "try again.");
    EXPECT_TRUE(box.hasIcon);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
}

}  // namespace
