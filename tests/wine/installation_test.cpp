// Installation as a browser later finds it: the executable started by hand
// (or with "--update", or under an "-update.exe" name) copies itself into a
// version folder under the roaming application data, writes the host
// manifest beside the version folders and registers it. Every test starts
// from an empty product folder and without the host's registry keys; the
// test program runs alone (the roaming folder and the registry are shared).
#include "support/browser_harness.h"
#include "support/installation_support.h"

#include "build_settings.h"
#include "base/paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>

using namespace harness;

namespace {

using harness::HasLine;
using harness::HasLineStartingWith;
using install::DeployedExe;
using install::HostKey;
using install::HostWithVersion;
using install::ManifestPath;
using install::ProductFolder;
using install::RunShell;
using install::SetDefaultValue;
using install::UnixPathOf;
using install::VersionFolder;

const std::string kVersion = kHostVersion;
const std::string kExeName = "corvanta-chrome-plugin.exe";
const std::string kChromiumParent = "Software\\Google\\Chrome\\NativeMessagingHosts";
const std::string kChromiumKey = kChromiumParent + "\\" + NativeHostName;
// Edge reads its own key for the same Chromium-family manifest.
const std::string kEdgeParent = "Software\\Microsoft\\Edge\\NativeMessagingHosts";
const std::string kEdgeKey = kEdgeParent + "\\" + NativeHostName;
const std::string kFirefoxKey =
    std::string("Software\\Mozilla\\NativeMessagingHosts\\") + NativeHostName + ".firefox";
const std::string kRule(53, '-');
const std::string kRetryLine =
    "Failed to deploy with default permissions, trying to execute as admin.";
const std::string kExitLine = "**** Exit ****";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Unix side of the prefix

// The product folder goes from the Unix side: a link in it must go, never
// what it points to, and rm never follows a link.
void RemoveProductFolder() {
    const std::string folder = UnixPathOf(ProductFolder());
    ASSERT_TRUE(folder.size() > 10 && folder.substr(folder.size() - 9) == "/Corvanta") << folder;
    RunShell("rm -rf '" + folder + "'");
}

// The version folder as a link to sysfs's top folder: a directory in which
// not even root can create a file, so the copy into it fails.
void MakeUnwritableVersionFolder() {
    ASSERT_TRUE(CreateDirectoryA(ProductFolder().c_str(), nullptr));
    const std::string link = UnixPathOf(VersionFolder());
    ASSERT_FALSE(link.empty());
    RunShell("ln -s /sys '" + link + "'");
    const DWORD attributes = GetFileAttributesA(VersionFolder().c_str());
    ASSERT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}

// Registry

struct StoredValue {
    DWORD type = 0;
    std::string bytes;
};

std::optional<StoredValue> ReadDefaultValue(HKEY hive, const std::string& subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, subkey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    StoredValue value;
    DWORD size = 0;
    LONG status = RegQueryValueExA(key, nullptr, nullptr, &value.type, nullptr, &size);
    value.bytes.assign(size, '\0');
    if (status == ERROR_SUCCESS) {
        status = RegQueryValueExA(key, nullptr, nullptr, &value.type,
                                  reinterpret_cast<BYTE*>(value.bytes.data()), &size);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    value.bytes.resize(size);
    return value;
}

// The keys the browsers of a family read: Chrome's and Edge's, or Mozilla's.
std::vector<std::string> FamilyKeys(bool firefox) {
    return firefox ? std::vector<std::string>{kFirefoxKey}
                   : std::vector<std::string>{kChromiumKey, kEdgeKey};
}

// What the browser reads: a REG_SZ default value holding the manifest's full
// path and one NUL, in the per-user and (the run is elevated under Wine)
// the machine-wide hive, under every key of the family.
void ExpectRegistered(bool firefox) {
    for (const std::string& subkey : FamilyKeys(firefox)) {
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            const auto value = ReadDefaultValue(hive, subkey);
            const char* name = hive == HKEY_CURRENT_USER ? "HKCU" : "HKLM";
            ASSERT_TRUE(value.has_value()) << name << "\\" << subkey;
            EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ)) << name << "\\" << subkey;
            EXPECT_EQ(value->bytes, ManifestPath(firefox) + '\0') << name << "\\" << subkey;
        }
    }
}

void ExpectNotRegistered(bool firefox) {
    for (const std::string& subkey : FamilyKeys(firefox)) {
        EXPECT_FALSE(ReadDefaultValue(HKEY_CURRENT_USER, subkey).has_value()) << subkey;
        EXPECT_FALSE(ReadDefaultValue(HKEY_LOCAL_MACHINE, subkey).has_value()) << subkey;
    }
}

// The manifest as a browser reads it

// The template the build generated, with the deployed "path" in place.
std::string ExpectedManifest(bool firefox) {
    const std::string generated = BuildDir() + (firefox ? "\\generated\\manifest-firefox.json"
                                                        : "\\generated\\manifest-chromium.json");
    std::string text = ReadFileBytes(generated);
    const size_t at = text.find("EXE_PATH");
    if (at != std::string::npos) text.replace(at, 8, kVersion + "\\\\" + kExeName);
    return text;
}

