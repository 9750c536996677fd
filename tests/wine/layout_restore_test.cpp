// updateNative without a usable version: the single-folder layout of the
// caller's family is restored in the product folder, from the message or
// from the executable already there.
#include "support/update_support.h"

#include "base/browser_family.h"
#include "support/installation_support.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using harness::ErrorLine;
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

enum class VersionMember { Absent, Empty };
enum class Payload { None, SignedByA, SignedByB };
// What stands at the restored executable's path before the restore.
enum class Present { Nothing, SignedByA, CutShort };
// What stands there afterwards.
enum class Executable { EarlierKept, FromMessage, Absent };
// What becomes of the message's payload: not needed (a whole executable of
// the host's publisher is in place), written under a staging name, or
// missing.
enum class Saving { Skipped, Written, NoPayload };
// Whether the layout is restored: its manifest written (and, for Firefox,
// registered).
enum class Layout { Restored, NotRestored };

struct RestoreCase {
    const char* name;
    BrowserFamily caller;
    VersionMember version;
    Present present;
    Payload payload;
    Executable executable;
    Saving saving;
    Layout layout;
};
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

using BF = BrowserFamily;
using VM = VersionMember;

const RestoreCase kRestoreCases[] = {
    {"ChromiumExecutableAbsent", BF::Chromium, VM::Absent, Present::Nothing, Payload::SignedByA,
     Executable::FromMessage, Saving::Written, Layout::Restored},
    {"ChromiumEmptyVersionExecutableAbsent", BF::Chromium, VM::Empty, Present::Nothing,
     Payload::SignedByA, Executable::FromMessage, Saving::Written, Layout::Restored},
    {"ChromiumExecutablePresentNoPayload", BF::Chromium, VM::Absent, Present::SignedByA,
     Payload::None, Executable::EarlierKept, Saving::Skipped, Layout::Restored},
    {"ChromiumExecutableAbsentNoPayload", BF::Chromium, VM::Absent, Present::Nothing, Payload::None,
     Executable::Absent, Saving::NoPayload, Layout::NotRestored},
    {"ChromiumExecutableAbsentOtherPublisher", BF::Chromium, VM::Absent, Present::Nothing,
     Payload::SignedByB, Executable::Absent, Saving::Written, Layout::NotRestored},
    // A file cut short by an earlier write is never kept: replaced from the
    // message, or deleted when the message carries nothing.
    {"ChromiumExecutableCutShortReplaced", BF::Chromium, VM::Absent, Present::CutShort,
     Payload::SignedByA, Executable::FromMessage, Saving::Written, Layout::Restored},
    {"ChromiumExecutableCutShortNoPayload", BF::Chromium, VM::Absent, Present::CutShort,
     Payload::None, Executable::Absent, Saving::NoPayload, Layout::NotRestored},
    {"FirefoxExecutableAbsent", BF::Firefox, VM::Absent, Present::Nothing, Payload::SignedByA,
     Executable::FromMessage, Saving::Written, Layout::Restored},
    {"FirefoxExecutablePresentNoPayload", BF::Firefox, VM::Empty, Present::SignedByA, Payload::None,
     Executable::EarlierKept, Saving::Skipped, Layout::Restored},
    {"FirefoxExecutableCutShortOtherPublisher", BF::Firefox, VM::Absent, Present::CutShort,
     Payload::SignedByB, Executable::Absent, Saving::Written, Layout::NotRestored},
    {"FirefoxExecutableAbsentNoPayload", BF::Firefox, VM::Absent, Present::Nothing, Payload::None,
     Executable::Absent, Saving::NoPayload, Layout::NotRestored},
};

// The single-folder layout of a family: the Chromium family's at the product
// folder's root, Firefox's in a folder of its own under a name of its own.
struct CallerLayout {
    std::string folder;
    std::string exeName;
    std::string hostName;  // in the manifest
};

CallerLayout LayoutOf(BrowserFamily family) {
    if (family == BrowserFamily::Firefox) {
        return {InstalledState::ProductFolderPath() + "\\firefox", "corvanta-firefox-plugin.exe",
                std::string(NativeHostName) + ".firefox"};
    }
    return {InstalledState::ProductFolderPath(), kHostName, NativeHostName};
}

class Restore : public InstalledState, public testing::WithParamInterface<RestoreCase> {};

