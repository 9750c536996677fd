// Paths outside the ANSI code page: the host declares UTF-8 as its active
// code page, so its narrow calls take and give UTF-8 and a folder named in
// another script (a Chinese user name on a Western system) comes through
// whole. The host runs from such a folder, the roaming folder is moved to
// one, and the temporary folder too; the log, the engine update with its
// publisher check, the host update, the manifest file and the registry value
// must all name the real path. This test program declares the same code
// page, so its own narrow strings are UTF-8 as well.
//
// What Wine cannot show: Wine 8 honours activeCodePage on every version it
// reports, while Windows honours it only from Windows 10 1903; on older
// Windows the narrow calls keep the ANSI code page and such paths still
// become "?". Wine's user profile cannot carry such a name either, so the
// roaming folder is moved through the per-user shell-folder setting (the way
// a redirected profile moves it) rather than by a real user name.
#include "base/win_handles.h"
#include "build_settings.h"
#include "support/browser_harness.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using harness::HasLine;
using harness::HostProcess;
using harness::kTestOrigin;
using harness::LaunchOptions;
using harness::LogLine;
using nlohmann::json;
using namespace std::chrono_literals;

// "主机中文", "用户" as UTF-8: characters no Western ANSI code page holds.
constexpr char kHostFolderName[] = "\xE4\xB8\xBB\xE6\x9C\xBA\xE4\xB8\xAD\xE6\x96\x87";
constexpr char kUserFolderName[] = "\xE7\x94\xA8\xE6\x88\xB7";
constexpr char kHostName[] = "corvanta-chrome-plugin.exe";
constexpr char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const std::string kFirefoxKey =
    std::string("Software\\Mozilla\\NativeMessagingHosts\\") + NativeHostName + ".firefox";
const std::string kEdgeKey =
    std::string("Software\\Microsoft\\Edge\\NativeMessagingHosts\\") + NativeHostName;
const std::string kChromiumKey =
    std::string("Software\\Google\\Chrome\\NativeMessagingHosts\\") + NativeHostName;

std::wstring Wide(const std::string& utf8) {
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
    return wide;
}

