// Other programs holding the host's files (a scanner's moment, a viewer
// that keeps a file open) and files set read-only: the installation, the
// updates and the uninstall wait the holds out, clear the attribute of the
// product's own files, and when a hold outlasts the retries say so with the
// Windows error number and a true reason.
//
// What Wine cannot show: Wine as root opens a read-only file for writing
// and lets MoveFileEx replace it, so a read-only installer copy, manifest or
// staging file never fails here as it does on Windows; the cases below that
// fail under Wine without the attribute cleared are the deletions (Wine's
// server refuses to delete a file without write permission bits, even for
// root). Running a case as another uid would need a prefix of that uid's
// own; not done here.
#include "support/deployment_support.h"
#include "support/file_hold.h"
#include "support/log_lines.h"
#include "support/update_support.h"

#include "base/file_retry_policy.h"
#include "base/log_texts.h"
#include "base/version_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using deploy::DeployedExe;
using deploy::ManifestPath;
using deploy::ProductFolder;
using deploy::VersionFolder;
using harness::CopyHost;
using harness::ErrorLine;
using harness::ErrorLinePrefix;
using harness::FileExists;
using harness::HasLine;
using harness::Joined;
using harness::LogLine;
using harness::MakeTestFolder;
using harness::ReadFileBytes;
using hold::FileHold;
using BF = BrowserFamily;

// Shorter than the retries' waits by far; a scanner's usual moment.
constexpr auto kPassingHold = 500ms;
// Longer than all the retries' waits together.
const auto kLastingHold = std::chrono::milliseconds(AllRetryWaitsMilliseconds() + 4000);

bool HasLineContaining(const std::vector<std::string>& log, const std::string& part) {
    for (const std::string& line : log) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

// The line of an operation that gave up on `file`, with its error number.
bool HasGiveUpLine(const std::vector<std::string>& log, const std::string& operation,
                   const std::string& file) {
    const std::string start = ErrorLinePrefix(kErrorFileStillHeld) + operation + " " + file;
    for (const std::string& line : log) {
        if (line.rfind(start, 0) == 0 && line.find("(error ") != std::string::npos) return true;
    }
    return false;
}

class InstallationHoldTest : public deploy::InstallationTest {};

// A scanner opens the new copy before it is renamed into place: the copy
// waits, and the first installation succeeds at once, leaving no partial copy.
TEST_F(InstallationHoldTest, FirstInstallWaitsForAHeldPartialCopy) {
    ASSERT_TRUE(CreateDirectoryA(ProductFolder().c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(VersionFolder().c_str(), nullptr));
    const std::string partial = DeployedExe() + ".partial";
    const std::string exe = CopyHost(MakeTestFolder("held-partial"));
    FileHold held(partial, kPassingHold);
    ASSERT_TRUE(held.Held());
    const deploy::RunResult run = deploy::RunByHand(exe);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(HasLine(run.log, deploy::kRetryLine)) << Joined(run.log);
    EXPECT_TRUE(ReadFileBytes(DeployedExe()) == ReadFileBytes(exe));
    EXPECT_FALSE(FileExists(partial));
    deploy::ExpectRegistered(BF::Chromium);
}

// An installer copy that is read-only (from a read-only share or medium)
// deploys a host that is not: the next uninstall or update can remove it.
TEST_F(InstallationHoldTest, ReadOnlyInstallerCopyDeploysAWritableHost) {
    harness::StateWindowsRule(
        "a read-only installer copy (as a standard user) deploys a host that is not read-only");
    const std::string exe = CopyHost(MakeTestFolder("read-only-installer"));
    hold::SetReadOnly(exe, true);
    const deploy::RunResult run = deploy::RunByHand(exe);
    hold::SetReadOnly(exe, false);
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_TRUE(FileExists(DeployedExe())) << Joined(run.log);
    EXPECT_FALSE(hold::IsReadOnly(DeployedExe()));
}

// A viewer holding the manifest for a moment, or the manifest set
// read-only: the re-installation replaces it all the same.
TEST_F(InstallationHoldTest, ReinstallReplacesAHeldOrReadOnlyManifest) {
    harness::StateWindowsRule(
        "Windows refuses to write, replace or delete a read-only file even for an administrator: "
        "the re-installation clears the manifest's attribute and replaces it");
    Deploy();
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "held");
        const std::string manifest = ManifestPath(BF::Chromium);
        deploy::WriteFileBytes(manifest, "{}");
        std::optional<FileHold> held;
        if (readOnly) {
            hold::SetReadOnly(manifest, true);
        } else {
            held.emplace(manifest, kPassingHold);
            ASSERT_TRUE(held->Held());
        }
        const deploy::RunResult run = deploy::RunByHand(CopyHost(MakeTestFolder("again")));
        held.reset();
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_FALSE(HasLine(run.log, deploy::kRetryLine)) << Joined(run.log);
        EXPECT_FALSE(HasLine(run.log, kLogExtractingFailed)) << Joined(run.log);
        deploy::ExpectManifestLeadsToDeployedHost(BF::Chromium);
        EXPECT_FALSE(hold::IsReadOnly(manifest));
        EXPECT_FALSE(FileExists(manifest + ".tmp"));
    }
}

