// The host update road (updateNative with a version): the updater is written
// under the temporary folder, checked for the host's own publisher, started
// with the update switches and waited for; a newer build then deploys
// itself.
#include "support/update_support.h"

#include "base/browser_family.h"
#include "base/version_resource.h"
#include "base/win_handles.h"
#include "support/installation_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using harness::ErrorLine;
using harness::ErrorLinePrefix;
using harness::ExpectInOrder;
using harness::HasLine;
using harness::HasLineStartingWith;
using harness::HostProcess;
using harness::LaunchOptions;
using harness::LinePrefix;
using harness::LogLine;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace update;

struct UpdaterCase {
    const char* name;
    const char* behaviour;  // what the stand-in updater does
    BrowserFamily caller;
    int exitCode;
    const char* args;  // as the updater receives them
    const char* signedUpdater;
};
void PrintTo(const UpdaterCase& c, std::ostream* os) { *os << c.name; }

const UpdaterCase kUpdaterCases[] = {
    {"ExitsZero", "exit:0", BrowserFamily::Chromium, 0, "--update", "updater-a.exe"},
    {"ExitsOne", "exit:1", BrowserFamily::Chromium, 1, "--update", "updater-a.exe"},
    {"FirefoxCallerAddsSwitch", "exit:0", BrowserFamily::Firefox, 0, "--update --firefox",
     "updater-a.exe"},
    // Signed with a certificate of A's subject that has expired since, and
    // time-stamped while it was valid.
    {"ExpiredSignerStampedWhileValid", "exit:0", BrowserFamily::Chromium, 0, "--update",
     "updater-olda-stamped.exe"},
};

class UpdaterRuns : public testing::TestWithParam<UpdaterCase> {};

// The updater is written under temp\<version>\, started with the switches
// and waited for; the host ends after it whatever its exit code.
TEST_P(UpdaterRuns, StartedWithSwitchesAndWaitedFor) {
    const UpdaterCase& c = GetParam();
    const SignedHost run(Engine::None);
    const UpdaterFolder target(std::string("9.0.0-") + c.name);
    const std::string updater = SignedBytes(c.signedUpdater);
    LaunchOptions options;
    options.environment = {std::string("CORVANTA_TEST_UPDATER=") + c.behaviour};
    auto host = run.Start(options);
    ExpectAnnouncement(*host, Engine::None);
    if (c.caller == BrowserFamily::Firefox) SendFirefoxPing(*host);
    host->WriteFrame(UpdateNativeMessage(target.version, updater));
    ExpectCleanExit(*host);

    const auto record = ReadUpdaterRecord(target.folder);
    ASSERT_TRUE(record.has_value()) << "the updater did not run";
    EXPECT_EQ(record->args, c.args);
    EXPECT_TRUE(FileHolds(target.updater, updater));
    ExpectInOrder(
        run.Log(),
        {LogLine(kLogObtainedTempFolder, TemporaryFolder()), LogLine(kLogCreatedDirectory, 1),
         LogLine(kLogSavingToFile, target.updater),
         LogLine(kLogWrittenBytes, static_cast<int>(updater.size())),
         LogLine(kLogExecuting, target.updater), LogLine(kLogUpdaterWait, updaterWaitSeconds),
         LogLine(kLogUpdaterFinished, c.exitCode), kLogClosing});
}

INSTANTIATE_TEST_SUITE_P(Update, UpdaterRuns, testing::ValuesIn(kUpdaterCases),
                         [](const testing::TestParamInfo<UpdaterCase>& info) {
                             return std::string(info.param.name);
                         });

// An updater still running when the wait ends is terminated with exit code
// 0. The host here is the test build, whose wait is a few seconds.
TEST(UpdaterWait, UpdaterThatOutlivesTheWaitIsTerminated) {
    const SignedHost run(Engine::None, "testbuild-a.exe");
    const UpdaterFolder target("9.0.0-hang");
    LaunchOptions options;
    options.environment = {"CORVANTA_TEST_UPDATER=hang"};
    auto host = run.Start(options);
    EXPECT_EQ(NextJson(*host).value("topic", ""), "hostVersion");
    EXPECT_EQ(NextJson(*host), kEngineAsked);
    host->WriteFrame(UpdateNativeMessage(target.version, SignedBytes("updater-a.exe")));

    // Hold the updater's process while it runs, to read its end afterwards.
    UniqueHandle updater;
    for (auto deadline = harness::Clock::now() + 30s; harness::Clock::now() < deadline;) {
        if (auto record = ReadUpdaterRecord(target.folder)) {
            updater.Reset(
                OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, record->pid));
            break;
        }
        Sleep(20);
    }
    ASSERT_TRUE(updater.IsValid()) << "the updater did not start";
    ExpectCleanExit(*host);
    ASSERT_EQ(WaitForSingleObject(updater.Get(), 10000), WAIT_OBJECT_0) << "the updater still runs";
    DWORD code = 1;
    GetExitCodeProcess(updater.Get(), &code);
    EXPECT_EQ(code, 0u);

    const auto log = run.Log();
    EXPECT_TRUE(HasLine(log, LogLine(kLogExecuting, target.updater)));
    EXPECT_TRUE(HasLineStartingWith(log, "and wait "));
    EXPECT_FALSE(HasLine(log, LogLine(kLogUpdaterWait, updaterWaitSeconds)))
        << "the test build keeps the shipped wait";
    ExpectInOrder(log, {kLogUpdaterTimeout, kLogClosing});
    EXPECT_FALSE(HasLineStartingWith(log, LinePrefix(kLogUpdaterFinished)));
}

