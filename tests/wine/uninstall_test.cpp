// "--uninstall" and the pruning of old version folders after a host update:
// what the deployments wrote goes, what is not the product's stays, a
// folder a running host uses is left whole, and nothing outside the product
// folder is touched through a link. The test program shares the roaming
// folder and the registry with the other installation tests and runs alone.
#include "support/browser_harness.h"
#include "support/expectations.h"
#include "support/installation_support.h"
#include "support/log_lines.h"

#include "base/paths.h"
#include "build_settings.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <functional>

using namespace harness;
using namespace install;

namespace {

const std::string kVersion = kHostVersion;

bool HasLogLine(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

bool HasLogLineStartingWith(const std::vector<std::string>& log, const std::string& prefix) {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

class UninstallTest : public testing::Test {
protected:
    void SetUp() override { CleanInstallation(); }
    void TearDown() override { CleanInstallation(); }

    // Installs this build for both families, as a person would.
    void InstallBothFamilies() {
        const std::string exe = CopyHost(MakeTestFolder("installer"));
        EXPECT_EQ(RunByHand(exe).exitCode, 0u);
        EXPECT_EQ(RunByHand(exe, {"--firefox"}).exitCode, 0u);
        for (BrowserFamily family : {BrowserFamily::Chromium, BrowserFamily::Firefox}) {
            for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
                ASSERT_EQ(RegisteredManifest(hive, family), ManifestPath(family))
                    << "installation failed";
            }
        }
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            ASSERT_EQ(ReadRegistryDefault(hive, EdgeHostKey()),
                      ManifestPath(BrowserFamily::Chromium))
                << "installation failed";
        }
        ASSERT_TRUE(FileExists(DeployedExe(kVersion)));
    }

    // A host update to `version`: the new build deploys itself with "--update".
    RunResult UpdateTo(const std::string& version) {
        const std::string exe = HostWithVersion(MakeTestFolder("update-" + version), version);
        RunResult run = RunByHand(exe, {"--update"});
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_TRUE(FileExists(DeployedExe(version))) << Joined(run.log);
        return run;
    }

    RunResult Uninstall(const std::vector<std::string>& extra = {"--quiet"}) {
        std::vector<std::string> args = {"--uninstall"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunByHand(CopyHost(MakeTestFolder("uninstaller-" + std::to_string(++runs_))), args);
    }

    void ExpectNothingRegistered() {
        for (const std::string& key : AllHostKeys()) {
            for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
                EXPECT_FALSE(RegistryKeyExists(hive, key)) << key;
            }
        }
    }

    static bool RegistryKeyExists(HKEY hive, const std::string& subkey) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(hive, subkey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    int runs_ = 0;
};

// A host started as a browser starts it, from its version folder.
std::unique_ptr<HostProcess> StartBrowserHost(const std::string& exe) {
    LaunchOptions options;
    options.args = {kTestOrigin};
    auto host = std::make_unique<HostProcess>(exe, options);
    EXPECT_TRUE(host->ReadMessage().has_value()) << "the host did not start";
    return host;
}

TEST_F(UninstallTest, BothFamiliesLeaveNoKeyManifestOrFolder) {
    InstallBothFamilies();
    // Runs of the deployed host leave a log beside it.
    WriteFileBytes(VersionFolder(kVersion) + "\\native-corvanta.log", "a run\r\n");
    const RunResult run = Uninstall();
    EXPECT_EQ(run.exitCode, 0u) << Joined(run.log);
    ExpectNothingRegistered();
    EXPECT_FALSE(FileExists(ManifestPath(BrowserFamily::Chromium)));
    EXPECT_FALSE(FileExists(ManifestPath(BrowserFamily::Firefox)));
    EXPECT_FALSE(FileExists(ProductFolder())) << Joined(run.log);
    EXPECT_TRUE(run.boxes.empty()) << "--quiet shows no box";
    for (const std::string& key : AllHostKeys()) {
        for (const char* hive : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}) {
            EXPECT_TRUE(HasLogLine(
                run.log, LogLine(kLogRemoved, "registry key " + std::string(hive) + "\\" + key)))
                << Joined(run.log);
        }
    }
    EXPECT_TRUE(HasLogLine(run.log, LogLine(kLogRemoved, VersionFolder(kVersion))))
        << Joined(run.log);
    EXPECT_TRUE(HasLogLine(run.log, LogLine(kLogUninstallFinished, 0)));

    // Nothing left: a second run finds nothing and still succeeds.
    const RunResult again = Uninstall();
    EXPECT_EQ(again.exitCode, 0u) << Joined(again.log);
    EXPECT_TRUE(HasLogLine(again.log, LogLine(kLogNothingToRemove, ProductFolder())))
        << Joined(again.log);
    EXPECT_FALSE(FileExists(ProductFolder()));
    ExpectNothingRegistered();
}

TEST_F(UninstallTest, OneBoxSaysWhatWasRemoved) {
    SKIP_WITHOUT_DISPLAY();
    InstallBothFamilies();
    const RunResult run = Uninstall({});
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.boxes.size(), 1u);
    const SeenBox& box = run.boxes[0];
    EXPECT_EQ(box.caption, "Corvanta");
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(box.text.rfind("Corvanta was removed.\r\n\r\nRemoved:\r\n", 0), 0u) << box.text;
    EXPECT_NE(box.text.find("\r\n    registry key HKEY_CURRENT_USER\\" +
                            HostKey(BrowserFamily::Chromium)),
              std::string::npos);
    EXPECT_NE(box.text.find("\r\n    " + ManifestPath(BrowserFamily::Firefox)), std::string::npos)
        << box.text;
    EXPECT_NE(box.text.find("\r\n    " + VersionFolder(kVersion)), std::string::npos) << box.text;
    EXPECT_EQ(box.text.find("Left in place"), std::string::npos) << box.text;
}

