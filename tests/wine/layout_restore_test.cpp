// updateNative without a usable version: the single-folder layout of the
// caller's family is restored in the product folder, from the message or
// from the executable already there.
#include "support/update_support.h"

#include "base/browser_family.h"
#include "support/installation_support.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using harness::ErrorLine;
using harness::ExpectInOrder;
using harness::HasLine;
using harness::HasLineStartingWith;
using harness::LinePrefix;
using harness::LogLine;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace update;

// The "version" member of the message: missing, or empty.
const std::optional<std::string> kNoVersion = std::nullopt;
const std::optional<std::string> kEmptyVersion = "";
// A message that carries no executable.
const std::optional<std::string> kNoPayload = std::nullopt;

// The host signed by the running host's publisher (A), and by another (B).
std::string HostOfThePublisher() { return SignedBytes("host-a.exe"); }
std::string HostOfAnotherPublisher() { return SignedBytes("host-b.exe"); }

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

// One restore as the caller's family asks for it: what stands at the
// layout's executable path beforehand, the message, and what the host
// leaves. Every run finds the staging file of an earlier restore that was
// killed while writing, and no run may leave it.
class Restore : public InstalledState {
protected:
    explicit Restore(BrowserFamily caller)
        : caller_(caller),
          layout_(LayoutOf(caller)),
          executable_(layout_.folder + "\\" + layout_.exeName),
          manifestPath_(layout_.folder + "\\" + kManifestName) {}

    // A whole executable of the host's publisher already at the path.
    void PlaceWholeExecutable() { PlaceEarlier(HostOfThePublisher()); }
    // The first half of one, as an earlier write cut short leaves it.
    void PlaceExecutableCutShort() {
        const std::string whole = HostOfThePublisher();
        PlaceEarlier(whole.substr(0, whole.size() / 2));
    }

    // Sends updateNative with `version` and `payload` to a host signed by A,
    // as the caller's family, and waits for the host to end.
    void Run(const std::optional<std::string>& version, const std::optional<std::string>& payload) {
        std::filesystem::create_directories(layout_.folder);
        const std::string killedStaging =
            executable_ + "." + std::to_string(harness::EndedProcessId()) + ".new";
        harness::WriteFileBytes(killedStaging, HostOfThePublisher().substr(0, 1000));
        payload_ = payload;

        const SignedHost run(Engine::None);
        auto host = run.Start();
        ExpectAnnouncement(*host, Engine::None);
        if (caller_ == BrowserFamily::Firefox) SendFirefoxPing(*host);
        host->WriteFrame(UpdateNativeMessage(version, payload));
        ExpectCleanExit(*host);
        pid_ = host->Pid();
        log_ = run.Log();

        EXPECT_TRUE(HasLine(log_, kLogDowngrading));
        EXPECT_FALSE(HasLineStartingWith(log_, LinePrefix(kLogObtainedTempFolder)));
        EXPECT_FALSE(harness::ReadRegistryDefault(HKEY_CURRENT_USER,
                                                  install::HostKey(BrowserFamily::Chromium))
                         .has_value())
            << "the restore never registers a Chromium host";
    }

    void ExpectExecutableHolds(const std::string& bytes) const {
        EXPECT_TRUE(FileHolds(executable_, bytes));
    }
    void ExpectEarlierExecutableKept() const { ExpectExecutableHolds(earlier_); }
    void ExpectNoExecutable() const { EXPECT_FALSE(harness::FileExists(executable_)); }
    // The executable found in place failed the publisher check.
    void ExpectEarlierExecutableRejected() const {
        EXPECT_TRUE(HasLine(
            log_, ErrorLine(kErrorPublisherCheckFailed, "no valid signature", executable_)));
    }

    // The message's payload was written under this run's staging name.
    void ExpectPayloadSaved() const {
        ASSERT_TRUE(payload_.has_value());
        ExpectInOrder(log_,
                      {LogLine(kLogSavingToFile, executable_ + "." + std::to_string(pid_) + ".new"),
                       LogLine(kLogWrittenBytes, static_cast<int>(payload_->size()))});
    }
    // A whole executable was in place: nothing was written.
    void ExpectNothingSaved() const {
        EXPECT_FALSE(HasLineStartingWith(log_, LinePrefix(kLogSavingToFile)));
    }
    // Nothing in place and nothing in the message.
    void ExpectPayloadMissing() const { EXPECT_TRUE(HasLine(log_, ErrorLine(kErrorTokenMissing))); }

