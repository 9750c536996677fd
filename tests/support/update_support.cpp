/*
 * Builds what an update test needs: a host in a fresh folder, the messages sent to it, checks on
 * its answers, and the file names an update uses. The helpers that take a HostProcess consume its
 * messages one by one, so they must be called in the order in which the host writes.
 * ExpectAnnouncement therefore comes before any other reading helper, or its two messages are
 * taken for later answers. Checks made with EXPECT record a failure and let the test go on.
 */
#include "support/update_support.h"

#include "base/win_handles.h"
#include "support/installation_support.h"

#include <algorithm>
#include <filesystem>

namespace update {

using namespace std::chrono_literals;

std::string SignedBytes(const std::string& name) {
    const std::string bytes = harness::ReadFileBytes(harness::SignedTestFile(name));
    EXPECT_FALSE(bytes.empty()) << "missing " << harness::SignedTestFile(name)
                                << " (the test_pki fixture)";
    return bytes;
}

testing::AssertionResult FileHolds(const std::string& path, const std::string& expected) {
    const std::string actual = harness::ReadFileBytes(path);
    if (actual == expected) return testing::AssertionSuccess();
    // Both ends are passed, so files of unequal length are compared safely: "abc" against "abcd"
    // reports offset 3, the end of the shorter one.
    const auto mismatch =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return testing::AssertionFailure()
           << path << ": " << actual.size() << " bytes, expected " << expected.size()
           << ", first difference at offset " << (mismatch.first - actual.begin());
}

std::string UpdateDllMessage(const std::string& file) {
    return "{\"JSONCommand\":\"updateDLL\",\"data\":\"" + harness::Base64(file) + "\"}";
}

std::string UpdateNativeMessage(const std::optional<std::string>& versionText,
                                const std::optional<std::string>& file) {
    // Joined by hand, not dumped from a json object, so a quote or backslash in the version text
    // goes out unescaped.
    std::string message = "{\"JSONCommand\":\"updateNative\"";
    if (versionText) message += ",\"version\":\"" + *versionText + "\"";
    if (file) message += ",\"data\":\"" + harness::Base64(*file) + "\"";
    return message + "}";
}

// Windows ends this path with a backslash, and UpdaterFolder appends its version name directly to
// it.
std::string TemporaryFolder() {
    char path[MAX_PATH] = {};
    EXPECT_NE(GetTempPathA(MAX_PATH, path), 0u);
    return path;
}

// Puts an expected list in the order FolderContents uses, so the two can be compared with ==.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> FolderContents(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

json NextJson(harness::HostProcess& host, std::chrono::milliseconds timeout) {
    const auto message = host.ReadJsonMessage(timeout);
    if (!message) {
        ADD_FAILURE() << "no message from the host";
        // A null json equals no expected object, so a caller's comparison fails too instead of
        // dereferencing nothing.
        return json();
    }
    return *message;
}

json Status(const std::string& code, const std::string& data) {
    return {{"topic", "status"}, {"code", code}, {"data", data}};
}

json EngineUpdateFailed() { return Status("1", "Error updating " + kEngineName); }

const json kEngineAsked = {{"topic", "getDLL"}, {"x64", true}};
const json kHostVersionMessage = {{"topic", "hostVersion"}, {"data", kHostVersion}};
const json kEngineProbe = {{"cmd", "reply"}, {"topic", "alive"}, {"data", "yes"}};

SignedHost::SignedHost(Engine engine, const std::string& signedExe)
    : folder(harness::MakeTestFolder()), exe(folder + "\\" + kHostName) {
    EXPECT_TRUE(CopyFileA(harness::SignedTestFile(signedExe).c_str(), exe.c_str(), FALSE));
    if (engine == Engine::Beside) harness::CopyEngine(folder);
}

std::unique_ptr<harness::HostProcess> SignedHost::Start(harness::LaunchOptions options) const {
    // Only an empty argument list gets the default origin; arguments given by the test stay
    // untouched.
    if (options.args.empty()) options.args = {harness::kTestOrigin};
    return std::make_unique<harness::HostProcess>(exe, options);
}

void ExpectAnnouncement(harness::HostProcess& host, Engine engine) {
    EXPECT_EQ(NextJson(host), kHostVersionMessage);
    EXPECT_EQ(NextJson(host), engine == Engine::Beside ? Status("0", kHostVersion) : kEngineAsked);
}

void ExpectEngineAnswers(harness::HostProcess& host) {
    host.WriteJson(kEngineProbe);
    EXPECT_EQ(NextJson(host), (json{{"topic", "alive"}, {"data", "yes"}}));
}

void ExpectCleanExit(harness::HostProcess& host) {
    const auto code = host.WaitExit(30s);
    // Guards the dereference below; it leaves only this function, and the calling test continues.
    ASSERT_TRUE(code.has_value()) << "the host did not end";
    EXPECT_EQ(*code, 0u);
}

void SendFirefoxPing(harness::HostProcess& host) {
    host.WriteJson({{"JSONCommand", "ping"}, {"id", FirefoxExtensionIds[0]}});
    EXPECT_EQ(NextJson(host), (json{{"topic", "pong"}}));
}

void ExpectPong(harness::HostProcess& host) {
    host.WriteJson({{"JSONCommand", "ping"}});
    EXPECT_EQ(NextJson(host), (json{{"topic", "pong"}}));
}

std::string StagingPath(const SignedHost& run, DWORD pid) {
    return run.EnginePath() + "." + std::to_string(pid) + ".new";
}

// Process 1234 with copy 0 gives the engine path plus ".1234-0.old".
std::string SetAsidePath(const SignedHost& run, DWORD pid, int copy) {
    return run.EnginePath() + "." + std::to_string(pid) + "-" + std::to_string(copy) + ".old";
}

std::string NameIn(const SignedHost& run, const std::string& path) {
    // The path must begin with the run's folder; the extra 1 drops the backslash after it.
    return path.substr(run.folder.size() + 1);
}

bool LoadedSomewhere(const std::string& path) {
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A missing file also fails to open, so existence is checked to tell it from a refused one.
    return !file.IsValid() && harness::FileExists(path);
}

std::optional<UpdaterRecord> ReadUpdaterRecord(const std::string& folder) {
    const std::string text = harness::ReadFileBytes(folder + "\\" + kUpdaterRecordName);
    const size_t pidAt = text.find("pid=");
    const size_t argsAt = text.find("\nargs=");
    if (pidAt != 0 || argsAt == std::string::npos) return std::nullopt;
    const size_t argsEnd = text.find('\n', argsAt + 1);
    // Without its closing newline the args line may be half written, so it counts as no record
    // yet.
    if (argsEnd == std::string::npos) return std::nullopt;
    UpdaterRecord record;
    record.pid = static_cast<DWORD>(std::stoul(text.substr(4, argsAt - 4)));
    // For "pid=42\nargs=a b\n", argsAt is 6 and argsEnd 15: three characters from 12, "a b".
    record.args = text.substr(argsAt + 6, argsEnd - argsAt - 6);
    return record;
}

UpdaterFolder::UpdaterFolder(const std::string& versionText)
    : version(versionText),
      folder(TemporaryFolder() + version),
      updater(folder + "\\" + kHostName) {
    // Clears what an earlier run left; the folder is not created here.
    harness::RemoveTree(folder);
}

UpdaterFolder::~UpdaterFolder() { harness::RemoveTree(folder); }

json ReadManifest(const std::string& path) {
    const std::string text = harness::ReadFileBytes(path);
    const json manifest = json::parse(text, nullptr, false);
    EXPECT_FALSE(manifest.is_discarded()) << path << " is not JSON: " << text;
    return manifest;
}

void InstalledState::Clean() {
    harness::RemoveTree(ProductFolder());
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const std::string& key : install::AllHostKeys())
            harness::DeleteRegistryTree(hive, key);
    }
    for (const std::string& key : install::AllHostKeys()) install::DeleteMachine32Tree(key);
}

// The install:: prefix is needed: the member ProductFolder calls this function, so the bare name
// would recurse without end.
std::string InstalledState::ProductFolderPath() { return install::ProductFolder(); }

}  // namespace update