// The product's uninstaller runs the deployed host itself: that process
// sets its own running image aside beside the product folder and takes its
// version folder with the rest.
TEST_F(UninstallTest, DeployedHostUninstallsItsOwnFolder) {
    InstallBothFamilies();
    const RunResult run = RunByHand(DeployedExe(kVersion), {"--uninstall", "--quiet"});
    EXPECT_EQ(run.exitCode, 0u);
    ExpectNothingRegistered();
    EXPECT_FALSE(FileExists(ProductFolder()));
}

// The names in `folder` that start like an uninstall image.
std::vector<std::string> UninstallImages(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : Listing(folder)) {
        if (name.rfind("corvanta-uninstall-", 0) == 0) names.push_back(name);
    }
    return names;
}

std::string TemporaryFolder() {
    char temporary[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temporary);
    return temporary;
}

// The image each such uninstall sets aside beside the product folder is
// removed by the next start once its process is gone, and so is one that
// an earlier version left in the temporary folder: however many cycles
// ran, at most the last one's stays. A file of another name stays.
TEST_F(UninstallTest, UninstallImagesOfEndedRunsDoNotPileUp) {
    const std::string name = "corvanta-uninstall-" + std::to_string(EndedProcessId()) + ".exe";
    const std::string foreignName = "corvanta-uninstall-notes.exe";
    const std::vector<std::string> staleImages = {TemporaryFolder() + name,
                                                  RoamingFolder() + "\\" + name};
    const std::vector<std::string> foreign = {TemporaryFolder() + foreignName,
                                              RoamingFolder() + "\\" + foreignName};
    for (const std::string& file : foreign) WriteFileBytes(file, "someone else's");
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        for (const std::string& stale : staleImages) WriteFileBytes(stale, "killed uninstall");
        InstallBothFamilies();
        for (const std::string& folder : {TemporaryFolder(), RoamingFolder()}) {
            EXPECT_EQ(UninstallImages(folder), std::vector<std::string>{foreignName})
                << "the installation leaves no image of an ended uninstall in " << folder;
        }
        for (const std::string& stale : staleImages) WriteFileBytes(stale, "killed uninstall");
        EXPECT_EQ(RunByHand(DeployedExe(kVersion), {"--uninstall", "--quiet"}).exitCode, 0u);
        EXPECT_FALSE(FileExists(ProductFolder()));
        for (const std::string& stale : staleImages) EXPECT_FALSE(FileExists(stale)) << stale;
        EXPECT_EQ(UninstallImages(TemporaryFolder()), std::vector<std::string>{foreignName});
        EXPECT_EQ(UninstallImages(RoamingFolder()).size(), 2u)
            << "this run's image and the foreign file";
    }
    for (const std::string& file : foreign) {
        EXPECT_TRUE(FileExists(file));
        DeleteFileA(file.c_str());
    }
    for (const std::string& image : UninstallImages(RoamingFolder())) {
        DeleteFileA((RoamingFolder() + "\\" + image).c_str());
    }
}