void ExpectManifestBytes(const std::string& bytes) {
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.front(), '{') << "no byte-order mark, no leading space";
    EXPECT_EQ(bytes.back(), '}') << "no final line end";
    EXPECT_EQ(bytes.find('\0'), std::string::npos);
    for (size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_LT(static_cast<unsigned char>(bytes[i]), 0x80u) << "byte " << i;
        if (bytes[i] == '\n') {
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare line feed at " << i;
        }
    }
}

// The published layout: braces alone on the first and last line, members
// indented by four spaces, array items by eight.
void ExpectManifestLayout(const std::string& bytes) {
    std::vector<std::string> lines;
    for (size_t from = 0;;) {
        const size_t end = bytes.find("\r\n", from);
        lines.push_back(bytes.substr(from, end == std::string::npos ? end : end - from));
        if (end == std::string::npos) break;
        from = end + 2;
    }
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "{");
    EXPECT_EQ(lines.back(), "}");
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t indent = line.find_first_not_of(' ');
        const bool member = indent == 4 && (line[4] == '"' || line[4] == ']');
        const bool item = indent == 8 && line[8] == '"';
        EXPECT_TRUE(member || item) << "line " << i << ": " << line;
    }
}

void ExpectAllowedCallers(const nlohmann::ordered_json& manifest, bool firefox) {
    if (firefox) {
        std::vector<std::string> ids;
        for (const char* id : FirefoxExtensionIds) ids.push_back(id);
        EXPECT_EQ(manifest.at("allowed_extensions").get<std::vector<std::string>>(), ids);
        return;
    }
    const auto& origins = manifest.at("allowed_origins");
    ASSERT_EQ(origins.size(), 7u);
    for (const auto& origin : origins) {
        const std::string text = origin.get<std::string>();
        const std::string prefix = "chrome-extension://";
        ASSERT_EQ(text.size(), prefix.size() + 33) << text;
        EXPECT_EQ(text.substr(0, prefix.size()), prefix);
        EXPECT_EQ(text.back(), '/');
        for (char c : text.substr(prefix.size(), 32)) EXPECT_TRUE(c >= 'a' && c <= 'p') << text;
    }
}

// Parses the manifest strictly, checks its members and returns the "path"
// value resolved against the manifest's folder, as both browsers resolve it.
std::string ReadManifestPath(bool firefox) {
    const std::string bytes = ReadFileBytes(ManifestPath(firefox));
    ExpectManifestBytes(bytes);
    ExpectManifestLayout(bytes);
    EXPECT_EQ(bytes, ExpectedManifest(firefox));
    const auto manifest = nlohmann::ordered_json::parse(bytes, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) {
        ADD_FAILURE() << "not a JSON object:\n" << bytes;
        return {};
    }
    std::vector<std::string> members;
    for (const auto& item : manifest.items()) members.push_back(item.key());
    const std::string list = firefox ? "allowed_extensions" : "allowed_origins";
    EXPECT_EQ(members, (std::vector<std::string>{"name", "description", "path", "type", list}));
    EXPECT_EQ(manifest.value("name", ""),
              std::string(NativeHostName) + (firefox ? ".firefox" : ""));
    EXPECT_EQ(manifest.value("description", ""), "Corvanta Native Messaging API Host");
    EXPECT_EQ(manifest.value("type", ""), "stdio");
    ExpectAllowedCallers(manifest, firefox);
    const std::string path = manifest.value("path", "");
    EXPECT_EQ(path, kVersion + "\\" + kExeName) << "relative, one backslash";
    char resolved[MAX_PATH] = {};
    GetFullPathNameA((ProductFolder() + "\\" + path).c_str(), MAX_PATH, resolved, nullptr);
    return resolved;
}

// The manifest leads to the deployed copy of the host.
void ExpectManifestLeadsToDeployedHost(bool firefox) {
    const std::string resolved = ReadManifestPath(firefox);
    EXPECT_EQ(Lower(resolved), Lower(DeployedExe()));
    EXPECT_TRUE(ReadFileBytes(resolved) == ReadFileBytes(HostExePath()))
        << resolved << " is not a copy of the host";
}

// Log

// `expected` stand back to back in `lines`.
void ExpectRun(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    const auto at = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
    EXPECT_NE(at, lines.end()) << "expected in a row:\n"
                               << Joined(expected) << "in\n"
                               << Joined(lines);
}

// Runs

struct RunResult {
    DWORD exitCode = 0xFFFFFFFF;
    DWORD pid = 0;
    std::vector<std::string> log;  // the whole log beside the executable
    std::vector<SeenBox> boxes;    // of the host and of what it started
};

// Starts the host as a person would (no standard handles), waits for it and
// for the log's `exits` exit lines: an elevated retry is a second process
// that writes to the same log. The watcher answers every box with OK.
RunResult RunByHand(const std::string& exe, std::vector<std::string> args = {}, size_t exits = 1,
                    LaunchOptions options = {}) {
    options.pipes = false;
    options.args = std::move(args);
    const std::string folder = exe.substr(0, exe.find_last_of('\\'));
    RunResult result;
    HostProcess host(exe, options);
    result.pid = host.Pid();
    const auto code = host.WaitExit(60s);
    EXPECT_TRUE(code.has_value()) << exe << " did not end";
    if (code) result.exitCode = *code;
    const auto deadline = Clock::now() + 60s;
    while (CountLine(LogMessages(folder), kExitLine) < exits && Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    // The retry writes its exit line just before it ends.
    for (DWORD pid : host.Descendants()) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (process == nullptr) continue;
        WaitForSingleObject(process, 30000);
        CloseHandle(process);
    }
    result.log = LogMessages(folder);
    result.boxes = host.Boxes();
    EXPECT_EQ(CountLine(result.log, kExitLine), exits) << Joined(result.log);
    return result;
}

