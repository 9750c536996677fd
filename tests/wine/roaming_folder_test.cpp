// Without the roaming folder (a redirected AppData on a server that is
// offline) the host has no product folder: a hand start installs nothing
// anywhere else, "--status" says so, "--uninstall" removes nothing, and
// "--collect" gathers what there is.
// The per-user shell-folder settings point AppData at a folder that does
// not exist, the way an unreachable redirection looks to the shell, and
// are put back afterwards (the test program holds the roaming folder and
// registry lock).
//
// Every host here runs with the root of C: as its current folder: a host
// that took an empty roaming folder for one would install into
// "C:\Corvanta" (inside the prefix), which the test looks for and removes.
//
// What Wine cannot show: on Windows the folder made at a drive root lets
// every authenticated user change what is inside; Wine has no such rights.
#include "support/deployment_support.h"
#include "support/log_lines.h"
#include "support/zip_contents.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace deploy;
using BF = BrowserFamily;

constexpr char kDriveRootFolder[] = "C:\\Corvanta";
const std::string kDriveRelativeManifest = "\\Corvanta\\corvanta-native-manifest.json";
const std::string kNoRoamingFolder = "the roaming application-data folder is not available";

// Both settings the shell reads for AppData, as they were before the test.
class ShellFolderSetting {
public:
    explicit ShellFolderSetting(const char* subkey) : subkey_(subkey) { saved_ = ReadValue(); }
    ~ShellFolderSetting() {
        if (saved_) {
            Write(saved_->type, saved_->bytes);
        } else {
            HKEY key = nullptr;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey_.c_str(), 0, KEY_SET_VALUE, &key) ==
                ERROR_SUCCESS) {
                RegDeleteValueA(key, "AppData");
                RegCloseKey(key);
            }
        }
    }
    ShellFolderSetting(const ShellFolderSetting&) = delete;
    ShellFolderSetting& operator=(const ShellFolderSetting&) = delete;

    void PointAt(const std::string& folder) {
        Write(REG_SZ, std::string(folder.c_str(), folder.size() + 1));
    }

private:
    std::optional<StoredValue> ReadValue() const {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey_.c_str(), 0, KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        StoredValue value;
        DWORD size = 0;
        LONG status = RegQueryValueExA(key, "AppData", nullptr, &value.type, nullptr, &size);
        value.bytes.assign(size, '\0');
        if (status == ERROR_SUCCESS) {
            status = RegQueryValueExA(key, "AppData", nullptr, &value.type,
                                      reinterpret_cast<BYTE*>(value.bytes.data()), &size);
        }
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) return std::nullopt;
        value.bytes.resize(size);
        return value;
    }

    void Write(DWORD type, const std::string& bytes) const {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subkey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(
            RegSetValueExA(key, "AppData", 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::string subkey_;
    std::optional<StoredValue> saved_;
};

class MissingRoamingFolder : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        RemoveTree(kDriveRootFolder);
        offline_ = MakeTestFolder() + "\\offline-server\\Roaming";
        ASSERT_FALSE(FileExists(offline_));
        settings_[0].emplace(
            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
        settings_[1].emplace(
            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
        for (auto& setting : settings_) setting->PointAt(offline_);
    }
    void TearDown() override {
        // Put back before InstallationTest's TearDown cleans the real
        // product folder, which it finds through them.
        for (auto& setting : settings_) setting.reset();
        RemoveTree(kDriveRootFolder);
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            for (const std::string& key : {kChromiumKey, kEdgeKey}) DeleteRegistryTree(hive, key);
        }
        InstallationTest::TearDown();
    }

    static LaunchOptions AtDriveRoot() {
        LaunchOptions options;
        options.currentDir = "C:\\";
        return options;
    }

    std::string offline_;

private:
    std::optional<ShellFolderSetting> settings_[2];
};

// The deployment fails on the usual road: an error line, the elevated
// retry, and the retry's box; nothing is made and nothing registered.
TEST_F(MissingRoamingFolder, HandStartInstallsNothing) {
    SKIP_WITHOUT_DISPLAY();
    const std::string exe = CopyHost(MakeTestFolder("installer"));
    const RunResult run = RunByHand(exe, {}, 2, AtDriveRoot());
    EXPECT_EQ(run.exitCode, 0u);
    ExpectInOrder(run.log,
                  {ErrorLine(kErrorNoRoamingFolder), kRetryLine,
                   "Plugin launched with CMD_UPDATE mode", ErrorLine(kErrorNoRoamingFolder)});
    EXPECT_FALSE(HasLine(run.log, kLogCopyingMyself)) << Joined(run.log);
    EXPECT_TRUE(BoxesOf(run, Process::HandStarted).empty());
    const auto retryBoxes = BoxesOf(run, Process::Retry);
    ASSERT_EQ(retryBoxes.size(), 1u);
    ExpectDeploymentBox(retryBoxes[0],
                        MaintenanceErrorText("The roaming application-data folder (%APPDATA%) of "
                                             "this user is not available"));
    EXPECT_FALSE(FileExists(kDriveRootFolder)) << "installed at the root of the drive";
    EXPECT_FALSE(FileExists(offline_));
    ExpectNotRegistered(BF::Chromium);
    ExpectNotRegistered(BF::Firefox);
}

// What an earlier host wrote without the roaming folder: the drive-relative
// value under every Chromium-family key, and a manifest at the drive root.
// Status calls both a problem; uninstall, which cannot know the product
// folder, leaves them all and says why.
TEST_F(MissingRoamingFolder, StatusAndUninstallDoNotActOnADriveRelativeValue) {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const std::string& key : {kChromiumKey, kEdgeKey}) {
            SetDefaultValue(hive, key, kDriveRelativeManifest);
        }
    }
    ASSERT_TRUE(CreateDirectoryA(kDriveRootFolder, nullptr));
    const std::string manifest = std::string(kDriveRootFolder) + "\\corvanta-native-manifest.json";
    WriteFileBytes(manifest, ExpectedManifest(BF::Chromium));

    LaunchOptions status = AtDriveRoot();
    status.args = {"--status"};
    {
        HostProcess host(CopyHost(MakeTestFolder("status")), status);
        const std::string report = host.ReadAllRaw(20s);
        EXPECT_EQ(host.WaitExit(20s), std::optional<DWORD>(1u)) << report;
        for (const std::string& part :
             {"Product folder: (none: " + kNoRoamingFolder + ")\r\n",
              "    Product folder: " + kNoRoamingFolder + "\r\n",
              "    Chromium family, HKEY_CURRENT_USER\\" + kChromiumKey + ": the value " +
                  kDriveRelativeManifest + " is not an absolute path inside the product folder\r\n",
              "    Chromium family, HKEY_LOCAL_MACHINE\\" + kEdgeKey + ": the value " +
                  kDriveRelativeManifest +
                  " is not an absolute path inside the product folder\r\n"}) {
            EXPECT_NE(report.find(part), std::string::npos) << "missing: " << part << "\nin:\n"
                                                            << report;
        }
    }

    const std::string exe = CopyHost(MakeTestFolder("uninstaller"));
    const RunResult run = RunByHand(exe, {"--uninstall", "--quiet"}, 1, AtDriveRoot());
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_TRUE(HasLine(run.log, ErrorLine(kErrorLeft, "everything (" + kNoRoamingFolder + ")")))
        << Joined(run.log);
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const std::string& key : {kChromiumKey, kEdgeKey}) {
            EXPECT_EQ(ReadRegistryDefault(hive, key), kDriveRelativeManifest) << key;
        }
    }
    EXPECT_TRUE(FileExists(manifest));
}

