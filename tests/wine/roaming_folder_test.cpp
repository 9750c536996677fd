// Without the roaming folder (a redirected AppData on a server that is
// offline) the host has no product folder: a hand start installs nothing
// anywhere else, "--status" says so, "--uninstall" removes nothing, and
// "--collect" gathers what there is.
// The per-user shell-folder settings point AppData at a folder that does
// not exist, the way an unreachable redirection looks to the shell, and
// are put back afterwards (the test program holds the roaming folder and
// registry lock).
//
// A roaming folder in an unusual but real place (at the root of a drive,
// one level below it, or reached through a second drive letter as `subst`
// or a mapped drive gives) is a folder like any other: updates prune, the
// uninstall removes everything, and the deployed copy's own image is set
// aside on the product's volume and goes at the next start. So is a
// temporary folder at the root of a drive. Under Wine a drive letter is a
// symbolic link in the prefix's dosdevices folder, and the tests' own
// letters lead to a file system of their own (another volume); on Windows
// they are made as `subst` makes them (DefineDosDevice) and lead to a
// folder of the test on the same volume. The tests take them away.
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
        harness::StateWindowsRule(
            "with AppData redirected to a folder that does not exist (a server that is offline) "
            "the host has no product folder and installs, removes and reads nothing elsewhere");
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
    LaunchOptions options = AtDriveRoot();
    options.splitToken = true;
    const RunResult run = RunByHand(exe, {}, 2, options);
    EXPECT_EQ(run.exitCode, 1u);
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
    const zipcheck::ZipContents zip = zipcheck::ReadZip(archive);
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

// A drive letter leading to `folder`, for one test.
class DriveLetter {
public:
    DriveLetter(char letter, const std::string& folder)
        : root_(std::string(1, letter) + ":\\"),
          device_(std::string(1, letter) + ":"),
          folder_(folder) {
        if (install::UnderWine()) {
            install::SayWhichForm("drive_letter", "a link in the prefix's dosdevices folder");
            // Wine names drive C's root through its own link there.
            const std::string driveC = UnixPathOf("C:\\");
            const size_t cut = driveC.rfind("/dosdevices/");
            EXPECT_NE(cut, std::string::npos) << driveC;
            link_ = driveC.substr(0, cut) + "/dosdevices/" + device_;
            RunShell("ln -sfn '" + UnixPathOf(folder) + "' '" + link_ + "'");
        } else {
            install::SayWhichForm("drive_letter", "DefineDosDevice, as subst makes one");
            EXPECT_FALSE(FileExists(root_)) << "the letter is taken on this machine: " << root_;
            EXPECT_TRUE(DefineDosDeviceA(0, device_.c_str(), folder.c_str()))
                << device_ << " -> " << folder << ": error " << GetLastError();
        }
        // Wine reads the drive links again about once a second.
        EXPECT_TRUE(WaitUntil([this] { return FileExists(root_); })) << root_;
    }
    ~DriveLetter() {
        if (!link_.empty()) {
            RunShell("rm -f '" + link_ + "'");
        } else {
            DefineDosDeviceA(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, device_.c_str(),
                             folder_.c_str());
        }
    }
    DriveLetter(const DriveLetter&) = delete;
    DriveLetter& operator=(const DriveLetter&) = delete;

    const std::string& Root() const { return root_; }  // "R:\"

private:
    std::string root_;
    std::string device_;  // "R:"
    std::string folder_;
    std::string link_;  // under Wine
};

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

// An empty folder for a drive letter of its own. Under Wine on a file
// system of its own (tmpfs), as another volume is: a rename from there to
// the temporary folder fails. On Windows a folder of the test (the same
// volume: a volume of its own is not made here).
std::string OwnDriveFolder(const std::string& name) {
    if (!install::UnderWine()) {
        install::SayWhichForm("drive_folder", "a folder of the test on the same volume");
        return MakeTestFolder(name);
    }
    install::SayWhichForm("drive_folder", "a folder on tmpfs, another volume");
    const std::string folder =
        WinPathFromUnix("/dev/shm/corvanta-" + name + "-" + std::to_string(GetCurrentProcessId()));
    install::RemoveWithoutFollowingLinks(folder);
    EXPECT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    return folder;
}

// The names in `folder` that start like an uninstall's set-aside image.
std::vector<std::string> UninstallImagesIn(const std::string& folder) {
    std::vector<std::string> images;
    for (const std::string& name : install::Listing(folder)) {
        if (name.rfind("corvanta-uninstall-", 0) == 0) images.push_back(name);
    }
    return images;
}

