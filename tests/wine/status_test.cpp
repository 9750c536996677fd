// "--status": the report on what a browser would find, from the registry to
// the deployed executable. The test program shares the roaming folder and
// the registry with the other installation tests and runs alone.
#include "support/browser_harness.h"
#include "support/installation_support.h"
#include "support/log_lines.h"

#include "build_settings.h"

#include <gtest/gtest.h>

#include <functional>

using namespace harness;
using namespace install;

namespace {

const std::string kVersion = kHostVersion;

struct StatusRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string report;  // what came out of standard output
};

// Runs "--status" with standard output on a pipe, as a support person's
// script or console would read it.
StatusRun RunStatus(const std::string& exe = "") {
    LaunchOptions options;
    options.args = {"--status"};
    HostProcess host(exe.empty() ? CopyHost(MakeTestFolder("status")) : exe, options);
    StatusRun run;
    run.report = host.ReadAllRaw(20s);
    const auto code = host.WaitExit(20s);
    EXPECT_TRUE(code.has_value());
    if (code) run.exitCode = *code;
    return run;
}

class StatusTest : public testing::Test {
protected:
    void SetUp() override {
        CleanInstallation();
        const std::string exe = CopyHost(MakeTestFolder("installer"));
        ASSERT_EQ(RunByHand(exe).exitCode, 0u);
        ASSERT_EQ(RunByHand(exe, {"--firefox"}).exitCode, 0u);
    }
    void TearDown() override { CleanInstallation(); }
};

void ExpectHas(const std::string& report, const std::string& part) {
    EXPECT_NE(report.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << report;
}

TEST_F(StatusTest, HealthyInstallationIsHealthy) {
    const auto before = TreeContents(ProductFolder());
    const StatusRun run = RunStatus();
    EXPECT_EQ(run.exitCode, 0u) << run.report;
    ExpectHas(run.report, "Host: " + kVersion + " (");
    ExpectHas(run.report, "Product folder: " + ProductFolder() + "\r\n");
    for (const std::string& key : AllHostKeys()) {
        const BrowserFamily family = key == HostKey(BrowserFamily::Firefox)
                                         ? BrowserFamily::Firefox
                                         : BrowserFamily::Chromium;
        for (const char* hive : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}) {
            ExpectHas(run.report, "    " + std::string(hive) + "\\" + key +
                                      "\r\n        manifest: " + ManifestPath(family) +
                                      "\r\n        file: present, valid JSON\r\n");
        }
        // The installation writes the machine's native view only.
        ExpectHas(run.report, "    " + Machine32Label(key) + "\r\n        not registered\r\n");
    }
    ExpectHas(run.report, "path: " + kVersion + "\\corvanta-chrome-plugin.exe -> " +
                              DeployedExe(kVersion) + " (present)\r\n");
    ExpectHas(run.report, "allowed extensions: " + std::string(FirefoxExtensionIds[0]) + ", ");
    ExpectHas(run.report, "allowed origins: chrome-extension://");
    ExpectHas(run.report, "Deployed versions: " + kVersion + " (newest first)\r\n");
    ExpectHas(run.report, "Engine library: " + VersionFolder(kVersion) +
                              "\\Vorelx64.dll: absent (the host asks the extension for it)\r\n");
    ExpectHas(run.report,
              "Log of the deployed host: " + VersionFolder(kVersion) + "\\native-corvanta.log");
    ExpectHas(run.report, "\r\nEverything a browser needs is in place.\r\n");
    EXPECT_EQ(TreeContents(ProductFolder()), before) << "the report changes nothing";
}

// The engine library the extension sent lies beside the newest version; the
// report judges its signer against the host running the report (signed by
// the test PKI's publisher A here).
struct EngineCase {
    const char* name;
    std::function<std::string()> engine;  // the file put beside the newest version
    const char* words;                    // the publisher check's words
    DWORD exitCode;
};
void PrintTo(const EngineCase& c, std::ostream* out) { *out << c.name; }

