// Installation as a browser later finds it: the executable started by hand
// copies itself into a version folder under the roaming application data,
// writes the host manifest beside the version folders and registers it.
#include "support/deployment_support.h"
#include "support/log_lines.h"

#include "base/directory_listing.h"
#include "base/paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace deploy;
using BF = BrowserFamily;

// The Chromium family's manifest, by its name in the product folder.
std::string ManifestName() {
    const std::string path = ManifestPath(BF::Chromium);
    return path.substr(path.find_last_of('\\') + 1);
}

TEST_F(InstallationTest, FirstDeploymentCopiesWritesAndRegisters) {
    const RunResult run = Deploy();
    EXPECT_EQ(run.exitCode, 0u);
    ExpectRun(run.log, FirstDeploymentLines(BF::Chromium, ExpectedManifest(BF::Chromium).size()));
    ExpectManifestLeadsToDeployedHost(BF::Chromium);
    ExpectRegistered(BF::Chromium);
    EXPECT_FALSE(FileExists(VersionFolder() + "\\" + kEngineFileName));
    EXPECT_FALSE(FileExists(ManifestPath(BF::Firefox)));
    ExpectNotRegistered(BF::Firefox);
    EXPECT_TRUE(run.boxes.empty());
}

// Started from a console in its folder by the name typed ("cmd /c
// corvanta-chrome-plugin"), argument 0 is that bare name: the copy and its
// version come from the host's own file all the same. A bare name with
// ".exe" and a relative one are the same case.
TEST_F(InstallationTest, StartedByNameFromAConsoleDeploysItsOwnFile) {
    for (const std::string name :
         {"corvanta-chrome-plugin", "corvanta-chrome-plugin.exe", ".\\corvanta-chrome-plugin"}) {
        SCOPED_TRACE(name);
        CleanInstallation();
        const std::string exe = CopyHost(MakeTestFolder("console"));
        LaunchOptions options;
        options.argument0 = name;
        const RunResult run = RunByHand(exe, {}, 1, options);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_TRUE(HasLine(run.log, kLogCommandLine + name + " ")) << Joined(run.log);
        ExpectInOrder(run.log,
                      FirstDeploymentLines(BF::Chromium, ExpectedManifest(BF::Chromium).size()));
        EXPECT_FALSE(HasLine(run.log, kRetryLine));
        ExpectManifestLeadsToDeployedHost(BF::Chromium);
        ExpectRegistered(BF::Chromium);
        EXPECT_TRUE(run.boxes.empty());
    }
}

// The manifest goes in through a temporary file that must not stay behind.
TEST_F(InstallationTest, ProductFolderHoldsOnlyVersionFolderAndManifest) {
    Deploy();
    std::vector<std::string> names;
    ASSERT_TRUE(ForEachListedEntry(
        ProductFolder() + "\\*",
        [&names](const WIN32_FIND_DATAA& entry) { names.push_back(entry.cFileName); }));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{kVersion, ManifestName()}));
}

// The copy goes in under a name of its own: what an interrupted copy left
// behind is never taken for the installed host, and nothing else remains.
TEST_F(InstallationTest, CopyCutShortEarlierIsReplacedByAWholeOne) {
    ASSERT_TRUE(CreateDirectoryPath(VersionFolder().c_str()));
    const std::string host = ReadFileBytes(HostExePath());
    WriteFileBytes(DeployedExe() + ".partial", host.substr(0, host.size() / 2));
    const RunResult run = Deploy();
    EXPECT_FALSE(HasLine(run.log, kLogTargetExists));
    EXPECT_EQ(ReadFileBytes(DeployedExe()), host);
    EXPECT_FALSE(FileExists(DeployedExe() + ".partial"));
    ExpectRegistered(BF::Chromium);
}

TEST_F(InstallationTest, SameVersionAgainRewritesManifestAndDropsEngine) {
    Deploy();
    WriteFileBytes(VersionFolder() + "\\" + kEngineFileName, "engine left from a host update");
    // Longer than the real one: no tail may survive the rewrite.
    WriteFileBytes(ManifestPath(BF::Chromium),
                   ExpectedManifest(BF::Chromium) + std::string(4000, ' ') + "tail");
    SetDefaultValue(HKEY_CURRENT_USER, kChromiumKey, "C:\\elsewhere\\old.json");
    SetDefaultValue(HKEY_LOCAL_MACHINE, kChromiumKey, "C:\\elsewhere\\old.json");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kChromiumKey.c_str(), 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Other", 0, REG_SZ, reinterpret_cast<const BYTE*>("kept"), 5);
    RegCloseKey(key);

    const RunResult again = Deploy({}, "again");
    ExpectRun(again.log, {kLogCopyingMyself, kLogTargetExists, kLogExtractingManifest});
    EXPECT_FALSE(FileExists(VersionFolder() + "\\" + kEngineFileName));
    ExpectManifestLeadsToDeployedHost(BF::Chromium);
    ExpectRegistered(BF::Chromium);
    char other[16] = {};
    DWORD size = sizeof other;
    EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, kChromiumKey.c_str(), "Other", RRF_RT_REG_SZ, nullptr,
                           other, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(other, "kept");
}

