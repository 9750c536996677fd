// Deployments that fail: the box each failure shows (from the hand-started
// process's elevated retry, or at once with "--update"), unusable versions,
// and manifests that cannot be replaced.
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

struct FailureCase {
    const char* name;
    // Prepares the failure; returns the executable to start.
    std::function<std::string()> prepare;
    std::function<std::vector<std::string>()> lines;  // logged, in order
    // The text of the one box, or nothing when this failure shows none.
    std::function<std::optional<std::string>()> box;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// How the failing deployment is started. By hand from the filtered half of
// a split token its boxes are suppressed: no box from that process, the
// elevated retry meets the same failure and shows it, and its exit code is
// the hand-started one's. By hand from an elevated token there is no retry
// (it would have no more rights): the process shows the failure itself, as
// with "--update" and an "-update.exe" name. Every start that fails exits 1.
// (Wine cannot show a standard user's token, which has no filtered half:
// there is no retry from it either, see base/elevation_choice_test.cpp.)
enum class Start { ByHandSplitToken, ByHandElevated, WithUpdateDialogs, ByUpdateExeName };

const char* NameOf(Start start) {
    switch (start) {
        case Start::ByHandSplitToken: return "_SplitToken";
        case Start::ByHandElevated: return "_Elevated";
        case Start::WithUpdateDialogs: return "_Dialogs";
        case Start::ByUpdateExeName: return "_UpdateExeName";
    }
    return "";
}

class DeploymentFailureTest : public InstallationTest,
                              public testing::WithParamInterface<std::tuple<FailureCase, Start>> {};

TEST_P(DeploymentFailureTest, ShowsOneBoxWhereDueAndExits1) {
    SKIP_WITHOUT_DISPLAY();
    const auto& [c, start] = GetParam();
    const bool retried = start == Start::ByHandSplitToken;
    harness::StateWindowsRule(
        retried ? "from a split administrator token the failing installation shows no box itself: "
                  "after UAC's prompt the elevated retry shows the one box and the run exits 1"
                : "a failing installation shows its one box itself, with no UAC prompt, and exits "
                  "1");
    std::string exe = c.prepare();
    if (HasFatalFailure()) return;
    if (start == Start::ByUpdateExeName) {
        const std::string renamed =
            exe.substr(0, exe.find_last_of('\\')) + "\\corvanta-chrome-plugin-update.exe";
        ASSERT_TRUE(MoveFileA(exe.c_str(), renamed.c_str())) << GetLastError();
        exe = renamed;
    }
    const std::vector<std::string> args = start == Start::WithUpdateDialogs
                                              ? std::vector<std::string>{"--update"}
                                              : std::vector<std::string>{};
    LaunchOptions options;
    options.splitToken = retried;
    const RunResult run = RunByHand(exe, args, retried ? 2 : 1, options);
    // A host update waits for its "--update"; an installer or a script for
    // the hand-started run, which waits for its retry.
    EXPECT_EQ(run.exitCode, 1u);
    ExpectInOrder(run.log, c.lines());
    EXPECT_EQ(HasLine(run.log, kRetryLine), retried);
    if (retried) {
        ExpectInOrder(run.log, {kRetryLine, kExitLine, LogLine(kLogElevatedRunEnded, 1)});
    }
    EXPECT_EQ(HasLine(run.log, LogLine(kLogNoElevatedRetry, "this process is elevated already")),
              start == Start::ByHandElevated);
    const auto rootBoxes = BoxesOf(run, Process::HandStarted);
    const auto retryBoxes = BoxesOf(run, Process::Retry);
    EXPECT_TRUE((retried ? rootBoxes : retryBoxes).empty()) << "a box from the wrong process";
    const auto& shown = retried ? retryBoxes : rootBoxes;
    const auto expected = c.box();
    ASSERT_EQ(shown.size(), expected ? 1u : 0u);
    if (expected) ExpectDeploymentBox(shown[0], *expected);
}

std::vector<std::string> VersionLines(const std::string& version) {
    return {"Using folder for deployment: " + VersionFolder(version),
            ErrorLine(kErrorVersionNotUsable, version), kExitLine};
}

FailureCase VersionCase(const char* name, const std::string& version) {
    return {
        name, [version] { return HostWithVersion(MakeTestFolder(), version); },
        [version] { return VersionLines(version); },
        [version] { return std::optional<std::string>(FolderDialogText(VersionFolder(version))); }};
}

const FailureCase kFailureCases[] = {
    {"FileWhereFolderGoes",
     [] {
         CreateDirectoryA(ProductFolder().c_str(), nullptr);
         WriteFileBytes(VersionFolder(), "in the way");
         return CopyHost(MakeTestFolder());
     },
     [] {
         return std::vector<std::string>{"Using folder for deployment: " + VersionFolder(),
                                         LogLine(kLogCreatedDirectory, 0), kExitLine};
     },
     [] { return std::optional<std::string>(FolderDialogText(VersionFolder())); }},
    {"CopyFails",
     [] {
         MakeUnwritableVersionFolder();
         return CopyHost(MakeTestFolder());
     },
     [] {
         return std::vector<std::string>{LogLine(kLogCreatedDirectory, 1), kLogCopyingMyself,
                                         ErrorLine(kErrorFailedToCopyExecutable), kExitLine};
     },
     [] {
         return std::optional<std::string>(
             MaintenanceErrorText("Error copying native host to:\r\n" + DeployedExe()));
     }},
    {"ManifestNotWritten",
     [] {
         CreateDirectoryA(ProductFolder().c_str(), nullptr);
         CreateDirectoryA(ManifestPath(BF::Chromium).c_str(), nullptr);
         return CopyHost(MakeTestFolder());
     },
     [] {
         return std::vector<std::string>{kLogExtractingManifest, kLogExtractingFailed,
                                         ErrorLine(kErrorFailedToExtractManifest), kExitLine};
     },
     [] {
         return std::optional<std::string>(MaintenanceErrorText(
             "Error copying manifest file to:\r\n" + ManifestPath(BF::Chromium)));
     }},
    {"PerUserKeyNotCreated",
     [] {
         // A non-volatile key cannot be created below a volatile one.
         HKEY parent = nullptr;
         RegCreateKeyExA(HKEY_CURRENT_USER, kChromiumParent.c_str(), 0, nullptr,
                         REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &parent, nullptr);
         RegCloseKey(parent);
         return CopyHost(MakeTestFolder());
     },
     [] {
         return std::vector<std::string>{
             kLogWritingRegistry, "**** Error: Failed to create the registry key. ", kExitLine};
     },
     [] {
         return std::optional<std::string>(
             RegistryErrorText("Error registering Corvanta Native Host"));
     }},
    // Edge's key counts as Chrome's: a Chromium-family installation that
    // Edge cannot find is a failed one.
    {"EdgeUserKeyNotCreated",
     [] {
         HKEY parent = nullptr;
         RegCreateKeyExA(HKEY_CURRENT_USER, kEdgeParent.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                         KEY_WRITE, nullptr, &parent, nullptr);
         RegCloseKey(parent);
         return CopyHost(MakeTestFolder());
     },
     [] {
         return std::vector<std::string>{
             kLogWritingRegistry, "Successfully registered to HKEY_CURRENT_USER",
             "Successfully registered Edge to HKEY_LOCAL_MACHINE",
             "**** Error: Failed to create the Edge registry key. ", kExitLine};
     },
     [] {
         return std::optional<std::string>(
             RegistryErrorText("Error registering Corvanta Native Host"));
     }},
    VersionCase("EmptyVersion", ""),
    VersionCase("DotVersion", "."),
    VersionCase("DotDotVersion", ".."),
    VersionCase("BackslashVersion", "2\\0"),
    VersionCase("SlashVersion", "2/0"),
    VersionCase("ColonVersion", "C:2"),
    // Windows would drop the trailing dot and deploy into 2.0, or open the
    // null device.
    VersionCase("TrailingDotVersion", "2.0."),
    VersionCase("DeviceNameVersion", "NUL"),
};

INSTANTIATE_TEST_SUITE_P(
    Failures, DeploymentFailureTest,
    testing::Combine(testing::ValuesIn(kFailureCases),
                     testing::Values(Start::WithUpdateDialogs, Start::ByHandSplitToken,
                                     Start::ByHandElevated, Start::ByUpdateExeName)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + NameOf(std::get<1>(info.param));
    });

// A version that cannot be a folder name deploys nothing at all: no
// executable in the product folder itself, no manifest with a root-relative
// "path", no registration.
TEST_F(InstallationTest, UnusableVersionDeploysNothing) {
    const std::vector<std::string> versions = {"", ".", "..", "..\\.."};
    for (size_t i = 0; i < versions.size(); ++i) {
        const std::string& version = versions[i];
        RunByHand(HostWithVersion(MakeTestFolder(std::to_string(i)), version), {"--update"});
        EXPECT_FALSE(FileExists(ProductFolder() + "\\" + kExeName)) << '"' << version << '"';
        EXPECT_FALSE(FileExists(RoamingFolder() + "\\" + kExeName)) << '"' << version << '"';
        EXPECT_FALSE(FileExists(RoamingFolder() + "\\..\\" + kExeName)) << '"' << version << '"';
        EXPECT_FALSE(FileExists(ManifestPath(BF::Chromium))) << '"' << version << '"';
        ExpectNotRegistered(BF::Chromium);
    }
}

// A manifest that cannot be replaced stays as it was: the browser keeps a
// whole, working manifest. The deployment reports the failure.
struct BlockerCase {
    const char* name;
    // Keeps the manifest from being replaced while the returned handle is
    // open (or for good, with no handle).
    std::function<HANDLE()> block;
};
void PrintTo(const BlockerCase& c, std::ostream* out) { *out << c.name; }

class ManifestNotReplacedTest : public InstallationTest,
                                public testing::WithParamInterface<BlockerCase> {};

TEST_P(ManifestNotReplacedTest, PreviousManifestStays) {
    Deploy();
    std::string previous = ReadFileBytes(ManifestPath(BF::Chromium));
    previous.replace(previous.find(kVersion), kVersion.size(), "1.9.9");
    WriteFileBytes(ManifestPath(BF::Chromium), previous);
    HANDLE held = GetParam().block();
    const RunResult run = RunByHand(CopyHost(MakeTestFolder("again")), {"--update"});
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    ExpectInOrder(run.log, {kLogExtractingManifest, kLogExtractingFailed,
                            ErrorLine(kErrorFailedToExtractManifest)});
    EXPECT_FALSE(HasLine(run.log, kLogWritingRegistry));
    EXPECT_EQ(ReadFileBytes(ManifestPath(BF::Chromium)), previous);
}

INSTANTIATE_TEST_SUITE_P(Blockers, ManifestNotReplacedTest,
                         testing::Values(
                             // Open without delete sharing: Windows and Wine refuse to replace it.
                             BlockerCase{"HeldOpenByReader",
                                         [] {
                                             HANDLE held = CreateFileA(
                                                 ManifestPath(BF::Chromium).c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr);
                                             EXPECT_NE(held, INVALID_HANDLE_VALUE);
                                             return held;
                                         }},
                             // The new text cannot even be written.
                             BlockerCase{"NewTextNotWritable",
                                         [] {
                                             EXPECT_TRUE(CreateDirectoryA(
                                                 (ManifestPath(BF::Chromium) + ".tmp").c_str(),
                                                 nullptr));
                                             return INVALID_HANDLE_VALUE;
                                         }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