class EngineStatusTest : public StatusTest, public testing::WithParamInterface<EngineCase> {};

TEST_P(EngineStatusTest, ReportsThePublisherCheck) {
    ASSERT_TRUE(CopyFileA(GetParam().engine().c_str(),
                          (VersionFolder(kVersion) + "\\Vorelx64.dll").c_str(), FALSE));
    const std::string signedHost = MakeTestFolder("signed-host") + "\\corvanta-chrome-plugin.exe";
    ASSERT_TRUE(CopyFileA(SignedTestFile("host-a.exe").c_str(), signedHost.c_str(), FALSE));
    const StatusRun run = RunStatus(signedHost);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.report;
    ExpectHas(run.report, "Engine library: " + VersionFolder(kVersion) +
                              "\\Vorelx64.dll: present, " + GetParam().words + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Engines, EngineStatusTest,
    testing::Values(EngineCase{"SamePublisher", [] { return SignedTestFile("engine-a.dll"); },
                               "same publisher", 0},
                    EngineCase{"OtherPublisher", [] { return SignedTestFile("engine-b.dll"); },
                               "signed by another publisher", 1},
                    EngineCase{"Unsigned", [] { return StandinEnginePath(); }, "no valid signature",
                               1}),
    [](const auto& info) { return std::string(info.param.name); });

// Each break of the chain a browser follows is named as the broken part.
struct BreakCase {
    const char* name;
    std::function<void()> breakIt;
    std::function<std::string()> problem;
};
void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class BrokenInstallationTest : public StatusTest, public testing::WithParamInterface<BreakCase> {};

TEST_P(BrokenInstallationTest, NamesTheBrokenPart) {
    GetParam().breakIt();
    const StatusRun run = RunStatus();
    EXPECT_EQ(run.exitCode, 1u) << run.report;
    ExpectHas(run.report, "\r\nProblems:\r\n");
    ExpectHas(run.report, "    " + GetParam().problem() + "\r\n");
    EXPECT_EQ(run.report.find("Everything a browser needs is in place."), std::string::npos);
}

std::string ChromiumUserKey() {
    return "Chromium family, HKEY_CURRENT_USER\\" + HostKey(BrowserFamily::Chromium);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, BrokenInstallationTest,
    testing::Values(
        // Under Wine the installation wrote both hives; the value goes from both.
        BreakCase{
            "RegistryValueRemoved",
            [] {
                for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
                    HKEY key = nullptr;
                    ASSERT_EQ(RegOpenKeyExA(hive, HostKey(BrowserFamily::Chromium).c_str(), 0,
                                            KEY_SET_VALUE, &key),
                              ERROR_SUCCESS);
                    EXPECT_EQ(RegDeleteValueA(key, nullptr), ERROR_SUCCESS);
                    RegCloseKey(key);
                }
            },
            [] { return ChromiumUserKey() + ": the key has no default value naming a manifest"; }},
        BreakCase{"RegistryKeyRemoved",
                  [] {
                      for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
                          DeleteRegistryTree(hive, HostKey(BrowserFamily::Firefox));
                      }
                  },
                  [] {
                      return "Firefox: not registered: no registry key names the manifest " +
                             ManifestPath(BrowserFamily::Firefox);
                  }},
        // Edge reads its own key: Chrome's does not serve it.
        BreakCase{"EdgeKeyRemoved",
                  [] {
                      for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
                          DeleteRegistryTree(hive, EdgeHostKey());
                      }
                  },
                  [] {
                      return "Chromium family: not registered for Edge: no registry key names "
                             "the manifest " +
                             ManifestPath(BrowserFamily::Chromium);
                  }},
        // What a deployment without the roaming folder registered: a path
        // each browser resolves against its own current drive.
        BreakCase{"ValueRelativeToTheDrive",
                  [] {
                      const std::string full = ManifestPath(BrowserFamily::Chromium);
                      SetDefaultValue(HKEY_CURRENT_USER, HostKey(BrowserFamily::Chromium),
                                      full.substr(2));
                  },
                  [] {
                      return ChromiumUserKey() + ": the value " +
                             ManifestPath(BrowserFamily::Chromium).substr(2) +
                             " is not an absolute path inside the product folder " +
                             ProductFolder();
                  }},
        // It leads to the right manifest, but through a level that leaves
        // the product folder: no deployment writes such a value.
        BreakCase{"ValueLeavingTheProductFolder",
                  [] {
                      SetDefaultValue(HKEY_CURRENT_USER, HostKey(BrowserFamily::Chromium),
                                      ProductFolder() +
                                          "\\..\\Corvanta\\corvanta-native-manifest.json");
                  },
                  [] {
                      return ChromiumUserKey() + ": the value " + ProductFolder() +
                             "\\..\\Corvanta\\corvanta-native-manifest.json is not an absolute "
                             "path inside the product folder " +
                             ProductFolder();
                  }},
        BreakCase{"ManifestDeleted",
                  [] { ASSERT_TRUE(DeleteFileA(ManifestPath(BrowserFamily::Chromium).c_str())); },
                  [] {
                      return ChromiumUserKey() + ": the manifest " +
                             ManifestPath(BrowserFamily::Chromium) + " does not exist";
                  }},
        BreakCase{"ManifestNotJson",
                  [] {
                      WriteFileBytes(ManifestPath(BrowserFamily::Firefox),
                                     "{\"path\": \"2.0.2\\corvanta-chrome-plugin.exe\"}");
                  },
                  [] {
                      return "Firefox, HKEY_CURRENT_USER\\" + HostKey(BrowserFamily::Firefox) +
                             ": the manifest " + ManifestPath(BrowserFamily::Firefox) +
                             " is not valid JSON (an unknown escape at byte 16)";
                  }},
        BreakCase{"ExecutableDeleted",
                  [] { ASSERT_TRUE(DeleteFileA(DeployedExe(kVersion).c_str())); },
                  [] {
                      return ChromiumUserKey() + ": the executable " + DeployedExe(kVersion) +
                             " named by the manifest's \"path\" does not exist";
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// A 32-bit installer (or an earlier version of one) wrote the machine's
// 32-bit view, which the browsers read as well: the report follows what it
// names as it does for the other keys.
struct ThirtyTwoBitCase {
    const char* name;
    std::function<std::string()> value;  // the value written under Chrome's key
    DWORD exitCode;
    std::function<std::string()> expected;  // a part of the report
};
void PrintTo(const ThirtyTwoBitCase& c, std::ostream* out) { *out << c.name; }

class ThirtyTwoBitViewTest : public StatusTest,
                             public testing::WithParamInterface<ThirtyTwoBitCase> {};

TEST_P(ThirtyTwoBitViewTest, IsReported) {
    const std::string key = HostKey(BrowserFamily::Chromium);
    SetMachine32Value(key, GetParam().value());
    // A view of its own: the native view still names the product's manifest.
    ASSERT_EQ(ReadRegistryDefault(HKEY_LOCAL_MACHINE, key), ManifestPath(BrowserFamily::Chromium));
    const StatusRun run = RunStatus();
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.report;
    ExpectHas(run.report, "    " + Machine32Label(key) +
                              "\r\n        manifest: " + GetParam().value() + "\r\n");
    ExpectHas(run.report, GetParam().expected());
}

const std::string kForeignManifest = "C:\\Program Files (x86)\\Corvanta\\manifest.json";

INSTANTIATE_TEST_SUITE_P(
    Values, ThirtyTwoBitViewTest,
    testing::Values(ThirtyTwoBitCase{
                        "ProductsManifest", [] { return ManifestPath(BrowserFamily::Chromium); }, 0,
                        [] {
                            return ManifestPath(BrowserFamily::Chromium) +
                                   "\r\n        file: present, valid JSON\r\n        name: " +
                                   NativeHostName + ", type: stdio\r\n";
                        }},
                    ThirtyTwoBitCase{"MissingManifest", [] { return kForeignManifest; }, 1,
                                     [] {
                                         return "\r\nProblems:\r\n    Chromium family, " +
                                                Machine32Label(HostKey(BrowserFamily::Chromium)) +
                                                ": the manifest " + kForeignManifest +
                                                " does not exist\r\n";
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// A value naming a pipe: opening it connects at once, but a read would
// wait for the server for ever. The report must not wait on it.
TEST_F(StatusTest, PipeNamedAsTheManifestIsNoManifestAndNoWait) {
    const std::string pipe =
        "\\\\.\\pipe\\corvanta-status-" + std::to_string(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 4,
                                           4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    SetDefaultValue(HKEY_CURRENT_USER, HostKey(BrowserFamily::Chromium), pipe);
    const StatusRun run = RunStatus();
    CloseHandle(server);
    EXPECT_EQ(run.exitCode, 1u) << run.report;
    ExpectHas(run.report, "        manifest: " + pipe +
                              "\r\n        file: present, not a file (a pipe or a device), not "
                              "read\r\n");
    // No deployment names a pipe: the value is the first fault.
    ExpectHas(run.report, "    " + ChromiumUserKey() + ": the value " + pipe +
                              " is not an absolute path inside the product folder " +
                              ProductFolder() + "\r\n");
}

// The deployed host's log held open by another program without sharing it
// for writing (a log viewer): the report names it under its line, with the
// reason. A browser needs no log, so the verdict stays healthy.
TEST_F(StatusTest, ALogHeldShutIsNamedWithItsReason) {
    const std::string log = VersionFolder(kVersion) + "\\native-corvanta.log";
    WriteFileBytes(log, "earlier lines\r\n");
    const HANDLE holder = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE) << GetLastError();
    const StatusRun held = RunStatus();
    CloseHandle(holder);
    EXPECT_EQ(held.exitCode, 0u) << held.report;
    ExpectHas(held.report, "Log of the deployed host: " + log +
                               "\r\n    cannot be written: another program holds it open "
                               "without sharing it for writing (error 32)\r\nLog of this run: ");
    const StatusRun free = RunStatus();
    EXPECT_EQ(free.report.find("cannot be written"), std::string::npos) << free.report;
    EXPECT_EQ(ReadFileBytes(log), "earlier lines\r\n") << "the report changes nothing";
}

// Started without standard output (by hand, from Explorer), the report is a
// message box and goes to the log.
TEST_F(StatusTest, WithoutStandardOutputShowsABoxAndLogs) {
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE(DeleteFileA(DeployedExe(kVersion).c_str()));
    const std::string exe = CopyHost(MakeTestFolder("by-hand"));
    const RunResult run = RunByHand(exe, {"--status"});
    EXPECT_EQ(run.exitCode, 1u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].caption, "Corvanta Error");
    EXPECT_TRUE(run.boxes[0].hasIcon);
    EXPECT_EQ(run.boxes[0].text.rfind("Corvanta native host status\r\nHost: " + kVersion, 0), 0u)
        << run.boxes[0].text;
    const std::string problem = "    " + ChromiumUserKey() + ": the executable " +
                                DeployedExe(kVersion) +
                                " named by the manifest's \"path\" does not exist";
    EXPECT_NE(run.boxes[0].text.find(problem), std::string::npos) << run.boxes[0].text;
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), problem), run.log.end()) << Joined(run.log);
    EXPECT_NE(std::find(run.log.begin(), run.log.end(),
                        LogLine(kLogStatus, "something a browser needs is missing")),
              run.log.end());
}

}  // namespace