struct RejectedUpdater {
    const char* name;
    std::string (*file)();
    const char* reason;
};
void PrintTo(const RejectedUpdater& c, std::ostream* os) { *os << c.name; }

std::string UpdaterSignedByB() { return SignedBytes("updater-b.exe"); }
std::string UpdaterExpiredStampedAfterItsEnd() {
    return SignedBytes("updater-olda-stamped-late.exe");
}
std::string UpdaterTokenWithoutExtendedKeyUsage() {
    return SignedBytes("updater-olda-token-by-noeku.exe");
}
std::string UnsignedUpdater() {
    return harness::ReadFileBytes(harness::BuildDir() + "\\standin\\standin_updater.exe");
}

const RejectedUpdater kRejectedUpdaters[] = {
    {"SignedByAnotherPublisher", UpdaterSignedByB, "signed by another publisher"},
    {"Unsigned", UnsignedUpdater, "no valid signature"},
    {"ExpiredSignerStampedAfterItsEnd", UpdaterExpiredStampedAfterItsEnd,
     "signer not trusted for code signing"},
    // Its token signed by a certificate without extended key usage (see
    // TokenSigner): the signer is judged now.
    {"ExpiredSignerTokenWithoutExtendedKeyUsage", UpdaterTokenWithoutExtendedKeyUsage,
     "signer not trusted for code signing"},
};

class UpdaterRejected : public testing::TestWithParam<RejectedUpdater> {};

TEST_P(UpdaterRejected, DeletedAndNeverStarted) {
    const SignedHost run(Engine::None);
    const UpdaterFolder target(std::string("9.0.0-") + GetParam().name);
    auto host = run.Start();
    ExpectAnnouncement(*host, Engine::None);
    host->WriteFrame(UpdateNativeMessage(target.version, GetParam().file()));
    ExpectCleanExit(*host);

    EXPECT_FALSE(harness::FileExists(target.updater));
    EXPECT_FALSE(ReadUpdaterRecord(target.folder).has_value()) << "the updater ran";
    const auto log = run.Log();
    ExpectInOrder(log, {ErrorLine(kErrorPublisherCheckFailed, GetParam().reason, target.updater),
                        kLogClosing});
    EXPECT_FALSE(HasLineStartingWith(log, LinePrefix(kLogExecuting)));
}

INSTANTIATE_TEST_SUITE_P(Update, UpdaterRejected, testing::ValuesIn(kRejectedUpdaters),
                         [](const testing::TestParamInfo<RejectedUpdater>& info) {
                             return std::string(info.param.name);
                         });

// A version that cannot be one folder name writes nothing and starts nothing.
struct BadVersion {
    const char* name;
    const char* jsonText;  // as it stands in the message
};
void PrintTo(const BadVersion& c, std::ostream* os) { *os << c.name; }

const BadVersion kBadVersions[] = {
    {"TwoDots", ".."},
    {"OneDot", "."},
    {"Backslash", "9.0.0\\\\..\\\\evil"},
    {"Slash", "9.0.0/evil"},
    {"Colon", "C:evil"},
    // Names that Windows changes: the updater would land in another folder
    // (%TEMP% itself, or 9.0.3 beside it) or on a device.
    {"ThreeDots", "..."},
    {"TrailingDot", "9.0.3."},
    {"TrailingSpace", "9.0.3 "},
    {"DeviceName", "NUL"},
    {"DeviceNameWithExtension", "com1.txt"},
};

class VersionRefused : public testing::TestWithParam<BadVersion> {};