// Another spelling of `path`: Wine's Z: form of it under Wine; on Windows
// its 8.3 name, or (where the volume makes none) its letters in upper case.
std::string OtherSpellingOf(const std::string& path) {
    if (UnderWine()) {
        SayWhichForm("spelling", "Wine's Z: form of the path");
        std::string unixForm = "Z:" + UnixPathOf(path);
        std::replace(unixForm.begin(), unixForm.end(), '/', '\\');
        return unixForm;
    }
    char shortPath[MAX_PATH] = {};
    const DWORD length = GetShortPathNameA(path.c_str(), shortPath, MAX_PATH);
    if (length > 0 && length < MAX_PATH && _stricmp(shortPath, path.c_str()) != 0) {
        SayWhichForm("spelling", "the 8.3 form of the path");
        return shortPath;
    }
    SayWhichForm("spelling", "the path in upper case (the volume makes no 8.3 names)");
    std::string upper = path;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

// The same copy started under another spelling of its path knows its own
// image by file identity and takes its folder.
TEST_F(UninstallTest, DeployedHostUnderAnotherSpellingUninstallsItsOwnFolder) {
    InstallBothFamilies();
    const std::string spelling = OtherSpellingOf(DeployedExe(kVersion));
    ASSERT_NE(spelling, DeployedExe(kVersion));
    const RunResult run = RunByHand(spelling, {"--uninstall", "--quiet"});
    EXPECT_EQ(run.exitCode, 0u) << Joined(run.log);
    ExpectNothingRegistered();
    EXPECT_FALSE(FileExists(ProductFolder()));
}

// A running host's folder as the uninstall must leave it: every name, and
// every file's bytes but those of the log, which the host goes on writing
// (from a thread of its own, a little after each event). Waits for the log
// to exist first, so that a line still queued at the first look does not
// pass for a file the uninstall added.
std::vector<std::pair<std::string, std::string>> RunningHostsFolder(const std::string& folder) {
    const std::string log = "native-corvanta.log";
    EXPECT_TRUE(WaitUntil([&] { return FileExists(folder + "\\" + log); })) << "the host's log";
    auto contents = TreeContents(folder);
    for (auto& [name, bytes] : contents) {
        if (name == log) bytes.clear();
    }
    return contents;
}

// The deployed copy run with "--uninstall" while a browser's host runs that
// same copy: the folder is checked before anything moves, and left whole.
TEST_F(UninstallTest, DeployedHostLeavesItsFolderWhileABrowserRunsIt) {
    InstallBothFamilies();
    auto host = StartBrowserHost(DeployedExe(kVersion));
    const auto before = RunningHostsFolder(VersionFolder(kVersion));
    const RunResult run = RunByHand(DeployedExe(kVersion), {"--uninstall", "--quiet"});
    EXPECT_EQ(run.exitCode, 1u) << Joined(run.log);
    EXPECT_TRUE(FileExists(DeployedExe(kVersion)));
    // Only the log grew: this run wrote to it too.
    EXPECT_TRUE(RunningHostsFolder(VersionFolder(kVersion)) == before) << "left whole";
    EXPECT_TRUE(HasLogLineStartingWith(
        run.log, ErrorLinePrefix(kErrorLeft) + DeployedExe(kVersion) + " is in use"))
        << Joined(run.log);
    EXPECT_FALSE(HasLogLineStartingWith(run.log, "Moved the running executable"));
}

// After a restore of the earlier single-folder layout the host, its engine
// and their staging and set-aside copies lie at the product folder's root:
// they are the product's, and go.
TEST_F(UninstallTest, EarlierLayoutAtTheRootGoesWhole) {
    InstallBothFamilies();
    for (const char* name : {"corvanta-chrome-plugin.exe", "Vorelx64.dll", "Vorelx64.dll.77-0.old",
                             "Vorelx64.dll.77.new", "corvanta-chrome-plugin.exe.77.new"}) {
        WriteFileBytes(ProductFolder() + "\\" + name, name);
    }
    const RunResult run = Uninstall();
    EXPECT_EQ(run.exitCode, 0u) << Joined(run.log);
    EXPECT_FALSE(FileExists(ProductFolder())) << Joined(Listing(ProductFolder()));
}

// The user this test runs as, as a SID text: the user of every process it
// starts (Wine knows one user).
std::string OurUserSid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    char buffer[256] = {};
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    CloseHandle(token);
    char* text = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
    const std::string sid = text != nullptr ? text : "";
    LocalFree(text);
    return sid;
}

// The elevated retry exists for the machine-wide keys a user may not
// remove: the instance started with "--elevated" removes the keys only and
// shows nothing; the first instance, which waits for it, removes the files
// and reports. It is told the requesting user and product folder, and acts
// only as that user on that very folder. Under Wine nothing is refused to
// the first instance, so it never needs the retry and its start cannot be
// shown; the retry's own part can.
TEST_F(UninstallTest, ElevatedRetryRemovesTheKeysAndLeavesTheReportToTheFirstInstance) {
    SKIP_WITHOUT_DISPLAY();
    InstallBothFamilies();
    const RunResult run =
        Uninstall({"--elevated", "--product-folder", ProductFolder(), "--requester", OurUserSid()});
    EXPECT_EQ(run.exitCode, 0u) << Joined(run.log);
    EXPECT_TRUE(run.boxes.empty());
    ExpectNothingRegistered();
    EXPECT_TRUE(FileExists(ManifestPath(BrowserFamily::Chromium)));
    EXPECT_TRUE(FileExists(DeployedExe(kVersion)));
    EXPECT_FALSE(HasLogLineStartingWith(run.log, kLogUninstallRetryElevated));
}