struct RoamingPlace {
    const char* name;
    // Where the drive letter made for the test leads: a folder of its own
    // on another volume, or the folder that holds the real roaming folder.
    enum class Leads { OwnFolder, RoamingParent } leads;
    // The roaming folder below the letter's root ("" for the root itself);
    // nullptr: the real roaming folder, spelled as the shell gives it.
    const char* below;
};
void PrintTo(const RoamingPlace& place, std::ostream* out) { *out << place.name; }

class MovedRoamingFolder : public InstallationTest,
                           public testing::WithParamInterface<RoamingPlace> {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        const RoamingPlace& place = GetParam();
        const std::string real = RoamingFolder();
        if (place.leads == RoamingPlace::Leads::OwnFolder) {
            ownFolder_ = OwnDriveFolder("drive");
            drive_.emplace('r', ownFolder_);
        } else {
            drive_.emplace('s', real.substr(0, real.rfind('\\')));
        }
        roaming_ = place.below != nullptr ? drive_->Root() + place.below : real;
        if (roaming_.back() == '\\' && roaming_.size() > 3) roaming_.pop_back();
        ASSERT_TRUE(MakeFolderPath(roaming_));
        product_ = InFolder(roaming_, "Corvanta");
        settings_[0].emplace(
            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
        settings_[1].emplace(
            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
        for (auto& setting : settings_) setting->PointAt(roaming_);
    }
    void TearDown() override {
        for (auto& setting : settings_) setting.reset();
        install::RemoveWithoutFollowingLinks(product_);
        for (const std::string& image : UninstallImagesIn(roaming_)) {
            DeleteFileA(InFolder(roaming_, image).c_str());
        }
        drive_.reset();
        if (!ownFolder_.empty()) install::RemoveWithoutFollowingLinks(ownFolder_);
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            for (const std::string& key : {kChromiumKey, kEdgeKey, kFirefoxKey}) {
                DeleteRegistryTree(hive, key);
            }
        }
        InstallationTest::TearDown();
    }

    static bool MakeFolderPath(const std::string& folder) {
        for (size_t at = folder.find('\\', 3); at != std::string::npos;
             at = folder.find('\\', at + 1)) {
            CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
        }
        CreateDirectoryA(folder.c_str(), nullptr);
        return FileExists(folder);
    }

    std::string Version(const std::string& version) const { return product_ + "\\" + version; }
    std::string Manifest() const { return product_ + "\\corvanta-native-manifest.json"; }

    // Both families, each from a copy of its own (a copy's log holds one run).
    void Install() {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"--firefox"}}) {
            const std::string exe = CopyHost(MakeTestFolder(args.empty() ? "chromium" : "firefox"));
            const RunResult run = RunByHand(exe, args);
            ASSERT_EQ(run.exitCode, 0u) << Joined(run.log);
        }
        ASSERT_TRUE(FileExists(InFolder(Version(kVersion), kExeName)));
        for (const std::string& key : {kChromiumKey, kFirefoxKey}) {
            ASSERT_TRUE(ReadRegistryDefault(HKEY_CURRENT_USER, key).has_value()) << key;
        }
    }

    std::string roaming_;
    std::string product_;

private:
    std::string ownFolder_;
    std::optional<DriveLetter> drive_;
    std::optional<ShellFolderSetting> settings_[2];
};

// Installed there, a host update prunes the versions before the fall-back
// and the uninstall removes every file and key.
TEST_P(MovedRoamingFolder, UpdatePrunesAndUninstallRemovesEverything) {
    Install();
    ASSERT_TRUE(CreateDirectoryA(Version("2.0.0").c_str(), nullptr));
    ASSERT_TRUE(
        CopyFileA(HostExePath().c_str(), InFolder(Version("2.0.0"), kExeName).c_str(), FALSE));
    const std::string updater = HostWithVersion(MakeTestFolder("update"), "2.0.3");
    const RunResult update = RunByHand(updater, {"--update"});
    EXPECT_EQ(update.exitCode, 0u) << Joined(update.log);
    EXPECT_TRUE(HasLine(update.log, LogLine(kLogRemovedOldVersionFolder, Version("2.0.0"))))
        << Joined(update.log);
    EXPECT_FALSE(HasLineStartingWith(update.log, ErrorLinePrefix())) << Joined(update.log);
    EXPECT_FALSE(FileExists(Version("2.0.0")));
    EXPECT_TRUE(FileExists(InFolder(Version(kVersion), kExeName))) << "the fall-back stays";

    const RunResult run =
        RunByHand(CopyHost(MakeTestFolder("uninstaller")), {"--uninstall", "--quiet"});
    EXPECT_EQ(run.exitCode, 0u) << Joined(run.log);
    EXPECT_FALSE(FileExists(product_)) << Joined(run.log);
    ExpectNotRegistered(BF::Chromium);
    ExpectNotRegistered(BF::Firefox);
}