TEST_P(Restore, WritesLayoutOfTheCaller) {
    const RestoreCase& c = GetParam();
    const CallerLayout layout = LayoutOf(c.caller);
    const std::string& folder = layout.folder;
    const std::string executable = folder + "\\" + layout.exeName;
    const std::string manifestPath = folder + "\\" + kManifestName;
    const std::string signedHost = SignedBytes("host-a.exe");
    const std::string earlier =
        c.present == Present::SignedByA ? signedHost : signedHost.substr(0, signedHost.size() / 2);
    if (c.present != Present::Nothing) {
        std::filesystem::create_directories(folder);
        harness::WriteFileBytes(executable, earlier);
    }
    // What an earlier restore, killed while writing, left.
    std::filesystem::create_directories(folder);
    const std::string killedStaging =
        executable + "." + std::to_string(harness::EndedProcessId()) + ".new";
    harness::WriteFileBytes(killedStaging, signedHost.substr(0, 1000));
    std::optional<std::string> file;
    if (c.payload == Payload::SignedByA) file = SignedBytes("host-a.exe");
    if (c.payload == Payload::SignedByB) file = SignedBytes("host-b.exe");

    const SignedHost run(Engine::None);
    auto host = run.Start();
    ExpectAnnouncement(*host, Engine::None);
    if (c.caller == BrowserFamily::Firefox) SendFirefoxPing(*host);
    host->WriteFrame(UpdateNativeMessage(
        c.version == VersionMember::Empty ? std::optional<std::string>("") : std::nullopt, file));
    ExpectCleanExit(*host);

    const auto log = run.Log();
    EXPECT_TRUE(HasLine(log, kLogDowngrading));
    EXPECT_FALSE(HasLineStartingWith(log, LinePrefix(kLogObtainedTempFolder)));
    switch (c.executable) {
        case Executable::EarlierKept: EXPECT_TRUE(FileHolds(executable, earlier)); break;
        case Executable::FromMessage:
            ASSERT_TRUE(file.has_value());
            EXPECT_TRUE(FileHolds(executable, *file));
            break;
        case Executable::Absent: EXPECT_FALSE(harness::FileExists(executable)); break;
    }
    if (c.present == Present::CutShort) {
        EXPECT_TRUE(
            HasLine(log, ErrorLine(kErrorPublisherCheckFailed, "no valid signature", executable)));
    }
    switch (c.saving) {
        case Saving::Skipped:
            EXPECT_FALSE(HasLineStartingWith(log, LinePrefix(kLogSavingToFile)));
            break;
        case Saving::Written:
            ASSERT_TRUE(file.has_value());
            ExpectInOrder(log, {LogLine(kLogSavingToFile,
                                        executable + "." + std::to_string(host->Pid()) + ".new"),
                                LogLine(kLogWrittenBytes, static_cast<int>(file->size()))});
            break;
        case Saving::NoPayload: EXPECT_TRUE(HasLine(log, ErrorLine(kErrorTokenMissing))); break;
    }
    // No staging file is left behind, this run's or the killed one's, nor a
    // rejected executable.
    const bool restored = c.layout == Layout::Restored;
    EXPECT_EQ(FolderContents(folder),
              restored ? Sorted({layout.exeName, kManifestName}) : std::vector<std::string>{});

    EXPECT_EQ(harness::FileExists(manifestPath), restored);
    if (restored) {
        const json manifest = ReadManifest(manifestPath);
        EXPECT_EQ(manifest.value("path", ""), layout.exeName);
        EXPECT_EQ(manifest.value("name", ""), layout.hostName);
    }
    const auto firefoxValue =
        harness::ReadRegistryDefault(HKEY_CURRENT_USER, install::HostKey(BrowserFamily::Firefox));
    if (c.caller == BrowserFamily::Firefox && restored) {
        EXPECT_EQ(firefoxValue, manifestPath);
        ExpectInOrder(log, {kLogDowngrading, kLogExtractingManifest, kLogPatchingFirefoxRegistry,
                            kLogClosing});
    } else {
        EXPECT_FALSE(firefoxValue.has_value());
        EXPECT_FALSE(HasLine(log, kLogPatchingFirefoxRegistry));
    }
    EXPECT_FALSE(
        harness::ReadRegistryDefault(HKEY_CURRENT_USER, install::HostKey(BrowserFamily::Chromium))
            .has_value())
        << "the restore never registers a Chromium host";
}

INSTANTIATE_TEST_SUITE_P(Update, Restore, testing::ValuesIn(kRestoreCases),
                         [](const testing::TestParamInfo<RestoreCase>& info) {
                             return std::string(info.param.name);
                         });

// A write that cannot complete (here a folder stands where the staging file
// must go, as a full disk would cut the write short) leaves nothing at the
// executable's name and no manifest naming it.
TEST_F(InstalledState, RestoreWhoseWriteFailsLeavesNothingAtTheName) {
    const SignedHost run(Engine::None);
    auto host = run.Start();
    ExpectAnnouncement(*host, Engine::None);
    const std::string executable = ProductFolder() + "\\" + kHostName;
    const std::string staging = executable + "." + std::to_string(host->Pid()) + ".new";
    std::filesystem::create_directories(ProductFolder());
    ASSERT_TRUE(CreateDirectoryA(staging.c_str(), nullptr));
    host->WriteFrame(UpdateNativeMessage(std::nullopt, SignedBytes("host-a.exe")));
    ExpectCleanExit(*host);

    EXPECT_FALSE(harness::FileExists(executable));
    EXPECT_FALSE(harness::FileExists(ProductFolder() + "\\" + kManifestName));
    ExpectInOrder(run.Log(), {kLogDowngrading, LogLine(kLogSavingToFile, staging),
                              ErrorLine(kErrorFailedToOpenForSaving), kLogClosing});
}

}  // namespace