// The support archive holds what there is (the status report, the system
// facts, the updaters' logs of the temporary folder) and names the version
// folders' logs and dumps as left out, with the reason.
TEST_F(MissingRoamingFolder, CollectGathersWhatThereIsAndSaysWhatIsMissing) {
    const std::string temporary = MakeTestFolder("temp");
    ASSERT_TRUE(CreateDirectoryA((temporary + "\\1.9.0").c_str(), nullptr));
    WriteFileBytes(temporary + "\\1.9.0\\native-corvanta.log", "updater log\r\n");
    const std::string out = MakeTestFolder("out");
    LaunchOptions options = AtDriveRoot();
    options.args = {"--collect", out};
    options.environment = {"TEMP=" + temporary, "TMP=" + temporary};
    HostProcess host(CopyHost(MakeTestFolder("collector")), options);
    const std::string output = host.ReadAllRaw(40s);
    EXPECT_EQ(host.WaitExit(40s), std::optional<DWORD>(0u)) << output;
    const std::string written = "Support archive written: ";
    ASSERT_EQ(output.rfind(written + out + "\\", 0), 0u) << output;
    const std::string archive = output.substr(written.size(), output.size() - written.size() - 2);
    const zipcheck::ZipContents zip = zipcheck::ReadZipWithPython(archive);
    ASSERT_TRUE(zip.opened) << zip.error;
    EXPECT_TRUE(zip.whole);
    EXPECT_EQ(zipcheck::EntryNames(zip),
              (std::vector<std::string>{"README.txt", "status.txt", "system.txt",
                                        "temp/1.9.0/native-corvanta.log"}));
    EXPECT_NE(zip.entries.at("status.txt")
                  .text.find("Product folder: (none: " + kNoRoamingFolder + ")\r\n"),
              std::string::npos);
    const std::string readme = zip.entries.at("README.txt").text;
    EXPECT_NE(readme.find("Not collected:\r\n  the logs and dumps of the version folders: " +
                          kNoRoamingFolder + "\r\n"),
              std::string::npos)
        << readme;
    EXPECT_FALSE(FileExists(kDriveRootFolder)) << "looked for at the root of the drive";
}

}  // namespace