TEST_F(InstallationTest, FirefoxAfterChromiumKeepsBothRegistrations) {
    Deploy();
    const std::string chromiumManifest = ReadFileBytes(ManifestPath(BF::Chromium));
    const RunResult firefox = Deploy({"--firefox"}, "firefox");
    ExpectInOrder(firefox.log,
                  {LogLine(kLogTargetFamily, "Firefox"), kLogCopyingMyself, kLogTargetExists,
                   kLogWritingRegistry, "Successfully registered to HKEY_CURRENT_USER"});
    ExpectManifestLeadsToDeployedHost(BF::Firefox);
    ExpectRegistered(BF::Firefox);
    EXPECT_EQ(ReadFileBytes(ManifestPath(BF::Chromium)), chromiumManifest);
    ExpectManifestLeadsToDeployedHost(BF::Chromium);
    ExpectRegistered(BF::Chromium);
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
        ExpectRun(run.log, {kLogCopyingMyself, kLogTargetIsSource, kLogExtractingManifest});
        EXPECT_FALSE(HasLineStartingWith(run.log, "Moved with result"));
        EXPECT_FALSE(HasLine(run.log, kRetryLine));
        EXPECT_EQ(FileIdentity(DeployedExe()), identity) << "the deployed file was replaced";
        EXPECT_FALSE(FileExists(DeployedExe() + ".tmp"));
        EXPECT_FALSE(FileExists(DeployedExe() + ".partial"));
        ExpectManifestLeadsToDeployedHost(BF::Chromium);
        ExpectRegistered(BF::Chromium);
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
    ExpectRun(run.log, {kLogCopyingMyself, kLogTargetIsSource});
    EXPECT_EQ(FileIdentity(DeployedExe()), identity);
    EXPECT_FALSE(FileExists(DeployedExe() + ".tmp"));
    ExpectManifestLeadsToDeployedHost(BF::Chromium);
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
    std::string logLine;
    std::string absentLine;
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
    ExpectInOrder(run.log, {kLogTargetExists, kLogExtractingManifest, GetParam().logLine, kLogDone,
                            "Successfully registered to HKEY_CURRENT_USER"});
    EXPECT_FALSE(HasLine(run.log, GetParam().absentLine));
    EXPECT_EQ(Lower(ReadManifestPath(BF::Chromium)), Lower(DeployedExe()));
    EXPECT_TRUE(ReadFileBytes(DeployedExe()) == placed) << "the file in place is kept";
    ExpectRegistered(BF::Chromium);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TemplateFallbackTest,
    testing::Values(FallbackCase{"NotAnExecutable", [] { return std::string("not an executable"); },
                                 ErrorLine(kErrorResourceFileNotLoaded),
                                 ErrorLine(kErrorResourceNotInFile)},
                    FallbackCase{"ExecutableWithoutTemplates", ThisTestProgram,
                                 ErrorLine(kErrorResourceNotInFile),
                                 ErrorLine(kErrorResourceFileNotLoaded)}),
    [](const auto& info) { return std::string(info.param.name); });

// The manifest is UTF-8 whatever the version's characters: a browser's
// strict parser reads the "path" back and it leads to the deployed host.
TEST_F(InstallationTest, NonAsciiVersionIsWrittenAsUtf8) {
    const std::u16string version = u"2.0\u00e9";
    const std::string exe = HostWithVersion(MakeTestFolder(), version);
    const RunResult run = RunByHand(exe);
    EXPECT_FALSE(HasLine(run.log, kRetryLine)) << Joined(run.log);
    std::string expected = ExpectedManifest(BF::Chromium);
    expected.replace(expected.find(kVersion), kVersion.size(), "2.0\xC3\xA9");
    const std::string bytes = ReadFileBytes(ManifestPath(BF::Chromium));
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
    EXPECT_FALSE(HasLineStartingWith(run.log, ErrorLinePrefix())) << Joined(run.log);
    std::string expected = ExpectedManifest(BF::Chromium);
    expected.replace(expected.find(real), real.size(), other);
    EXPECT_EQ(ReadFileBytes(ManifestPath(BF::Chromium)), expected);
}

}  // namespace