// Read through the wide call, so that the check does not lean on the code
// page it is checking.
std::string ReadWide(const std::string& utf8Path) {
    UniqueHandle file(CreateFileW(Wide(utf8Path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return {};
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

std::string MakeFolder(const std::string& parent, const std::string& name) {
    const std::string folder = parent + "\\" + name;
    EXPECT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS)
        << "cannot create the folder, error " << GetLastError();
    return folder;
}

// Lines of the log beside the host, read through the wide call.
std::vector<std::string> HostLog(const std::string& folder) {
    std::vector<std::string> lines;
    const std::string text = ReadWide(folder + "\\native-corvanta.log");
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Each line starts with its time stamp, "dd-mm-yy hh:mm:ss.mmm" and two spaces.
        if (line.size() >= 23 && line[2] == '-' && line[8] == ' ' && line[17] == '.')
            line.erase(0, 23);
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string Message(const char* command, const std::optional<std::string>& version,
                    const std::string& file) {
    std::string message = std::string("{\"JSONCommand\":\"") + command + "\"";
    if (version) message += ",\"version\":\"" + *version + "\"";
    return message + ",\"data\":\"" + harness::Base64(file) + "\"}";
}

json NextJson(HostProcess& host) {
    const auto message = host.ReadJsonMessage(20s);
    if (!message) {
        ADD_FAILURE() << "no message from the host";
        return json();
    }
    return *message;
}

void ExpectCleanExit(HostProcess& host) {
    const auto code = host.WaitExit(30s);
    ASSERT_TRUE(code.has_value()) << "the host did not end";
    EXPECT_EQ(*code, 0u);
}

// Started by hand, as a user starts the downloaded host: it installs itself
// and ends.
void InstallByHand(const std::string& exe) {
    LaunchOptions byHand;
    byHand.pipes = false;
    HostProcess host(exe, byHand);
    ExpectCleanExit(host);
}

std::optional<std::wstring> RegistryDefaultWide(const std::string& subkey) {
    wchar_t value[1024] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, Wide(subkey).c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                     value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

// The signed host in a folder whose name lies outside the ANSI code page;
// the roaming folder (and, for the child, the temporary folder) moved under
// such a name as well, and put back afterwards.
class NonAnsiPaths : public testing::Test {
protected:
    void SetUp() override {
        // This program itself must see UTF-8, or every path below is wrong.
        ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
        const std::string base = MakeFolder(harness::MakeTestFolder(), kUserFolderName);
        hostFolder_ = MakeFolder(base, kHostFolderName);
        roaming_ = MakeFolder(base, "Roaming");
        temporary_ = MakeFolder(base, "Temp");
        exe_ = hostFolder_ + "\\" + kHostName;
        ASSERT_TRUE(CopyFileW(Wide(harness::SignedTestFile("host-a.exe")).c_str(),
                              Wide(exe_).c_str(), FALSE));
        MoveRoamingFolder(Wide(roaming_));
    }
    void TearDown() override {
        MoveRoamingFolder(L"%USERPROFILE%\\AppData\\Roaming");
        DeleteKeys();
    }

    static void DeleteKeys() {
        harness::DeleteRegistryTree(HKEY_CURRENT_USER, kFirefoxKey);
        harness::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kFirefoxKey);
        harness::DeleteRegistryTree(HKEY_CURRENT_USER, kChromiumKey);
        harness::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kChromiumKey);
        harness::DeleteRegistryTree(HKEY_CURRENT_USER, kEdgeKey);
        harness::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kEdgeKey);
    }

    static void MoveRoamingFolder(const std::wstring& folder) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Wide(kShellFolders).c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"AppData", 0, REG_EXPAND_SZ,
                       reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }

    std::unique_ptr<HostProcess> StartAsBrowser(std::vector<std::string> environment = {}) const {
        LaunchOptions options;
        options.args = {kTestOrigin};
        options.environment = std::move(environment);
        return std::make_unique<HostProcess>(exe_, options);
    }

    std::string hostFolder_, roaming_, temporary_, exe_;
};

// The log lies beside the host and names its folder; the received engine
// passes the publisher check (which reads the host's own signer through its
// path), lands beside the host and loads from there.
TEST_F(NonAnsiPaths, LogAndEngineUpdateBesideTheHost) {
    ASSERT_EQ(harness::RoamingFolder(), roaming_) << "the roaming folder was not moved";
    const std::string engine = harness::ReadFileBytes(harness::SignedTestFile("engine-a.dll"));
    ASSERT_FALSE(engine.empty());
    auto host = StartAsBrowser();
    EXPECT_EQ(NextJson(*host).value("topic", ""), "hostVersion");
    EXPECT_EQ(NextJson(*host).value("topic", ""), "getDLL");
    host->WriteFrame(Message("updateDLL", std::nullopt, engine));
    EXPECT_EQ(NextJson(*host), (json{{"topic", "status"}, {"code", "0"}, {"data", kHostVersion}}));
    host->WriteJson({{"cmd", "reply"}, {"topic", "alive"}, {"data", "yes"}});
    EXPECT_EQ(NextJson(*host), (json{{"topic", "alive"}, {"data", "yes"}}));
    host->CloseInput();
    ExpectCleanExit(*host);

    EXPECT_TRUE(ReadWide(hostFolder_ + "\\Vorelx64.dll") == engine);
    const auto log = HostLog(hostFolder_);
    ASSERT_FALSE(log.empty()) << "no log beside the host";
    const std::string staging =
        hostFolder_ + "\\Vorelx64.dll." + std::to_string(host->Pid()) + ".new";
    EXPECT_TRUE(HasLine(log, LogLine(kLogSavingToFile, staging)));
    EXPECT_TRUE(HasLine(log, kLogDone));
}

// Installed by hand from that folder: the version folder, the manifest
// file and the registry value all lie under the moved roaming folder and
// name it in UTF-8 (the manifest) and in full (the registry value).
TEST_F(NonAnsiPaths, InstallationWritesManifestAndRegistryValue) {
    InstallByHand(exe_);
    const std::string product = roaming_ + "\\Corvanta";
    const std::string manifestPath = product + "\\corvanta-native-manifest.json";
    EXPECT_TRUE(ReadWide(product + "\\" + kHostVersion + "\\" + kHostName) == ReadWide(exe_))
        << "the host was not copied";
    const json manifest = json::parse(ReadWide(manifestPath), nullptr, false);
    ASSERT_FALSE(manifest.is_discarded()) << "no manifest at the moved roaming folder";
    EXPECT_EQ(manifest.value("path", ""), std::string(kHostVersion) + "\\" + kHostName);
    EXPECT_EQ(RegistryDefaultWide(kChromiumKey), Wide(manifestPath));
    EXPECT_FALSE(HasLine(HostLog(hostFolder_), kLogDeployRetryElevated));
}

// The host update: the updater goes to the moved temporary folder and runs
// from there (the stand-in updater declares no code page, so only its exit
// code tells that it ran); the restore for a Firefox caller puts the executable and its
// manifest under the moved roaming folder and registers that manifest.
TEST_F(NonAnsiPaths, HostUpdateAndRestorePaths) {
    const std::string updater = harness::ReadFileBytes(harness::SignedTestFile("updater-a.exe"));
    const std::string version = "9.0.0-cp";
    {
        auto host = StartAsBrowser(
            {"TMP=" + temporary_, "TEMP=" + temporary_, "CORVANTA_TEST_UPDATER=exit:7"});
        NextJson(*host);
        NextJson(*host);
        host->WriteFrame(Message("updateNative", version, updater));
        ExpectCleanExit(*host);
    }
    const std::string placed = temporary_ + "\\" + version + "\\" + kHostName;
    EXPECT_TRUE(ReadWide(placed) == updater);
    // The exit code the stand-in updater was told to give: it ran.
    EXPECT_TRUE(HasLine(HostLog(hostFolder_), LogLine(kLogUpdaterFinished, 7)));

    const std::string restored = roaming_ + "\\Corvanta\\firefox";
    {
        auto host = StartAsBrowser();
        NextJson(*host);
        NextJson(*host);
        host->WriteJson({{"JSONCommand", "ping"}, {"id", FirefoxExtensionIds[0]}});
        EXPECT_EQ(NextJson(*host), (json{{"topic", "pong"}}));
        host->WriteFrame(Message("updateNative", std::nullopt, ReadWide(exe_)));
        ExpectCleanExit(*host);
    }
    EXPECT_TRUE(ReadWide(restored + "\\corvanta-firefox-plugin.exe") == ReadWide(exe_));
    const std::string manifestPath = restored + "\\corvanta-native-manifest.json";
    const json manifest = json::parse(ReadWide(manifestPath), nullptr, false);
    ASSERT_FALSE(manifest.is_discarded()) << "no restored manifest";
    EXPECT_EQ(manifest.value("path", ""), "corvanta-firefox-plugin.exe");
    EXPECT_EQ(RegistryDefaultWide(kFirefoxKey), Wide(manifestPath));
}

// A profile under a long name: each folder's path is over MAX_PATH bytes in
// UTF-8 while well inside MAX_PATH UTF-16 characters (3 bytes a character),
// so every fixed byte buffer would cut it. The host installs into the moved
// roaming folder itself (not a sibling with a cut-off name), finds the
// engine beside itself, and writes its log there.
class LongNonAnsiPaths : public NonAnsiPaths {
protected:
    void SetUp() override {
        ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
        // Up to 80 characters (240 bytes), fewer where the test folder itself
        // is long (the run's work folder lies deeper), so that the path stays
        // well inside MAX_PATH characters.
        const std::string testFolder = harness::MakeTestFolder();
        const size_t room = static_cast<size_t>(MAX_PATH) - 61 - Wide(testFolder).size() - 2 -
                            Wide(kUserFolderName).size();
        std::string longName;
        for (size_t i = 0; i < 20 && (i + 1) * Wide(kHostFolderName).size() <= room; ++i)
            longName += kHostFolderName;
        const std::string base = MakeFolder(testFolder, longName);
        hostFolder_ = MakeFolder(base, kHostFolderName);
        roaming_ = MakeFolder(base, kUserFolderName);
        exe_ = hostFolder_ + "\\" + kHostName;
        ASSERT_GT(roaming_.size(), static_cast<size_t>(MAX_PATH));
        ASSERT_LT(Wide(roaming_).size(), static_cast<size_t>(MAX_PATH) - 60);
        ASSERT_TRUE(CopyFileW(Wide(harness::HostExePath()).c_str(), Wide(exe_).c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(Wide(harness::StandinEnginePath()).c_str(),
                              Wide(hostFolder_ + "\\Vorelx64.dll").c_str(), FALSE));
        MoveRoamingFolder(Wide(roaming_));
    }
};

TEST_F(LongNonAnsiPaths, InstallEngineAndLogKeepTheWholePath) {
    ASSERT_EQ(harness::RoamingFolder(), roaming_) << "the roaming folder was not moved";
    InstallByHand(exe_);
    const std::string product = roaming_ + "\\Corvanta";
    const std::string manifestPath = product + "\\corvanta-native-manifest.json";
    EXPECT_TRUE(ReadWide(product + "\\" + kHostVersion + "\\" + kHostName) == ReadWide(exe_))
        << "the host was not copied into the roaming folder";
    EXPECT_EQ(RegistryDefaultWide(kChromiumKey), Wide(manifestPath));
    const auto installLog = HostLog(hostFolder_);
    EXPECT_FALSE(installLog.empty()) << "no log beside the host";
    EXPECT_TRUE(
        HasLine(installLog, "Using folder for deployment: " + product + "\\" + kHostVersion));
    EXPECT_FALSE(HasLine(installLog, kLogDeployRetryElevated));

    // Started by the browser, the engine beside the host is there: no
    // request for one, and it answers.
    auto host = StartAsBrowser();
    EXPECT_EQ(NextJson(*host).value("topic", ""), "hostVersion");
    EXPECT_EQ(NextJson(*host), (json{{"topic", "status"}, {"code", "0"}, {"data", kHostVersion}}));
    host->WriteJson({{"cmd", "reply"}, {"topic", "alive"}, {"data", "yes"}});
    EXPECT_EQ(NextJson(*host), (json{{"topic", "alive"}, {"data", "yes"}}));
    host->CloseInput();
    ExpectCleanExit(*host);
    EXPECT_GT(HostLog(hostFolder_).size(), installLog.size()) << "the second run logged elsewhere";
}

}  // namespace