std::vector<SeenBox> BoxesOf(const RunResult& run, bool root) {
    std::vector<SeenBox> boxes;
    for (const auto& box : run.boxes) {
        if ((box.pid == run.pid) == root) boxes.push_back(box);
    }
    return boxes;
}

void ExpectDeploymentBox(const SeenBox& box, const std::string& text) {
    EXPECT_EQ(box.caption, "Corvanta Error");
    EXPECT_EQ(box.text, text);
    EXPECT_TRUE(box.hasIcon);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
}

std::string FolderDialogText(const std::string& folder) {
    return "There was a problem creating folder \"" + folder +
           "\"\r\n\r\nPlease create this folder manually, then restart the installation.";
}

std::string MaintenanceErrorText(const std::string& detail) {
    return "There was a problem during the Corvanta maintenance:\r\n\r\n" + kRule + "\r\n\"" +
           detail + "\"\r\n" + kRule + "\r\n\r\n" +
           "TIPS TO SOLVE THIS PROBLEM:\r\n\r\n"
           "1. Make sure the advanced version of Corvanta is not running.\r\n"
           "2. Make sure the destination folder exists. Create it manually.\r\n"
           "3. Make sure the destination folder is writable.\r\n"
           "4. You may also try running this executable with admin privileges.\r\n\r\n"
           "If nothing helps, please report this error to: " +
           SupportEmail;
}

std::string RegistryErrorText(const std::string& detail) {
    return "There was a problem during accessing registry:\r\n\r\n" + kRule + "\r\n\"" + detail +
           "\"\r\n" + kRule + "\r\n\r\n" +
           "Please try again or run this file with admin privileges.\r\n"
           "If nothing helps, please report this error to: " +
           SupportEmail;
}

std::vector<std::string> FirstDeploymentLines(bool firefox, size_t manifestBytes) {
    std::vector<std::string> lines = {
        "Target engine is: " + std::string(firefox ? "Firefox" : "Chromium"),
        "Using folder for deployment: " + VersionFolder(),
        "Created directory with result: 1",
        "Copying myself...",
        "Extracting manifest...",
        "Written " + std::to_string(manifestBytes) + " bytes",
        "Done",
        "Writing registry...",
        "Successfully registered to HKEY_LOCAL_MACHINE",
        "Successfully registered to HKEY_CURRENT_USER"};
    if (!firefox) {
        lines.push_back("Successfully registered Edge to HKEY_LOCAL_MACHINE");
        lines.push_back("Successfully registered Edge to HKEY_CURRENT_USER");
    }
    lines.push_back(kExitLine);
    return lines;
}

class InstallationTest : public testing::Test {
protected:
    void SetUp() override { CleanInstallation(); }
    // Never leaves a link or a volatile parent key to the next test program.
    void TearDown() override {
        RemoveProductFolder();
        DeleteRegistryTree(HKEY_CURRENT_USER, kChromiumParent);
        DeleteRegistryTree(HKEY_CURRENT_USER, kEdgeParent);
    }

    static void CleanInstallation() {
        RemoveProductFolder();
        ASSERT_FALSE(FileExists(ProductFolder())) << "cannot clean " << ProductFolder();
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            DeleteRegistryTree(hive, kChromiumKey);
            DeleteRegistryTree(hive, kEdgeKey);
            DeleteRegistryTree(hive, kFirefoxKey);
        }
        DeleteRegistryTree(HKEY_CURRENT_USER, kChromiumParent);
        DeleteRegistryTree(HKEY_CURRENT_USER, kEdgeParent);
        ExpectNotRegistered(false);
        ExpectNotRegistered(true);
    }

    // A successful deployment from a fresh copy of the host.
    RunResult Deploy(std::vector<std::string> args = {}, const std::string& suffix = "first") {
        const std::string exe = CopyHost(MakeTestFolder(suffix));
        RunResult run = RunByHand(exe, std::move(args));
        EXPECT_FALSE(HasLine(run.log, kRetryLine)) << Joined(run.log);
        return run;
    }
};

// Successful deployments

TEST_F(InstallationTest, FirstDeploymentCopiesWritesAndRegisters) {
    const RunResult run = Deploy();
    EXPECT_EQ(run.exitCode, 0u);
    ExpectRun(run.log, FirstDeploymentLines(false, ExpectedManifest(false).size()));
    ExpectManifestLeadsToDeployedHost(false);
    ExpectRegistered(false);
    EXPECT_FALSE(FileExists(VersionFolder() + "\\Vorelx64.dll"));
    EXPECT_FALSE(FileExists(ManifestPath(true)));
    ExpectNotRegistered(true);
    EXPECT_TRUE(run.boxes.empty());
}

// The manifest goes in through a temporary file that must not stay behind.
TEST_F(InstallationTest, ProductFolderHoldsOnlyVersionFolderAndManifest) {
    Deploy();
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry{};
    HANDLE find = FindFirstFileA((ProductFolder() + "\\*").c_str(), &entry);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{kVersion, "corvanta-native-manifest.json"}));
}