// The retry's command line is not to be trusted: another user (a standard
// user's "runas" runs as the administrator who typed the password) or any
// folder but exactly the one it works out itself, and it touches nothing.
// Wine has one user, so the other user is a SID on the command line.
struct RefusedRequestCase {
    const char* name;
    std::function<std::vector<std::string>()> args;  // after "--uninstall --elevated"
    const char* reasonPart;
};
void PrintTo(const RefusedRequestCase& c, std::ostream* out) { *out << c.name; }

class RefusedElevatedRequestTest : public UninstallTest,
                                   public testing::WithParamInterface<RefusedRequestCase> {};

TEST_P(RefusedElevatedRequestTest, TouchesNothing) {
    SKIP_WITHOUT_DISPLAY();
    InstallBothFamilies();
    std::vector<std::string> args = {"--elevated"};
    for (const std::string& arg : GetParam().args()) args.push_back(arg);
    const RunResult run = Uninstall(args);
    EXPECT_EQ(run.exitCode, 1u) << Joined(run.log);
    EXPECT_TRUE(run.boxes.empty());
    const auto refusal = std::find_if(run.log.begin(), run.log.end(), [](const std::string& line) {
        return line.rfind(ErrorLinePrefix(kErrorElevatedRequestRefused), 0) == 0;
    });
    ASSERT_NE(refusal, run.log.end()) << Joined(run.log);
    EXPECT_NE(refusal->find(GetParam().reasonPart), std::string::npos) << *refusal;
    for (BrowserFamily family : {BrowserFamily::Chromium, BrowserFamily::Firefox}) {
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            EXPECT_EQ(RegisteredManifest(hive, family), ManifestPath(family));
        }
    }
    EXPECT_TRUE(FileExists(DeployedExe(kVersion)));
    EXPECT_FALSE(HasLogLineStartingWith(run.log, LinePrefix(kLogRemoved)));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedElevatedRequestTest,
    testing::Values(
        RefusedRequestCase{"NothingNamed", [] { return std::vector<std::string>{}; },
                           "no requesting user"},
        RefusedRequestCase{"AnotherUser",
                           [] {
                               return std::vector<std::string>{
                                   "--product-folder", ProductFolder(), "--requester",
                                   "S-1-5-21-1004336348-1177238915-682003330-1001"};
                           },
                           "not as the user who asked"},
        RefusedRequestCase{"NoFolder",
                           [] {
                               return std::vector<std::string>{"--requester", OurUserSid()};
                           },
                           "no product folder"},
        // The folder of another profile, and this one spelled otherwise.
        RefusedRequestCase{"AnotherProfilesFolder",
                           [] {
                               return std::vector<std::string>{
                                   "--product-folder",
                                   "C:\\users\\Administrator\\AppData\\Roaming\\Corvanta",
                                   "--requester", OurUserSid()};
                           },
                           "is not this user's product folder"},
        RefusedRequestCase{"ThisFolderWithATrailingBackslash",
                           [] {
                               return std::vector<std::string>{"--product-folder",
                                                               ProductFolder() + "\\",
                                                               "--requester", OurUserSid()};
                           },
                           "is not this user's product folder"},
        RefusedRequestCase{"TheRoamingFolder",
                           [] {
                               return std::vector<std::string>{"--product-folder", RoamingFolder(),
                                                               "--requester", OurUserSid()};
                           },
                           "is not this user's product folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// A key of the host's name whose value is not one of this installation's
// manifests belongs to someone else: it stays as it is, and so does a file
// the product did not write (and with it the product folder).
struct ForeignCase {
    const char* name;
    std::function<std::string()> value;  // the default value; empty: none at all
};
void PrintTo(const ForeignCase& c, std::ostream* out) { *out << c.name; }

class ForeignValueTest : public UninstallTest, public testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignValueTest, IsLeftAlone) {
    InstallBothFamilies();
    const std::string value = GetParam().value();
    DeleteRegistryTree(HKEY_CURRENT_USER, HostKey(BrowserFamily::Chromium));
    if (value.empty()) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, HostKey(BrowserFamily::Chromium).c_str(), 0,
                                  nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    } else {
        SetDefaultValue(HKEY_CURRENT_USER, HostKey(BrowserFamily::Chromium), value);
    }
    WriteFileBytes(ProductFolder() + "\\notes.txt", "the user's");
    const RunResult run = Uninstall();
    EXPECT_EQ(run.exitCode, 0u) << "nothing of the product's was left\n" << Joined(run.log);
    EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, HostKey(BrowserFamily::Chromium)));
    EXPECT_EQ(RegisteredManifest(HKEY_CURRENT_USER, BrowserFamily::Chromium),
              value.empty() ? std::nullopt : std::optional<std::string>(value));
    EXPECT_TRUE(HasLogLineStartingWith(run.log,
                                       LinePrefix(kLogLeftRegistryKey) + "HKEY_CURRENT_USER\\" +
                                           HostKey(BrowserFamily::Chromium) + ": its value names "))
        << Joined(run.log);
    // The product's own keys went.
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, HostKey(BrowserFamily::Chromium)));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, HostKey(BrowserFamily::Firefox)));
    EXPECT_EQ(Listing(ProductFolder()), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(ReadFileBytes(ProductFolder() + "\\notes.txt"), "the user's");
}

