// Test library for the update roads (updateDLL and updateNative): a host
// signed by the test PKI's publisher A in a fresh folder, the update
// messages, and the files an update writes, sets aside or starts. The signed
// files come from the test PKI (tests/pki): the host runs as "host-a.exe",
// signed by publisher A, whose root the test prefix trusts.
#pragma once

#include "build_settings.h"
#include "support/browser_harness.h"
#include "support/expectations.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace update {

using namespace std::chrono_literals;

using nlohmann::json;

// The files the host keeps beside itself.
inline const std::string kHostName = kHostExeName;
inline const std::string kEngineName = kEngineFileName;
inline const std::string kLogName = "native-corvanta.log";
// What the stand-in engine writes beside itself once loaded.
inline const std::string kEngineLogName = "standin-engine.log";
// The single-folder layout's manifest, beside its executable.
inline const std::string kManifestName = "corvanta-native-manifest.json";
// What the stand-in updater writes about its start.
inline const std::string kUpdaterRecordName = "updater-run.txt";

// The bytes of a file signed at test time (tests/pki).
std::string SignedBytes(const std::string& name);

// The file at `path` holds exactly `expected` (reports sizes and the first
// difference, never the bytes themselves).
testing::AssertionResult FileHolds(const std::string& path, const std::string& expected);

std::string UpdateDllMessage(const std::string& file);
// `versionText` stands verbatim between the quotes of "version"; no member
// at all when absent. No "data" member when `file` is absent.
std::string UpdateNativeMessage(const std::optional<std::string>& versionText,
                                const std::optional<std::string>& file);

std::string TemporaryFolder();
std::vector<std::string> Sorted(std::vector<std::string> names);
// Names in `folder`, sorted.
std::vector<std::string> FolderContents(const std::string& folder);

// The next message of the host; a failure (and null) when none comes.
json NextJson(harness::HostProcess& host, std::chrono::milliseconds timeout = 20s);
json Status(const std::string& code, const std::string& data);
// The host's answer to an update of the engine that failed.
json EngineUpdateFailed();

extern const json kEngineAsked;
extern const json kHostVersionMessage;
// The stand-in answers this with the event "alive".
extern const json kEngineProbe;

// Whether the stand-in engine stands beside the host when it starts.
enum class Engine { None, Beside };

// A host signed by A in a fresh folder, optionally with a stand-in engine.
struct SignedHost {
    std::string folder;
    std::string exe;

    explicit SignedHost(Engine engine, const std::string& signedExe = "host-a.exe");
    std::string EnginePath() const { return folder + "\\" + kEngineName; }
    std::vector<std::string> Log() const { return harness::LogMessages(folder); }
    // Started as a Chromium-family browser starts it unless `options` say
    // otherwise.
    std::unique_ptr<harness::HostProcess> Start(harness::LaunchOptions options = {}) const;
};

// The announcement of a host that finds an engine beside it, or not.
void ExpectAnnouncement(harness::HostProcess& host, Engine engine);
void ExpectEngineAnswers(harness::HostProcess& host);
void ExpectCleanExit(harness::HostProcess& host);
void SendFirefoxPing(harness::HostProcess& host);
void ExpectPong(harness::HostProcess& host);

// Where the update of process `pid` writes the received engine, and where
// it sets the working one aside (`copy` counts names already taken).
std::string StagingPath(const SignedHost& run, DWORD pid);
std::string SetAsidePath(const SignedHost& run, DWORD pid, int copy = 0);
// `path` as a name inside the run's folder.
std::string NameIn(const SignedHost& run, const std::string& path);

// True when some process has the library at `path` loaded: Windows then
// refuses to open its file for writing (the file itself is not touched).
bool LoadedSomewhere(const std::string& path);

// What the stand-in updater wrote about its start.
struct UpdaterRecord {
    DWORD pid = 0;
    std::string args;
};
std::optional<UpdaterRecord> ReadUpdaterRecord(const std::string& folder);

// The updater run of one test: its own version folder in the temporary folder.
struct UpdaterFolder {
    std::string version;
    std::string folder;
    std::string updater;

    explicit UpdaterFolder(const std::string& versionText);
    ~UpdaterFolder();
};

json ReadManifest(const std::string& path);

// Tests that touch the roaming folder and the host's registry keys: each
// starts and ends without the product folder and without any registration.
class InstalledState : public testing::Test {
public:
    static std::string ProductFolderPath();

protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean();
    static std::string ProductFolder() { return ProductFolderPath(); }
};

}  // namespace update