// The copy goes in under a name of its own: what an interrupted copy left
// behind is never taken for the installed host, and nothing else remains.
TEST_F(InstallationTest, CopyCutShortEarlierIsReplacedByAWholeOne) {
    ASSERT_TRUE(CreateDirectoryPath(VersionFolder().c_str()));
    const std::string host = ReadFileBytes(HostExePath());
    WriteFileBytes(VersionFolder() + "\\corvanta-chrome-plugin.exe.partial",
                   host.substr(0, host.size() / 2));
    const RunResult run = Deploy();
    EXPECT_FALSE(HasLine(run.log, "Target Native host already exists, nothing to copy."));
    EXPECT_EQ(ReadFileBytes(VersionFolder() + "\\corvanta-chrome-plugin.exe"), host);
    EXPECT_FALSE(FileExists(VersionFolder() + "\\corvanta-chrome-plugin.exe.partial"));
    ExpectRegistered(false);
}

TEST_F(InstallationTest, SameVersionAgainRewritesManifestAndDropsEngine) {
    Deploy();
    WriteFileBytes(VersionFolder() + "\\Vorelx64.dll", "engine left from a host update");
    // Longer than the real one: no tail may survive the rewrite.
    WriteFileBytes(ManifestPath(false), ExpectedManifest(false) + std::string(4000, ' ') + "tail");
    SetDefaultValue(HKEY_CURRENT_USER, kChromiumKey, "C:\\elsewhere\\old.json");
    SetDefaultValue(HKEY_LOCAL_MACHINE, kChromiumKey, "C:\\elsewhere\\old.json");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kChromiumKey.c_str(), 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Other", 0, REG_SZ, reinterpret_cast<const BYTE*>("kept"), 5);
    RegCloseKey(key);

    const RunResult again = Deploy({}, "again");
    ExpectRun(again.log,
              {"Copying myself...", "Target Native host already exists, nothing to copy.",
               "Extracting manifest..."});
    EXPECT_FALSE(FileExists(VersionFolder() + "\\Vorelx64.dll"));
    ExpectManifestLeadsToDeployedHost(false);
    ExpectRegistered(false);
    char other[16] = {};
    DWORD size = sizeof other;
    EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, kChromiumKey.c_str(), "Other", RRF_RT_REG_SZ, nullptr,
                           other, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(other, "kept");
}

TEST_F(InstallationTest, FirefoxAfterChromiumKeepsBothRegistrations) {
    Deploy();
    const std::string chromiumManifest = ReadFileBytes(ManifestPath(false));
    const RunResult firefox = Deploy({"--firefox"}, "firefox");
    ExpectInOrder(firefox.log,
                  {"Target engine is: Firefox", "Copying myself...",
                   "Target Native host already exists, nothing to copy.", "Writing registry...",
                   "Successfully registered to HKEY_CURRENT_USER"});
    ExpectManifestLeadsToDeployedHost(true);
    ExpectRegistered(true);
    EXPECT_EQ(ReadFileBytes(ManifestPath(false)), chromiumManifest);
    ExpectManifestLeadsToDeployedHost(false);
    ExpectRegistered(false);
}