TEST_P(VersionRefused, NothingWrittenNothingStarted) {
    const SignedHost run(Engine::None);
    auto host = run.Start();
    ExpectAnnouncement(*host, Engine::None);
    host->WriteFrame(
        UpdateNativeMessage(std::string(GetParam().jsonText), SignedBytes("updater-a.exe")));
    ExpectCleanExit(*host);

    const auto log = run.Log();
    EXPECT_TRUE(HasLineStartingWith(log, ErrorLinePrefix(kErrorVersionNotAFolderName)));
    EXPECT_FALSE(HasLineStartingWith(log, LinePrefix(kLogObtainedTempFolder)));
    EXPECT_FALSE(HasLineStartingWith(log, LinePrefix(kLogSavingToFile)));
    EXPECT_FALSE(HasLineStartingWith(log, LinePrefix(kLogExecuting)));
    EXPECT_TRUE(HasLine(log, kLogClosing));
}

INSTANTIATE_TEST_SUITE_P(Update, VersionRefused, testing::ValuesIn(kBadVersions),
                         [](const testing::TestParamInfo<BadVersion>& info) {
                             return std::string(info.param.name);
                         });

// The version folder cannot be made (a file stands at its path), or the
// message has no payload: the save fails and nothing is started.
TEST(UpdaterNotSaved, VersionFolderBlockedByAFile) {
    const SignedHost run(Engine::None);
    const UpdaterFolder target("9.0.0-blocked");
    harness::WriteFileBytes(target.folder, "a file where the version folder belongs");
    auto host = run.Start();
    ExpectAnnouncement(*host, Engine::None);
    host->WriteFrame(UpdateNativeMessage(target.version, SignedBytes("updater-a.exe")));
    ExpectCleanExit(*host);

    const auto log = run.Log();
    ExpectInOrder(log, {LogLine(kLogCreatedDirectory, 0), LogLine(kLogSavingToFile, target.updater),
                        ErrorLine(kErrorFailedToOpenForSaving), kLogClosing});
    EXPECT_FALSE(HasLineStartingWith(log, LinePrefix(kLogExecuting)));
}

TEST(UpdaterNotSaved, MessageWithoutPayload) {
    const SignedHost run(Engine::None);
    const UpdaterFolder target("9.0.0-nodata");
    auto host = run.Start();
    ExpectAnnouncement(*host, Engine::None);
    host->WriteFrame(UpdateNativeMessage(target.version, std::nullopt));
    ExpectCleanExit(*host);

    EXPECT_FALSE(harness::FileExists(target.updater));
    const auto log = run.Log();
    ExpectInOrder(log, {LogLine(kLogCreatedDirectory, 1), LogLine(kLogSavingToFile, target.updater),
                        ErrorLine(kErrorTokenMissing), kLogClosing});
    EXPECT_FALSE(HasLineStartingWith(log, LinePrefix(kLogExecuting)));
}

// The whole road: the running host receives a newer signed build, which
// deploys itself into its version folder and registers its manifest.
TEST_F(InstalledState, NewerSignedBuildDeploysItselfAndRegisters) {
    const SignedHost run(Engine::None);
    const std::string newer = SignedBytes("testbuild-a.exe");
    const std::string newerVersion =
        GetFileInternalVersion(harness::SignedTestFile("testbuild-a.exe").c_str());
    ASSERT_FALSE(newerVersion.empty());
    ASSERT_NE(newerVersion, kHostVersion);
    const UpdaterFolder target(newerVersion);
    auto host = run.Start();
    ExpectAnnouncement(*host, Engine::None);
    host->WriteFrame(UpdateNativeMessage(newerVersion, newer));
    ExpectCleanExit(*host);
    EXPECT_TRUE(HasLine(run.Log(), LogLine(kLogUpdaterFinished, 0)));

    const std::string deployed = ProductFolder() + "\\" + newerVersion + "\\" + kHostName;
    EXPECT_TRUE(FileHolds(deployed, newer));
    const std::string manifestPath = ProductFolder() + "\\" + kManifestName;
    EXPECT_EQ(
        harness::ReadRegistryDefault(HKEY_CURRENT_USER, install::HostKey(BrowserFamily::Chromium)),
        manifestPath);
    const json manifest = ReadManifest(manifestPath);
    EXPECT_EQ(manifest.value("name", ""), NativeHostName);
    EXPECT_EQ(manifest.value("path", ""), newerVersion + "\\" + kHostName);

    // The browser's next start runs the deployed build, which asks for an engine.
    HostProcess next(deployed, harness::ChromiumLaunch());
    EXPECT_EQ(NextJson(next), (json{{"topic", "hostVersion"}, {"data", newerVersion}}));
    EXPECT_EQ(NextJson(next), kEngineAsked);
    next.CloseInput();
    ExpectCleanExit(next);
}

}  // namespace