// A hold that outlasts every retry: the host update's deployment gives up
// with the error number in its log and says so in its exit code.
TEST_F(InstallationHoldTest, ManifestHeldBeyondTheRetriesFailsTheUpdateWithTheErrorNumber) {
    SKIP_WITHOUT_DISPLAY();
    Deploy();
    const std::string manifest = ManifestPath(BF::Chromium);
    FileHold held(manifest, kLastingHold);
    ASSERT_TRUE(held.Held());
    const deploy::RunResult run =
        deploy::RunByHand(CopyHost(MakeTestFolder("update")), {"--update"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_TRUE(HasGiveUpLine(run.log, "rename", manifest + ".tmp to " + manifest))
        << Joined(run.log);
    EXPECT_TRUE(HasLine(run.log, ErrorLine(kErrorFailedToExtractManifest))) << Joined(run.log);
    EXPECT_FALSE(FileExists(manifest + ".tmp"));
}

// Folders of the temporary folder that earlier host updates ran their
// updaters from: an installing start removes those of older versions, an
// uninstall those of every version; folders holding anything else stay.
TEST_F(InstallationHoldTest, UpdaterFoldersOfOlderVersionsGo) {
    const std::string temporary = update::TemporaryFolder();
    struct Folder {
        std::string name;
        std::vector<std::string> files;
        bool goesAtInstall;
        bool goesAtUninstall;
    };
    const std::vector<Folder> folders = {
        {"0.9.1", {kHostExeName, "native-corvanta.log"}, true, true},
        {"0.9.2", {kHostExeName}, true, true},
        {"0.9.3", {kHostExeName, "setup.msi"}, false, false},  // another program's
        {kHostVersion, {kHostExeName, "native-corvanta.log"}, false, true},
        {"99.0", {kHostExeName}, false, true},
    };
    for (const Folder& folder : folders) {
        ASSERT_TRUE(CreateDirectoryA((temporary + folder.name).c_str(), nullptr)) << folder.name;
        for (const std::string& file : folder.files) {
            deploy::WriteFileBytes(temporary + folder.name + "\\" + file, "updater");
        }
    }
    // One of them read-only, as a backup tool may leave it.
    hold::SetReadOnly(temporary + "0.9.2\\" + kHostExeName, true);
    const deploy::RunResult install = deploy::RunByHand(CopyHost(MakeTestFolder("installer")));
    EXPECT_EQ(install.exitCode, 0u);
    for (const Folder& folder : folders) {
        EXPECT_EQ(FileExists(temporary + folder.name), !folder.goesAtInstall) << folder.name;
    }
    EXPECT_TRUE(HasLine(install.log, LogLine(kLogRemovedOldUpdaterFolder, temporary + "0.9.1")))
        << Joined(install.log);

    const deploy::RunResult uninstall =
        deploy::RunByHand(CopyHost(MakeTestFolder("uninstaller")), {"--uninstall", "--quiet"});
    EXPECT_EQ(uninstall.exitCode, 0u) << Joined(uninstall.log);
    for (const Folder& folder : folders) {
        EXPECT_EQ(FileExists(temporary + folder.name), !folder.goesAtUninstall) << folder.name;
    }
    install::RemoveWithoutFollowingLinks(temporary + "0.9.3");
}

// An updater that crashed leaves its folder with the crash handler's dump
// folder in it (made here by a real crash of the host in such a folder):
// that is a folder of the host's own, which goes as the others do, older
// ones at an installing start and all at an uninstall. A dump folder that
// holds a file the crash handler never writes is some other program's.
TEST_F(InstallationHoldTest, UpdaterFoldersOfCrashedUpdatersGo) {
    const std::string temporary = update::TemporaryFolder();
    const auto crashedUpdater = [&](const std::string& version) {
        const std::string folder = temporary + version;
        harness::LaunchOptions options;
        options.pipes = false;
        options.args = {"--cvtest"};
        harness::HostProcess updater(CopyHost(folder), options);
        const auto code = updater.WaitExit(60s);
        EXPECT_EQ(code.value_or(0), 0xC0000005u) << version;
        WIN32_FIND_DATAA found{};
        const HANDLE dump = FindFirstFileA((folder + "\\crashdumps\\*.dmp").c_str(), &found);
        EXPECT_NE(dump, INVALID_HANDLE_VALUE) << "no dump in " << folder;
        if (dump != INVALID_HANDLE_VALUE) FindClose(dump);
        return folder;
    };
    const std::string older = crashedUpdater("0.9.4");
    const std::string newer = crashedUpdater("99.1");
    const std::string foreign = crashedUpdater("0.9.5");
    deploy::WriteFileBytes(foreign + "\\crashdumps\\notes.txt", "not a dump");

    const deploy::RunResult install = deploy::RunByHand(CopyHost(MakeTestFolder("installer")));
    EXPECT_EQ(install.exitCode, 0u);
    EXPECT_FALSE(FileExists(older));
    EXPECT_TRUE(FileExists(newer));
    EXPECT_TRUE(FileExists(foreign));
    EXPECT_TRUE(HasLine(install.log, LogLine(kLogRemovedOldUpdaterFolder, older)))
        << Joined(install.log);

    const deploy::RunResult uninstall =
        deploy::RunByHand(CopyHost(MakeTestFolder("uninstaller")), {"--uninstall", "--quiet"});
    EXPECT_EQ(uninstall.exitCode, 0u) << Joined(uninstall.log);
    EXPECT_FALSE(FileExists(newer));
    EXPECT_TRUE(FileExists(foreign));
    install::RemoveWithoutFollowingLinks(foreign);
}

// The uninstall names what keeps a folder: a running host, or another
// program holding a file (the run ends with 1 either way).
TEST_F(InstallationHoldTest, UninstallNamesAHoldThatIsNoRunningHost) {
    Deploy();
    const std::string exe = DeployedExe();
    FileHold held(exe, kLastingHold);
    ASSERT_TRUE(held.Held());
    const deploy::RunResult run =
        deploy::RunByHand(CopyHost(MakeTestFolder("uninstaller")), {"--uninstall", "--quiet"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_TRUE(FileExists(exe));
    EXPECT_TRUE(HasLineContaining(run.log, exe + kTextHeldOpen + " (error ")) << Joined(run.log);
    EXPECT_FALSE(HasLineContaining(run.log, "a browser runs this host")) << Joined(run.log);
}

// Read-only files of the product and a hold that passes: the uninstall
// removes everything and ends with 0.
TEST_F(InstallationHoldTest, UninstallRemovesReadOnlyAndBrieflyHeldFiles) {
    harness::StateWindowsRule(
        "Windows refuses to write, replace or delete a read-only file even for an administrator: "
        "the uninstall clears the attribute of the product's own files, removes "
        "them all and exits 0");
    Deploy();
    Deploy({"--firefox"}, "firefox");
    const std::string engine = VersionFolder() + "\\" + kEngineFileName;
    deploy::WriteFileBytes(engine, "engine");
    const std::string log = VersionFolder() + "\\native-corvanta.log";
    deploy::WriteFileBytes(log, "earlier lines\n");
    for (const std::string& file : {DeployedExe(), engine, log, ManifestPath(BF::Chromium)}) {
        hold::SetReadOnly(file, true);
    }
    FileHold held(ManifestPath(BF::Firefox), kPassingHold);
    ASSERT_TRUE(held.Held());
    const deploy::RunResult run =
        deploy::RunByHand(CopyHost(MakeTestFolder("uninstaller")), {"--uninstall", "--quiet"});
    EXPECT_EQ(run.exitCode, 0u) << Joined(run.log);
    EXPECT_FALSE(FileExists(ProductFolder())) << Joined(run.log);
}

// updateDLL through holds: the staging file held as it is created, the
// working engine held when it is renamed aside.
enum class HeldFile { Staging, WorkingEngine };

class EngineUpdateHoldTest : public testing::TestWithParam<HeldFile> {};

TEST_P(EngineUpdateHoldTest, UpdateWaitsTheHoldOut) {
    const update::SignedHost run(update::Engine::Beside);
    auto host = run.Start();
    update::ExpectAnnouncement(*host, update::Engine::Beside);
    update::ExpectEngineAnswers(*host);  // the start's clean-up is over
    const std::string held =
        GetParam() == HeldFile::Staging ? update::StagingPath(run, host->Pid()) : run.EnginePath();
    const std::string engine = update::SignedBytes("engine-a.dll");
    {
        FileHold hold(held, kPassingHold);
        ASSERT_TRUE(hold.Held());
        host->WriteFrame(update::UpdateDllMessage(engine));
        EXPECT_EQ(update::NextJson(*host), update::Status("0", kHostVersion));
    }
    EXPECT_TRUE(update::FileHolds(run.EnginePath(), engine));
    host->CloseInput();
    update::ExpectCleanExit(*host);
    EXPECT_FALSE(FileExists(update::StagingPath(run, host->Pid())));
}

INSTANTIATE_TEST_SUITE_P(Holds, EngineUpdateHoldTest,
                         testing::Values(HeldFile::Staging, HeldFile::WorkingEngine),
                         [](const testing::TestParamInfo<HeldFile>& info) {
                             return info.param == HeldFile::Staging ? "Staging" : "WorkingEngine";
                         });

// A read-only engine replaced by updateDLL: the set-aside copy, refused
// while this host has it loaded, goes at the next start, read-only or not.
TEST(ReadOnlyEngine, SetAsideCopyGoesAtTheNextStart) {
    harness::StateWindowsRule(
        "Windows refuses to write, replace or delete a read-only file even for an administrator: "
        "the read-only engine's set-aside copy loses the attribute and goes at the "
        "next start");
    const update::SignedHost run(update::Engine::Beside);
    hold::SetReadOnly(run.EnginePath(), true);
    auto host = run.Start();
    update::ExpectAnnouncement(*host, update::Engine::Beside);
    update::ExpectEngineAnswers(*host);
    host->WriteFrame(update::UpdateDllMessage(update::SignedBytes("engine-a.dll")));
    EXPECT_EQ(update::NextJson(*host), update::Status("0", kHostVersion));
    const DWORD pid = host->Pid();
    host->CloseInput();
    update::ExpectCleanExit(*host);

    auto next = run.Start();
    update::ExpectAnnouncement(*next, update::Engine::Beside);
    update::ExpectEngineAnswers(*next);
    next->CloseInput();
    update::ExpectCleanExit(*next);
    EXPECT_FALSE(FileExists(update::SetAsidePath(run, pid))) << Joined(run.Log());
    EXPECT_EQ(update::FolderContents(run.folder),
              update::Sorted({update::kHostName, update::kEngineName, update::kLogName,
                              update::kEngineLogName}));
}

// The host update's updater, the newer signed build, deploys itself while a
// scanner holds its new copy for a moment; when its deployment fails, its
// exit code says so and the running host logs it.
class HostUpdateHoldTest : public update::InstalledState {};

TEST_F(HostUpdateHoldTest, UpdaterWaitsForItsHeldNewCopy) {
    const update::SignedHost run(update::Engine::None);
    const std::string newerVersion =
        GetFileInternalVersion(harness::SignedTestFile("testbuild-a.exe").c_str());
    ASSERT_FALSE(newerVersion.empty());
    const update::UpdaterFolder target(newerVersion);
    const std::string folder = ProductFolder() + "\\" + newerVersion;
    ASSERT_TRUE(CreateDirectoryA(ProductFolder().c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string deployed = folder + "\\" + kHostExeName;
    auto host = run.Start();
    update::ExpectAnnouncement(*host, update::Engine::None);
    {
        FileHold held(deployed + ".partial", kPassingHold);
        ASSERT_TRUE(held.Held());
        host->WriteFrame(
            update::UpdateNativeMessage(newerVersion, update::SignedBytes("testbuild-a.exe")));
        update::ExpectCleanExit(*host);
    }
    EXPECT_TRUE(HasLine(run.Log(), LogLine(kLogUpdaterFinished, 0))) << Joined(run.Log());
    EXPECT_TRUE(update::FileHolds(deployed, update::SignedBytes("testbuild-a.exe")));
    EXPECT_FALSE(FileExists(deployed + ".partial"));
}

TEST_F(HostUpdateHoldTest, FailedDeploymentOfTheUpdaterIsLoggedAsFailed) {
    SKIP_WITHOUT_DISPLAY();
    const update::SignedHost run(update::Engine::None);
    const std::string newerVersion =
        GetFileInternalVersion(harness::SignedTestFile("testbuild-a.exe").c_str());
    ASSERT_FALSE(newerVersion.empty());
    const update::UpdaterFolder target(newerVersion);
    // A file where the version folder goes: the updater cannot deploy.
    ASSERT_TRUE(CreateDirectoryA(ProductFolder().c_str(), nullptr));
    deploy::WriteFileBytes(ProductFolder() + "\\" + newerVersion, "in the way");
    auto host = run.Start();
    update::ExpectAnnouncement(*host, update::Engine::None);
    host->WriteFrame(
        update::UpdateNativeMessage(newerVersion, update::SignedBytes("testbuild-a.exe")));
    update::ExpectCleanExit(*host);
    const auto log = run.Log();
    EXPECT_TRUE(HasLine(log, LogLine(kLogUpdaterFinished, 1))) << Joined(log);
    EXPECT_FALSE(HasLine(log, LogLine(kLogUpdaterFinished, 0))) << Joined(log);
}

}  // namespace