INSTANTIATE_TEST_SUITE_P(
    Values, ForeignValueTest,
    testing::Values(
        ForeignCase{"OtherFolder",
                    [] { return std::string("C:\\Other\\corvanta-native-manifest.json"); }},
        ForeignCase{"ClimbsOutOfTheProductFolder",
                    [] { return ProductFolder() + "\\..\\Other\\corvanta-native-manifest.json"; }},
        ForeignCase{"SiblingWithTheSamePrefix",
                    [] { return ProductFolder() + "Old\\corvanta-native-manifest.json"; }},
        ForeignCase{"NoValue", [] { return std::string(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// What a 32-bit installer wrote in the machine's 32-bit view: a key naming
// the product's manifest goes, a key naming another file stays, as in the
// native view.
TEST_F(UninstallTest, ThirtyTwoBitViewKeysOfTheProductGoAndOthersStay) {
    InstallBothFamilies();
    const std::string foreign = "C:\\Program Files (x86)\\Other\\manifest.json";
    SetMachine32Value(HostKey(BrowserFamily::Chromium), ManifestPath(BrowserFamily::Chromium));
    SetMachine32Value(EdgeHostKey(), ManifestPath(BrowserFamily::Chromium));
    SetMachine32Value(HostKey(BrowserFamily::Firefox), foreign);
    const RunResult run = Uninstall();
    EXPECT_EQ(run.exitCode, 0u) << "nothing of the product's was left\n" << Joined(run.log);
    for (const std::string& key : {HostKey(BrowserFamily::Chromium), EdgeHostKey()}) {
        EXPECT_FALSE(Machine32KeyExists(key)) << key;
        EXPECT_TRUE(
            HasLogLine(run.log, LogLine(kLogRemoved, "registry key " + Machine32Label(key))))
            << Joined(run.log);
    }
    EXPECT_EQ(Machine32Value(HostKey(BrowserFamily::Firefox)), foreign);
    EXPECT_TRUE(HasLogLine(
        run.log, LogLine(kLogLeftRegistryKey, Machine32Label(HostKey(BrowserFamily::Firefox)),
                         "\"" + foreign + "\"", ProductFolder())))
        << Joined(run.log);
    ExpectNothingRegistered();
    EXPECT_FALSE(FileExists(ProductFolder())) << Joined(run.log);
}

TEST_F(UninstallTest, RunningHostsFolderIsLeftWholeAndTakenNextTime) {
    SKIP_WITHOUT_DISPLAY();
    InstallBothFamilies();
    auto host = StartBrowserHost(DeployedExe(kVersion));
    const auto before = RunningHostsFolder(VersionFolder(kVersion));
    const RunResult run = Uninstall({});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_TRUE(RunningHostsFolder(VersionFolder(kVersion)) == before) << "left whole";
    ExpectNothingRegistered();
    EXPECT_FALSE(FileExists(ManifestPath(BrowserFamily::Chromium)));
    const std::string inUse = DeployedExe(kVersion) + " is in use";
    EXPECT_TRUE(HasLogLineStartingWith(run.log, ErrorLinePrefix(kErrorLeft) + inUse))
        << Joined(run.log);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].caption, "Corvanta Error");
    EXPECT_TRUE(run.boxes[0].hasIcon);
    EXPECT_EQ(run.boxes[0].text.rfind("Corvanta could not be removed completely.", 0), 0u)
        << run.boxes[0].text;
    EXPECT_NE(
        run.boxes[0].text.find("Left in place:\r\n    " + DeployedExe(kVersion) + " is in use"),
        std::string::npos)
        << run.boxes[0].text;

    host.reset();  // the browser lets go
    const RunResult next = Uninstall();
    EXPECT_EQ(next.exitCode, 0u) << Joined(next.log);
    EXPECT_FALSE(FileExists(ProductFolder()));
}

// Links in the product folder: a folder link, a file link and a
// version-named folder link, all leading outside it. On Windows (a junction
// or symbolic link) the uninstall removes each link itself and leaves what
// it leads to. Wine 8 makes no junction (FSCTL_SET_REPARSE_POINT fails with
// error 50) and no Win32 symbolic link, so Unix symbolic links stand in:
// Wine lists a folder link as a reparse point and a file link as a plain
// file, and deleting through either deletes what it points to; the host
// sees that the entry resolves outside and leaves it, and reports it.
TEST_F(UninstallTest, LinkOutOfTheProductFolderIsNotFollowed) {
    InstallBothFamilies();
    const std::string outside = MakeTestFolder("outside");
    WriteFileBytes(outside + "\\keep.txt", "outside the product folder");
    ASSERT_TRUE(CreateDirectoryA((outside + "\\empty").c_str(), nullptr));
    const std::vector<std::string> links = {VersionFolder(kVersion) + "\\folder-link",
                                            VersionFolder(kVersion) + "\\file-link.txt",
                                            VersionFolder("9.9.9")};
    MakeLink(links[0], outside);
    MakeLink(links[1], outside + "\\keep.txt");
    MakeLink(links[2], outside + "\\empty");
    const auto outsideBefore = TreeContents(outside);
    ASSERT_EQ(outsideBefore.size(), 1u);

    const RunResult run = Uninstall();
    EXPECT_EQ(TreeContents(outside), outsideBefore);
    EXPECT_TRUE(FileExists(outside + "\\empty")) << "an empty target is not removed either";
    ExpectNothingRegistered();
    EXPECT_FALSE(FileExists(ManifestPath(BrowserFamily::Chromium)));
    EXPECT_FALSE(FileExists(DeployedExe(kVersion))) << "everything else in the folder went";
    if (!UnderWine()) {
        EXPECT_EQ(run.exitCode, 0u) << "the links themselves went\n" << Joined(run.log);
        EXPECT_FALSE(FileExists(ProductFolder())) << Joined(run.log);
        return;
    }
    EXPECT_EQ(run.exitCode, 1u) << "the links are reported as left\n" << Joined(run.log);
    for (const std::string& link : links) {
        EXPECT_TRUE(
            HasLogLineStartingWith(run.log, ErrorLinePrefix(kErrorLeft) + link + ": a link to "))
            << link << "\n"
            << Joined(run.log);
    }
}

// The product folder itself a link (a junction on Windows; a Unix symbolic
// link stands in under Wine): everything in it lies elsewhere, and nothing
// is removed through it, neither by the uninstall nor by the pruning.
class LinkedProductFolderTest : public UninstallTest {
protected:
    void SetUp() override {
        UninstallTest::SetUp();
        target_ = MakeTestFolder("linked-product");
        for (const char* folder : {"2.0.0", "2.0.1", "2.0.2", "firefox", "crashdumps"}) {
            ASSERT_TRUE(CreateDirectoryA((target_ + "\\" + folder).c_str(), nullptr));
            WriteFileBytes(target_ + "\\" + folder + "\\corvanta-chrome-plugin.exe", folder);
        }
        WriteFileBytes(target_ + "\\corvanta-native-manifest.json", "{}");
        MakeLink(ProductFolder(), target_);
        before_ = TreeContents(target_);
        ASSERT_EQ(before_.size(), 6u);
    }

    std::string target_;
    std::vector<std::pair<std::string, std::string>> before_;
};

TEST_F(LinkedProductFolderTest, UninstallRemovesNothingAndSaysWhy) {
    const RunResult run = Uninstall();
    EXPECT_EQ(run.exitCode, 1u) << Joined(run.log);
    EXPECT_EQ(TreeContents(target_), before_);
    EXPECT_TRUE(HasLogLineStartingWith(
        run.log, ErrorLinePrefix(kErrorLeft) + ProductFolder() + ": a link to "))
        << Joined(run.log);
}

TEST_F(LinkedProductFolderTest, PruningRemovesNothingAndSaysWhy) {
    const RunResult run = UpdateTo("2.0.3");  // deploys through the link, rewriting the manifest
    for (const auto& [name, bytes] : before_) {
        if (name != "corvanta-native-manifest.json") {
            EXPECT_EQ(ReadFileBytes(target_ + "\\" + name), bytes) << name;
        }
    }
    EXPECT_FALSE(HasLogLineStartingWith(run.log, LinePrefix(kLogRemovedOldVersionFolder)))
        << Joined(run.log);
    EXPECT_TRUE(HasLogLineStartingWith(
        run.log, ErrorLinePrefix(kErrorOldVersionFoldersKept) + ProductFolder() + ": a link to "))
        << Joined(run.log);
}

// Pruning

std::vector<std::string> VersionFolders() {
    std::vector<std::string> folders;
    for (const std::string& name : Listing(ProductFolder())) {
        const DWORD attributes = GetFileAttributesA((ProductFolder() + "\\" + name).c_str());
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) folders.push_back(name);
    }
    return folders;
}

TEST_F(UninstallTest, ThreeUpdatesLeaveTheCurrentAndThePreviousVersion) {
    ASSERT_EQ(RunByHand(CopyHost(MakeTestFolder("installer"))).exitCode, 0u);
    ASSERT_TRUE(CreateDirectoryA((ProductFolder() + "\\backup").c_str(), nullptr));
    const struct {
        const char* version;
        std::vector<std::string> folders;
        const char* removed;
    } steps[] = {
        {"2.0.3", {"2.0.2", "2.0.3", "backup"}, nullptr},
        {"2.0.4", {"2.0.3", "2.0.4", "backup"}, "2.0.2"},
        {"2.0.5", {"2.0.4", "2.0.5", "backup"}, "2.0.3"},
    };
    for (const auto& step : steps) {
        const RunResult run = UpdateTo(step.version);
        EXPECT_EQ(VersionFolders(), step.folders) << step.version << "\n" << Joined(run.log);
        if (step.removed != nullptr) {
            EXPECT_TRUE(HasLogLine(
                run.log, LogLine(kLogRemovedOldVersionFolder, VersionFolder(step.removed))))
                << Joined(run.log);
        } else {
            EXPECT_FALSE(HasLogLineStartingWith(run.log, LinePrefix(kLogRemovedOldVersionFolder)));
        }
    }
    EXPECT_EQ(RegisteredManifest(HKEY_CURRENT_USER, BrowserFamily::Chromium),
              ManifestPath(BrowserFamily::Chromium));
}

// Firefox's manifest still names the version it was deployed with while the
// Chromium side updates twice: that folder is Firefox's host and stays,
// whichever hive (or the machine's 32-bit view) holds the Firefox
// registration.
enum class KeyIn { User, Machine, Machine32 };

struct OtherFamilyCase {
    const char* name;
    std::vector<KeyIn> registeredIn;  // the Firefox key is removed from the others
};
void PrintTo(const OtherFamilyCase& c, std::ostream* out) { *out << c.name; }

class OtherFamilyPruningTest : public UninstallTest,
                               public testing::WithParamInterface<OtherFamilyCase> {};

TEST_P(OtherFamilyPruningTest, KeepsTheFolderItsManifestNames) {
    ASSERT_EQ(RunByHand(CopyHost(MakeTestFolder("installer")), {"--firefox"}).exitCode, 0u);
    const auto& kept = GetParam().registeredIn;
    const auto keeps = [&kept](KeyIn place) {
        return std::find(kept.begin(), kept.end(), place) != kept.end();
    };
    const std::string key = HostKey(BrowserFamily::Firefox);
    if (!keeps(KeyIn::User)) DeleteRegistryTree(HKEY_CURRENT_USER, key);
    if (!keeps(KeyIn::Machine)) DeleteRegistryTree(HKEY_LOCAL_MACHINE, key);
    // The installation writes no 32-bit view: such a key is a 32-bit
    // installer's, naming the same manifest.
    if (keeps(KeyIn::Machine32)) SetMachine32Value(key, ManifestPath(BrowserFamily::Firefox));
    UpdateTo("2.0.3");
    const RunResult run = UpdateTo("2.0.4");
    EXPECT_EQ(VersionFolders(), (std::vector<std::string>{kVersion, "2.0.3", "2.0.4"}))
        << Joined(run.log);
    EXPECT_TRUE(FileExists(DeployedExe(kVersion)));
    EXPECT_NE(ReadFileBytes(ManifestPath(BrowserFamily::Firefox))
                  .find(kVersion + "\\\\corvanta-chrome-plugin.exe"),
              std::string::npos);
    const RunResult next = UpdateTo("2.0.5");
    EXPECT_EQ(VersionFolders(), (std::vector<std::string>{kVersion, "2.0.4", "2.0.5"}))
        << Joined(next.log);
}

INSTANTIATE_TEST_SUITE_P(
    Hives, OtherFamilyPruningTest,
    testing::Values(OtherFamilyCase{"BothHives", {KeyIn::User, KeyIn::Machine}},
                    OtherFamilyCase{"UserOnly", {KeyIn::User}},
                    OtherFamilyCase{"MachineOnly", {KeyIn::Machine}},
                    OtherFamilyCase{"MachineThirtyTwoBitViewOnly", {KeyIn::Machine32}}),
    [](const auto& info) { return std::string(info.param.name); });

// What a failed deployment left (an empty folder, a folder holding only the
// partial copy) is no fall-back: the last folder whose host can run is kept.
TEST_F(UninstallTest, BrokenNewerFoldersAreNoFallBack) {
    ASSERT_EQ(RunByHand(CopyHost(MakeTestFolder("installer"))).exitCode, 0u);
    ASSERT_TRUE(CreateDirectoryA(VersionFolder("2.0.3").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(VersionFolder("2.0.3.1").c_str(), nullptr));
    const std::string host = ReadFileBytes(HostExePath());
    WriteFileBytes(DeployedExe("2.0.3.1") + ".partial", host.substr(0, host.size() / 2));
    const RunResult run = UpdateTo("2.0.4");
    EXPECT_EQ(VersionFolders(), (std::vector<std::string>{kVersion, "2.0.4"})) << Joined(run.log);
    EXPECT_TRUE(ReadFileBytes(DeployedExe(kVersion)) == host) << "the fall-back stays whole";
}

// The fall-back must be of the host's publisher: a newer older folder whose
// host another publisher signed is not one. The updater here is the host
// signed by the test PKI's publisher A.
TEST_F(UninstallTest, FallBackIsOfTheHostsPublisher) {
    for (const auto& [version, signedHost] :
         {std::pair{"2.0.0", "host-a.exe"}, std::pair{"2.0.1", "host-b.exe"}}) {
        ASSERT_TRUE(CreateDirectoryPath((VersionFolder(version)).c_str()));
        ASSERT_TRUE(
            CopyFileA(SignedTestFile(signedHost).c_str(), DeployedExe(version).c_str(), FALSE));
    }
    const std::string updater = MakeTestFolder("signed-updater") + "\\corvanta-chrome-plugin.exe";
    ASSERT_TRUE(CopyFileA(SignedTestFile("host-a.exe").c_str(), updater.c_str(), FALSE));
    const RunResult run = RunByHand(updater, {"--update"});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(VersionFolders(), (std::vector<std::string>{"2.0.0", kVersion})) << Joined(run.log);
    EXPECT_TRUE(HasLogLine(run.log, LogLine(kLogRemovedOldVersionFolder, VersionFolder("2.0.1"))))
        << Joined(run.log);
}

// A version-named link in the product folder is a link, not a version
// folder: pruning never reaches through it. On Windows the junction itself
// goes; under Wine it stays and is reported (see above).
TEST_F(UninstallTest, PruningDoesNotFollowALinkNamedLikeAVersion) {
    InstallBothFamilies();
    const std::string outside = MakeTestFolder("outside");
    WriteFileBytes(outside + "\\keep.txt", "outside the product folder");
    MakeLink(VersionFolder("2.0.0"), outside);
    const RunResult run = UpdateTo("2.0.3");
    EXPECT_EQ(ReadFileBytes(outside + "\\keep.txt"), "outside the product folder");
    if (UnderWine()) {
        EXPECT_TRUE(HasLogLineStartingWith(run.log, ErrorLinePrefix(kErrorOldVersionFolderLeft) +
                                                        VersionFolder("2.0.0") + ": a link to "))
            << Joined(run.log);
    } else {
        EXPECT_FALSE(FileExists(VersionFolder("2.0.0"))) << Joined(run.log);
    }
    EXPECT_TRUE(FileExists(DeployedExe(kVersion))) << "the newest older version stays";
}

// A hand-started installation is no host update: nothing is pruned.
TEST_F(UninstallTest, InstallationByHandPrunesNothing) {
    for (const char* version : {"2.0.0", "2.0.1", "2.0.2"}) {
        const std::string exe = HostWithVersion(MakeTestFolder(version), version);
        EXPECT_EQ(RunByHand(exe).exitCode, 0u);
    }
    EXPECT_EQ(VersionFolders(), (std::vector<std::string>{"2.0.0", "2.0.1", "2.0.2"}));
}

TEST_F(UninstallTest, RunningHostsFolderSurvivesPruning) {
    const std::string old = HostWithVersion(MakeTestFolder("old"), "2.0.1");
    ASSERT_EQ(RunByHand(old).exitCode, 0u);
    auto host = StartBrowserHost(DeployedExe("2.0.1"));
    const auto before = RunningHostsFolder(VersionFolder("2.0.1"));
    UpdateTo("2.0.3");
    const RunResult run = UpdateTo("2.0.4");
    EXPECT_EQ(VersionFolders(), (std::vector<std::string>{"2.0.1", "2.0.3", "2.0.4"}));
    EXPECT_TRUE(RunningHostsFolder(VersionFolder("2.0.1")) == before) << "left whole";
    EXPECT_TRUE(HasLogLineStartingWith(
        run.log, ErrorLinePrefix(kErrorOldVersionFolderLeft) + DeployedExe("2.0.1") + " is in use"))
        << Joined(run.log);

    host.reset();  // the browser lets go
    UpdateTo("2.0.5");
    EXPECT_EQ(VersionFolders(), (std::vector<std::string>{"2.0.4", "2.0.5"}));
}

}  // namespace