// The deployed copy run with "--uninstall" sets its running image aside
// beside the product folder, on the product's volume (a rename to the
// temporary folder fails across volumes and would leave the version
// folder), hidden; the next start of a host, a browser's here, removes it
// once that uninstall has ended.
TEST_P(MovedRoamingFolder, DeployedCopySetsItsImageAsideUntilTheNextStart) {
    Install();
    // Its log goes with its folder.
    const install::RunResult run =
        install::RunByHand(InFolder(Version(kVersion), kExeName), {"--uninstall", "--quiet"});
    EXPECT_EQ(run.exitCode, 0u) << Joined(run.log);
    EXPECT_FALSE(FileExists(product_)) << Joined(run.log);
    const std::vector<std::string> images = UninstallImagesIn(roaming_);
    ASSERT_EQ(images.size(), 1u) << Joined(images);
    const std::string image = InFolder(roaming_, images[0]);
    const DWORD attributes = GetFileAttributesA(image.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN))
        << attributes;
    char temporary[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temporary);
    EXPECT_TRUE(FileExists(temporary) && UninstallImagesIn(temporary).empty())
        << Joined(UninstallImagesIn(temporary));

    HostProcess host(CopyHost(MakeTestFolder("browser")), ChromiumLaunch());
    ASSERT_TRUE(host.ReadMessage().has_value()) << "the host did not start";
    EXPECT_TRUE(WaitUntil([&] { return !FileExists(image); })) << image;
}

INSTANTIATE_TEST_SUITE_P(
    Places, MovedRoamingFolder,
    testing::Values(
        RoamingPlace{"AtADriveRoot", RoamingPlace::Leads::OwnFolder, ""},
        RoamingPlace{"OneLevelBelowADriveRoot", RoamingPlace::Leads::OwnFolder, "Roaming"},
        // Where the folder above is no root, only the volume differs.
        RoamingPlace{"TwoLevelsBelowADriveRoot", RoamingPlace::Leads::OwnFolder,
                     "Profile\\Roaming"},
        // The shell's usual path, while the file system names the files
        // through the other letter (Wine takes the letter that leads
        // deepest; Windows the real place behind `subst`, a mapped drive
        // or a redirection to a share).
        RoamingPlace{"ThroughASecondDriveLetter", RoamingPlace::Leads::RoamingParent, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The temporary folder at the root of a drive: the installation and the
// uninstall each remove the folders earlier host updates ran from there.
class TemporaryFolderAtADriveRoot : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        ownFolder_ = OwnDriveFolder("temporary");
        drive_.emplace('t', ownFolder_);
    }
    void TearDown() override {
        drive_.reset();
        install::RemoveWithoutFollowingLinks(ownFolder_);
        InstallationTest::TearDown();
    }

    std::string ownFolder_;
    std::optional<DriveLetter> drive_;
};

TEST_F(TemporaryFolderAtADriveRoot, InstallAndUninstallRemoveEarlierUpdaterFolders) {
    LaunchOptions options;
    options.environment = {"TMP=" + drive_->Root(), "TEMP=" + drive_->Root()};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--uninstall", "--quiet"}}) {
        SCOPED_TRACE(args.empty() ? "install" : "uninstall");
        const std::string exe =
            CopyHost(MakeTestFolder(args.empty() ? "installer" : "uninstaller"));
        const std::string updaterFolder = drive_->Root() + "2.0.1";
        ASSERT_TRUE(CreateDirectoryA(updaterFolder.c_str(), nullptr));
        WriteFileBytes(updaterFolder + "\\" + kExeName, "an earlier updater");
        WriteFileBytes(updaterFolder + "\\native-corvanta.log", "its log");
        const RunResult run = RunByHand(exe, args, 1, options);
        EXPECT_EQ(run.exitCode, 0u) << Joined(run.log);
        EXPECT_FALSE(FileExists(updaterFolder)) << Joined(run.log);
        EXPECT_FALSE(HasLineStartingWith(run.log, ErrorLinePrefix(kErrorOldUpdaterFolderLeft)))
            << Joined(run.log);
    }
}

}  // namespace