// Volume serial number and file index: the file itself, whatever its name.
std::optional<std::tuple<DWORD, DWORD, DWORD>> FileIdentity(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = GetFileInformationByHandle(file, &info) != FALSE;
    CloseHandle(file);
    if (!read) return std::nullopt;
    return std::make_tuple(info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
}

// The host started from its own deployment folder is the deployed file: it
// is neither renamed nor copied, so no moment leaves the manifest naming a
// missing executable, and the manifest and keys are written again. Killed
// at any step, what the browser starts is this same whole file. A second
// host running from there meanwhile does not stand in the way.
TEST_F(InstallationTest, HostInItsOwnFolderLeavesItsFileInPlace) {
    Deploy();
    const auto identity = FileIdentity(DeployedExe());
    ASSERT_TRUE(identity.has_value());
    LaunchOptions messaging;
    messaging.args = {kTestOrigin};
    HostProcess running(DeployedExe(), messaging);
    for (int round = 1; round <= 2; ++round) {
        // Both rounds write to the log beside the deployed executable.
        const RunResult run = RunByHand(DeployedExe(), {}, static_cast<size_t>(round));
        ExpectRun(run.log, {"Copying myself...",
                            "Target Native host is the source file itself, nothing to copy.",
                            "Extracting manifest..."});
        EXPECT_FALSE(HasLineStartingWith(run.log, "Moved with result"));
        EXPECT_FALSE(HasLine(run.log, kRetryLine));
        EXPECT_EQ(FileIdentity(DeployedExe()), identity) << "the deployed file was replaced";
        EXPECT_FALSE(FileExists(DeployedExe() + ".tmp"));
        EXPECT_FALSE(FileExists(DeployedExe() + ".partial"));
        ExpectManifestLeadsToDeployedHost(false);
        ExpectRegistered(false);
    }
    running.CloseInput();
    EXPECT_TRUE(running.WaitExit(30s).has_value());
}

// Any spelling of the deployed executable's path (another letter case, a
// relative path) leads to the same file, which is left alone.
struct SpellingCase {
    const char* name;
    std::function<LaunchOptions()> options;
};
void PrintTo(const SpellingCase& c, std::ostream* out) { *out << c.name; }

class SourcePathSpellingTest : public InstallationTest,
                               public testing::WithParamInterface<SpellingCase> {};

TEST_P(SourcePathSpellingTest, IsTheSameFile) {
    Deploy();
    const auto identity = FileIdentity(DeployedExe());
    const RunResult run = RunByHand(DeployedExe(), {}, 1, GetParam().options());
    ExpectRun(run.log, {"Copying myself...",
                        "Target Native host is the source file itself, nothing to copy."});
    EXPECT_EQ(FileIdentity(DeployedExe()), identity);
    EXPECT_FALSE(FileExists(DeployedExe() + ".tmp"));
    ExpectManifestLeadsToDeployedHost(false);
}

INSTANTIATE_TEST_SUITE_P(Spellings, SourcePathSpellingTest,
                         testing::Values(SpellingCase{"OtherLetterCase",
                                                      [] {
                                                          LaunchOptions options;
                                                          options.argument0 =
                                                              VersionFolder() +
                                                              "\\CORVANTA-CHROME-PLUGIN.EXE";
                                                          return options;
                                                      }},
                                         SpellingCase{"RelativePath",
                                                      [] {
                                                          LaunchOptions options;
                                                          options.argument0 = ".\\" + kExeName;
                                                          options.currentDir = VersionFolder();
                                                          return options;
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

// The deployed file is taken as it is and read for the template; when it
// holds none, the running host's own template fills the manifest.
struct FallbackCase {
    const char* name;
    std::function<std::string()> deployedBytes;
    const char* logLine;
    const char* absentLine;
};
void PrintTo(const FallbackCase& c, std::ostream* out) { *out << c.name; }

std::string ThisTestProgram() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return ReadFileBytes(path);
}

class TemplateFallbackTest : public InstallationTest,
                             public testing::WithParamInterface<FallbackCase> {};

TEST_P(TemplateFallbackTest, ManifestComesFromRunningHost) {
    ASSERT_TRUE(CreateDirectoryA(ProductFolder().c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(VersionFolder().c_str(), nullptr));
    const std::string placed = GetParam().deployedBytes();
    WriteFileBytes(DeployedExe(), placed);
    const RunResult run = Deploy();
    ExpectInOrder(run.log,
                  {"Target Native host already exists, nothing to copy.", "Extracting manifest...",
                   GetParam().logLine, "Done", "Successfully registered to HKEY_CURRENT_USER"});
    EXPECT_FALSE(HasLine(run.log, GetParam().absentLine));
    EXPECT_EQ(Lower(ReadManifestPath(false)), Lower(DeployedExe()));
    EXPECT_TRUE(ReadFileBytes(DeployedExe()) == placed) << "the file in place is kept";
    ExpectRegistered(false);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TemplateFallbackTest,
    testing::Values(
        FallbackCase{"NotAnExecutable", [] { return std::string("not an executable"); },
                     "**** Error: Failed to load resource string from file. ",
                     "**** Error: Failed to find resource in file - using the fallback strategy. "},
        FallbackCase{"ExecutableWithoutTemplates", ThisTestProgram,
                     "**** Error: Failed to find resource in file - using the fallback strategy. ",
                     "**** Error: Failed to load resource string from file. "}),
    [](const auto& info) { return std::string(info.param.name); });

// Launch modes that deploy

struct ModeCase {
    const char* name;
    const char* exeName;
    std::vector<std::string> args;
    bool firefox;
    const char* modeLine;  // logged before the deployment, or empty
};
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

const ModeCase kModeCases[] = {
    {"NoArguments", "corvanta-chrome-plugin.exe", {}, false, ""},
    {"FirefoxSwitch", "corvanta-chrome-plugin.exe", {"--firefox"}, true, ""},
    {"Win32Switch", "corvanta-chrome-plugin.exe", {"--win32"}, false, ""},
    {"FirefoxProgramName", "corvanta-firefox-plugin.exe", {}, true, ""},
    {"Update",
     "corvanta-chrome-plugin.exe",
     {"--update"},
     false,
     "Plugin launched with CMD_UPDATE mode"},
    {"UpdateFirefox",
     "corvanta-chrome-plugin.exe",
     {"--update", "--firefox"},
     true,
     "Plugin launched with CMD_UPDATE mode"},
    {"UpdateExeName",
     "corvanta-chrome-plugin-update.exe",
     {},
     false,
     "Plugin launched in update mode via manifest"},
    {"UpdateExeNameCapitalsFirefox",
     "corvanta-firefox-plugin-UPDATE.EXE",
     {},
     true,
     "Plugin launched in update mode via manifest"},
};

class DeployingModeTest : public InstallationTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(DeployingModeTest, DeploysOneFamily) {
    const ModeCase& c = GetParam();
    const std::string exe = CopyHost(MakeTestFolder(), c.exeName);
    const RunResult run = RunByHand(exe, c.args);
    EXPECT_EQ(run.exitCode, 0u);
    std::vector<std::string> expected =
        FirstDeploymentLines(c.firefox, ExpectedManifest(c.firefox).size());
    if (*c.modeLine != '\0') expected.insert(expected.begin(), c.modeLine);
    ExpectRun(run.log, expected);
    EXPECT_FALSE(HasLine(run.log, kRetryLine));
    ExpectManifestLeadsToDeployedHost(c.firefox);
    ExpectRegistered(c.firefox);
    EXPECT_FALSE(FileExists(ManifestPath(!c.firefox)));
    ExpectNotRegistered(!c.firefox);
    EXPECT_TRUE(run.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, DeployingModeTest, testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed hand-started installation starts the same executable again,
// elevated, with "--update" and the switches; that second process deploys
// again and shows its failure. Under Wine "runas" simply starts it.
struct RetryCase {
    const char* name;
    const char* exeName;
    std::vector<std::string> args;
    bool firefox;
    const char* retryArguments;
};
void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.name; }

const RetryCase kRetryCases[] = {
    {"NoArguments", "corvanta-chrome-plugin.exe", {}, false, "--update"},
    {"FirefoxSwitch", "corvanta-chrome-plugin.exe", {"--firefox"}, true, "--update --firefox"},
    {"Win32Switch", "corvanta-chrome-plugin.exe", {"--win32"}, false, "--update --win32"},
    {"BothSwitches",
     "corvanta-chrome-plugin.exe",
     {"--win32", "--firefox"},
     true,
     "--update --firefox --win32"},
    {"FirefoxProgramName", "corvanta-firefox-plugin.exe", {}, true, "--update --firefox"},
};

class ElevatedRetryTest : public InstallationTest, public testing::WithParamInterface<RetryCase> {};

TEST_P(ElevatedRetryTest, RetriesWithUpdateAndSwitches) {
    SKIP_WITHOUT_DISPLAY();
    const RetryCase& c = GetParam();
    // A file where the version folder must go fails both processes.
    ASSERT_TRUE(CreateDirectoryA(ProductFolder().c_str(), nullptr));
    WriteFileBytes(VersionFolder(), "in the way");
    const std::string exe = CopyHost(MakeTestFolder(), c.exeName);
    const RunResult run = RunByHand(exe, c.args, 2);
    EXPECT_EQ(run.exitCode, 0u);
    const std::string target =
        std::string("Target engine is: ") + (c.firefox ? "Firefox" : "Chromium");
    ExpectInOrder(run.log, {target, "Created directory with result: 0", kRetryLine});
    const auto code = std::find_if(run.log.begin(), run.log.end(), [](const std::string& line) {
        return line.rfind("Execution code is: ", 0) == 0;
    });
    ASSERT_NE(code, run.log.end()) << Joined(run.log);
    EXPECT_GT(std::stoi(code->substr(19)), 32) << *code;
    EXPECT_FALSE(HasLineStartingWith(
        run.log, "**** Error: Error during the execution the elevated process"));
    // The retry: the same path as launched, its own parameters, then a
    // deployment that reports the failure in its box.
    ExpectInOrder(run.log, {"With command line: " + exe + " " + c.retryArguments + " ",
                            "Plugin launched with CMD_UPDATE mode", target,
                            "Created directory with result: 0"});
    EXPECT_EQ(CountLine(run.log, target), 2u);
    EXPECT_EQ(CountLine(run.log, kRetryLine), 1u) << "the retry does not retry";
    EXPECT_TRUE(BoxesOf(run, true).empty()) << "the hand-started process shows nothing";
    const auto retryBoxes = BoxesOf(run, false);
    ASSERT_EQ(retryBoxes.size(), 1u);
    ExpectDeploymentBox(retryBoxes[0], FolderDialogText(VersionFolder()));
}

INSTANTIATE_TEST_SUITE_P(Modes, ElevatedRetryTest, testing::ValuesIn(kRetryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The retry names the executable by argument 0; when nothing is there the
// shell cannot start it, and the hand-started process says so in its own
// box. (Argument 0 also gives no version, so the deployment fails first.)
TEST_F(InstallationTest, RetryThatCannotStartIsReported) {
    SKIP_WITHOUT_DISPLAY();
    const std::string exe = CopyHost(MakeTestFolder());
    LaunchOptions options;
    options.argument0 = MakeTestFolder("elsewhere") + "\\missing\\" + kExeName;
    const RunResult run = RunByHand(exe, {}, 1, options);
    EXPECT_EQ(run.exitCode, 0u);
    ExpectRun(run.log,
              {kRetryLine, "Execution code is: 2",
               "**** Error: Error during the execution the elevated process: 2", kExitLine});
    ASSERT_EQ(run.boxes.size(), 1u);
    const SeenBox& box = run.boxes[0];
    EXPECT_EQ(box.pid, run.pid);
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text,
              "The installation of the advanced functions for Corvanta was not complete. Please "
              "try again.");
    EXPECT_TRUE(box.hasIcon);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
}

// Failures, with dialogs and without

struct FailureCase {
    const char* name;
    // Prepares the failure; returns the executable to start.
    std::function<std::string()> prepare;
    std::function<std::vector<std::string>()> lines;  // logged, in order
    // The text of the one box, or nothing when this failure shows none.
    std::function<std::optional<std::string>()> box;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class DeploymentFailureTest : public InstallationTest,
                              public testing::WithParamInterface<std::tuple<FailureCase, bool>> {};

// A deployed host, to be started from its own folder.
// Suppressed (a hand start): no box from that process, the elevated retry
// meets the same failure and shows it. Clear ("--update"): the box, and no
// retry.
TEST_P(DeploymentFailureTest, ShowsOneBoxWhereDue) {
    SKIP_WITHOUT_DISPLAY();
    const auto& [c, suppressed] = GetParam();
    const std::string exe = c.prepare();
    if (HasFatalFailure()) return;
    const std::vector<std::string> args =
        suppressed ? std::vector<std::string>{} : std::vector<std::string>{"--update"};
    const RunResult run = RunByHand(exe, args, suppressed ? 2 : 1);
    EXPECT_EQ(run.exitCode, 0u);
    ExpectInOrder(run.log, c.lines());
    EXPECT_EQ(HasLine(run.log, kRetryLine), suppressed);
    const auto rootBoxes = BoxesOf(run, true);
    const auto retryBoxes = BoxesOf(run, false);
    EXPECT_TRUE((suppressed ? rootBoxes : retryBoxes).empty()) << "a box from the wrong process";
    const auto& shown = suppressed ? retryBoxes : rootBoxes;
    const auto expected = c.box();
    ASSERT_EQ(shown.size(), expected ? 1u : 0u);
    if (expected) ExpectDeploymentBox(shown[0], *expected);
}

std::vector<std::string> VersionLines(const std::string& version) {
    return {"Using folder for deployment: " + VersionFolder(version),
            "**** Error: The version \"" + version + "\" cannot be used as a folder name. ",
            kExitLine};
}

FailureCase VersionCase(const char* name, const std::string& version) {
    return {
        name, [version] { return HostWithVersion(MakeTestFolder(), version); },
        [version] { return VersionLines(version); },
        [version] { return std::optional<std::string>(FolderDialogText(VersionFolder(version))); }};
}

const FailureCase kFailureCases[] = {
    {"FileWhereFolderGoes",
     [] {
         CreateDirectoryA(ProductFolder().c_str(), nullptr);
         WriteFileBytes(VersionFolder(), "in the way");
         return CopyHost(MakeTestFolder());
     },
     [] {
         return std::vector<std::string>{"Using folder for deployment: " + VersionFolder(),
                                         "Created directory with result: 0", kExitLine};
     },
     [] { return std::optional<std::string>(FolderDialogText(VersionFolder())); }},
    {"CopyFails",
     [] {
         MakeUnwritableVersionFolder();
         return CopyHost(MakeTestFolder());
     },
     [] {
         return std::vector<std::string>{
             "Created directory with result: 1", "Copying myself...",
             "**** Error: Failed to copy new executable to the deployment folder. ", kExitLine};
     },
     [] {
         return std::optional<std::string>(
             MaintenanceErrorText("Error copying native host to:\r\n" + DeployedExe()));
     }},
    {"ManifestNotWritten",
     [] {
         CreateDirectoryA(ProductFolder().c_str(), nullptr);
         CreateDirectoryA(ManifestPath(false).c_str(), nullptr);
         return CopyHost(MakeTestFolder());
     },
     [] {
         return std::vector<std::string>{"Extracting manifest...", "Extracting failed",
                                         "**** Error: Failed to extract manifest. ", kExitLine};
     },
     [] {
         return std::optional<std::string>(
             MaintenanceErrorText("Error copying manifest file to:\r\n" + ManifestPath(false)));
     }},
    {"PerUserKeyNotCreated",
     [] {
         // A non-volatile key cannot be created below a volatile one.
         HKEY parent = nullptr;
         RegCreateKeyExA(HKEY_CURRENT_USER, kChromiumParent.c_str(), 0, nullptr,
                         REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &parent, nullptr);
         RegCloseKey(parent);
         return CopyHost(MakeTestFolder());
     },
     [] {
         return std::vector<std::string>{
             "Writing registry...", "**** Error: Failed to create the registry key. ", kExitLine};
     },
     [] {
         return std::optional<std::string>(
             RegistryErrorText("Error registering Corvanta Native Host"));
     }},
    // Edge's key counts as Chrome's: a Chromium-family installation that
    // Edge cannot find is a failed one.
    {"EdgeUserKeyNotCreated",
     [] {
         HKEY parent = nullptr;
         RegCreateKeyExA(HKEY_CURRENT_USER, kEdgeParent.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                         KEY_WRITE, nullptr, &parent, nullptr);
         RegCloseKey(parent);
         return CopyHost(MakeTestFolder());
     },
     [] {
         return std::vector<std::string>{
             "Writing registry...", "Successfully registered to HKEY_CURRENT_USER",
             "Successfully registered Edge to HKEY_LOCAL_MACHINE",
             "**** Error: Failed to create the Edge registry key. ", kExitLine};
     },
     [] {
         return std::optional<std::string>(
             RegistryErrorText("Error registering Corvanta Native Host"));
     }},
    VersionCase("EmptyVersion", ""),
    VersionCase("DotVersion", "."),
    VersionCase("DotDotVersion", ".."),
    VersionCase("BackslashVersion", "2\\0"),
    VersionCase("SlashVersion", "2/0"),
    VersionCase("ColonVersion", "C:2"),
};

INSTANTIATE_TEST_SUITE_P(Failures, DeploymentFailureTest,
                         testing::Combine(testing::ValuesIn(kFailureCases), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Suppressed" : "_Dialogs");
                         });

// A version that cannot be a folder name deploys nothing at all: no
// executable in the product folder itself, no manifest with a root-relative
// "path", no registration.
TEST_F(InstallationTest, UnusableVersionDeploysNothing) {
    const std::vector<std::string> versions = {"", ".", "..", "..\\.."};
    for (size_t i = 0; i < versions.size(); ++i) {
        const std::string& version = versions[i];
        RunByHand(HostWithVersion(MakeTestFolder(std::to_string(i)), version), {"--update"});
        EXPECT_FALSE(FileExists(ProductFolder() + "\\" + kExeName)) << '"' << version << '"';
        EXPECT_FALSE(FileExists(RoamingFolder() + "\\" + kExeName)) << '"' << version << '"';
        EXPECT_FALSE(FileExists(RoamingFolder() + "\\..\\" + kExeName)) << '"' << version << '"';
        EXPECT_FALSE(FileExists(ManifestPath(false))) << '"' << version << '"';
        ExpectNotRegistered(false);
    }
}

// A manifest that cannot be replaced stays as it was: the browser keeps a
// whole, working manifest. The deployment reports the failure.
struct BlockerCase {
    const char* name;
    // Keeps the manifest from being replaced while the returned handle is
    // open (or for good, with no handle).
    std::function<HANDLE()> block;
};
void PrintTo(const BlockerCase& c, std::ostream* out) { *out << c.name; }

class ManifestNotReplacedTest : public InstallationTest,
                                public testing::WithParamInterface<BlockerCase> {};

TEST_P(ManifestNotReplacedTest, PreviousManifestStays) {
    Deploy();
    std::string previous = ReadFileBytes(ManifestPath(false));
    previous.replace(previous.find(kVersion), kVersion.size(), "1.9.9");
    WriteFileBytes(ManifestPath(false), previous);
    HANDLE held = GetParam().block();
    const RunResult run = RunByHand(CopyHost(MakeTestFolder("again")), {"--update"});
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    ExpectInOrder(run.log, {"Extracting manifest...", "Extracting failed",
                            "**** Error: Failed to extract manifest. "});
    EXPECT_FALSE(HasLine(run.log, "Writing registry..."));
    EXPECT_EQ(ReadFileBytes(ManifestPath(false)), previous);
}

INSTANTIATE_TEST_SUITE_P(Blockers, ManifestNotReplacedTest,
                         testing::Values(
                             // Open without delete sharing: Windows and Wine refuse to replace it.
                             BlockerCase{"HeldOpenByReader",
                                         [] {
                                             HANDLE held = CreateFileA(
                                                 ManifestPath(false).c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr);
                                             EXPECT_NE(held, INVALID_HANDLE_VALUE);
                                             return held;
                                         }},
                             // The new text cannot even be written.
                             BlockerCase{"NewTextNotWritable",
                                         [] {
                                             EXPECT_TRUE(CreateDirectoryA(
                                                 (ManifestPath(false) + ".tmp").c_str(), nullptr));
                                             return INVALID_HANDLE_VALUE;
                                         }}),
                         [](const auto& info) { return std::string(info.param.name); });

// The manifest is UTF-8 whatever the version's characters: a browser's
// strict parser reads the "path" back and it leads to the deployed host.
TEST_F(InstallationTest, NonAsciiVersionIsWrittenAsUtf8) {
    const std::u16string version = u"2.0\u00e9";
    const std::string exe = HostWithVersion(MakeTestFolder(), version);
    const RunResult run = RunByHand(exe);
    EXPECT_FALSE(HasLine(run.log, kRetryLine)) << Joined(run.log);
    std::string expected = ExpectedManifest(false);
    expected.replace(expected.find(kVersion), kVersion.size(), "2.0\xC3\xA9");
    const std::string bytes = ReadFileBytes(ManifestPath(false));
    EXPECT_EQ(bytes, expected);
    const auto manifest = nlohmann::json::parse(bytes, nullptr, false);
    ASSERT_FALSE(manifest.is_discarded());
    const std::string path = manifest.value("path", "");
    EXPECT_EQ(path, "2.0\xC3\xA9\\" + kExeName);
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                           static_cast<int>(path.size()), nullptr, 0);
    ASSERT_GT(length, 0) << "not UTF-8";
    std::wstring widePath(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), widePath.data(),
                        length);
    const std::string product = ProductFolder();
    const std::wstring deployed = std::wstring(product.begin(), product.end()) + L"\\" + widePath;
    EXPECT_NE(GetFileAttributesW(deployed.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(deployed, std::wstring(product.begin(), product.end()) + L"\\2.0\u00e9\\" +
                            std::wstring(kExeName.begin(), kExeName.end()));
}

// The template is read from the deployed copy, the executable the manifest
// names, not from the running host.
TEST_F(InstallationTest, TemplateComesFromDeployedCopy) {
    const std::string real = "\"description\": \"Corvanta Native Messaging API Host\"";
    const std::string other = "\"description\": \"Corvanta Native Messaging API Copy\"";
    std::string bytes = ReadFileBytes(HostExePath());
    size_t replaced = 0;
    for (size_t at = bytes.find(real); at != std::string::npos; at = bytes.find(real, at)) {
        bytes.replace(at, real.size(), other);
        ++replaced;
    }
    ASSERT_EQ(replaced, 2u) << "both templates carry the description";
    ASSERT_TRUE(CreateDirectoryA(ProductFolder().c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(VersionFolder().c_str(), nullptr));
    WriteFileBytes(DeployedExe(), bytes);
    const RunResult run = Deploy();
    EXPECT_FALSE(HasLineStartingWith(run.log, "**** Error")) << Joined(run.log);
    std::string expected = ExpectedManifest(false);
    expected.replace(expected.find(real), real.size(), other);
    EXPECT_EQ(ReadFileBytes(ManifestPath(false)), expected);
}

}  // namespace