    // The layout's folder holds its executable and manifest and nothing else
    // (no staging file, this run's or the killed one's); Firefox's manifest
    // is registered.
    void ExpectLayoutRestored() const {
        EXPECT_EQ(FolderContents(layout_.folder), Sorted({layout_.exeName, kManifestName}));
        EXPECT_TRUE(harness::FileExists(manifestPath_));
        const json manifest = ReadManifest(manifestPath_);
        EXPECT_EQ(manifest.value("path", ""), layout_.exeName);
        EXPECT_EQ(manifest.value("name", ""), layout_.hostName);
        if (caller_ == BrowserFamily::Firefox) {
            EXPECT_EQ(FirefoxRegistration(), manifestPath_);
            ExpectInOrder(log_, {kLogDowngrading, kLogExtractingManifest,
                                 kLogPatchingFirefoxRegistry, kLogClosing});
        } else {
            ExpectNoFirefoxRegistration();
        }
    }
    // The layout's folder is empty: no staging file, no rejected executable,
    // no manifest, and nothing is registered.
    void ExpectNothingRestored() const {
        EXPECT_EQ(FolderContents(layout_.folder), std::vector<std::string>{});
        EXPECT_FALSE(harness::FileExists(manifestPath_));
        ExpectNoFirefoxRegistration();
    }

private:
    void PlaceEarlier(const std::string& bytes) {
        std::filesystem::create_directories(layout_.folder);
        harness::WriteFileBytes(executable_, bytes);
        earlier_ = bytes;
    }
    static std::optional<std::string> FirefoxRegistration() {
        return harness::ReadRegistryDefault(HKEY_CURRENT_USER,
                                            install::HostKey(BrowserFamily::Firefox));
    }
    void ExpectNoFirefoxRegistration() const {
        EXPECT_FALSE(FirefoxRegistration().has_value());
        EXPECT_FALSE(HasLine(log_, kLogPatchingFirefoxRegistry));
    }

    const BrowserFamily caller_;
    const CallerLayout layout_;
    const std::string executable_;
    const std::string manifestPath_;
    std::string earlier_;
    std::optional<std::string> payload_;
    DWORD pid_ = 0;
    std::vector<std::string> log_;
};

class ChromiumRestore : public Restore {
protected:
    ChromiumRestore() : Restore(BrowserFamily::Chromium) {}
};

class FirefoxRestore : public Restore {
protected:
    FirefoxRestore() : Restore(BrowserFamily::Firefox) {}
};

TEST_F(ChromiumRestore, WritesTheExecutableOfTheMessageWhereNoneIs) {
    Run(kNoVersion, HostOfThePublisher());
    ExpectExecutableHolds(HostOfThePublisher());
    ExpectPayloadSaved();
    ExpectLayoutRestored();
}

TEST_F(ChromiumRestore, TakesAnEmptyVersionAsNone) {
    Run(kEmptyVersion, HostOfThePublisher());
    ExpectExecutableHolds(HostOfThePublisher());
    ExpectPayloadSaved();
    ExpectLayoutRestored();
}

TEST_F(ChromiumRestore, KeepsAWholeExecutableInPlaceWhenTheMessageCarriesNone) {
    PlaceWholeExecutable();
    Run(kNoVersion, kNoPayload);
    ExpectEarlierExecutableKept();
    ExpectNothingSaved();
    ExpectLayoutRestored();
}

TEST_F(ChromiumRestore, RestoresNothingWithoutAnyExecutable) {
    Run(kNoVersion, kNoPayload);
    ExpectNoExecutable();
    ExpectPayloadMissing();
    ExpectNothingRestored();
}

TEST_F(ChromiumRestore, RefusesAnExecutableOfAnotherPublisher) {
    Run(kNoVersion, HostOfAnotherPublisher());
    ExpectNoExecutable();
    ExpectPayloadSaved();
    ExpectNothingRestored();
}

// A file cut short by an earlier write is never kept: replaced from the
// message, or deleted when the message carries nothing.
TEST_F(ChromiumRestore, ReplacesAnExecutableCutShort) {
    PlaceExecutableCutShort();
    Run(kNoVersion, HostOfThePublisher());
    ExpectEarlierExecutableRejected();
    ExpectExecutableHolds(HostOfThePublisher());
    ExpectPayloadSaved();
    ExpectLayoutRestored();
}

TEST_F(ChromiumRestore, DeletesAnExecutableCutShortWhenTheMessageCarriesNone) {
    PlaceExecutableCutShort();
    Run(kNoVersion, kNoPayload);
    ExpectEarlierExecutableRejected();
    ExpectNoExecutable();
    ExpectPayloadMissing();
    ExpectNothingRestored();
}

TEST_F(FirefoxRestore, WritesTheExecutableOfTheMessageAndRegistersItsManifest) {
    Run(kNoVersion, HostOfThePublisher());
    ExpectExecutableHolds(HostOfThePublisher());
    ExpectPayloadSaved();
    ExpectLayoutRestored();
}

TEST_F(FirefoxRestore, KeepsAWholeExecutableInPlaceWhenTheMessageCarriesNone) {
    PlaceWholeExecutable();
    Run(kEmptyVersion, kNoPayload);
    ExpectEarlierExecutableKept();
    ExpectNothingSaved();
    ExpectLayoutRestored();
}

TEST_F(FirefoxRestore, DeletesAnExecutableCutShortAndRefusesOneOfAnotherPublisher) {
    PlaceExecutableCutShort();
    Run(kNoVersion, HostOfAnotherPublisher());
    ExpectEarlierExecutableRejected();
    ExpectNoExecutable();
    ExpectPayloadSaved();
    ExpectNothingRestored();
}

TEST_F(FirefoxRestore, RestoresNothingWithoutAnyExecutable) {
    Run(kNoVersion, kNoPayload);
    ExpectNoExecutable();
    ExpectPayloadMissing();
    ExpectNothingRestored();
}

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
