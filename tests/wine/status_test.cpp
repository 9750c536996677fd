// "--status": the report on what a browser would find, from the registry to
// the deployed executable. The test program shares the roaming folder and
// the registry with the other installation tests and runs alone.
#include "support/browser_harness.h"
#include "support/installation_support.h"
#include "support/log_lines.h"
#include "support/registry_key_info.h"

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

// Chrome's and Edge's policy keys, where an administrator (HKLM) or a
// user's own settings (HKCU) set the native messaging policies.
const char* const kPolicyKeys[] = {"Software\\Policies\\Google\\Chrome",
                                   "Software\\Policies\\Microsoft\\Edge"};
const char* const kPolicyLists[] = {"NativeMessagingBlocklist", "NativeMessagingAllowlist"};
constexpr char kUserLevelHosts[] = "NativeMessagingUserLevelHosts";

void SetUserLevelHosts(HKEY hive, const std::string& policyKey, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(hive, policyKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, kUserLevelHosts, 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// A list policy as Windows holds it: string values named by their index.
void SetPolicyList(HKEY hive, const std::string& policyKey, const std::string& list,
                   const std::vector<std::pair<std::string, std::string>>& entries) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(hive, (policyKey + "\\" + list).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const auto& [name, text] : entries) {
        EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

// Removes the policies these tests set, and each key they made once it is
// empty; anything else under the browsers' policy keys stays.
void ClearPolicies() {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const std::string policyKey : kPolicyKeys) {
            for (const char* list : kPolicyLists) DeleteRegistryTree(hive, policyKey + "\\" + list);
            HKEY key = nullptr;
            if (RegOpenKeyExA(hive, policyKey.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                RegDeleteValueA(key, kUserLevelHosts);
                RegCloseKey(key);
            }
            const std::string vendor = policyKey.substr(0, policyKey.rfind('\\'));
            for (const std::string& made : {policyKey, vendor}) {
                if (support::RegistryKeyIsEmpty(hive, made)) RegDeleteKeyA(hive, made.c_str());
            }
        }
    }
}

class StatusTest : public testing::Test {
protected:
    void SetUp() override {
        ClearPolicies();
        CleanInstallation();
        const std::string exe = CopyHost(MakeTestFolder("installer"));
        ASSERT_EQ(RunByHand(exe).exitCode, 0u);
        ASSERT_EQ(RunByHand(exe, {"--firefox"}).exitCode, 0u);
    }
    void TearDown() override {
        ClearPolicies();
        CleanInstallation();
    }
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
    ExpectHas(run.report,
              "    Chrome: Software\\Policies\\Google\\Chrome\r\n"
              "        NativeMessagingUserLevelHosts: not set\r\n");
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
    const char* signer;  // the end of the identity line: who the signature names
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
    const std::string engine = VersionFolder(kVersion) + "\\Vorelx64.dll";
    ExpectHas(run.report, "Engine library: " + engine + ": present, " + GetParam().words + "\r\n");
    // Under it, which file it is (the test files carry no version resource).
    const std::string before = "\r\n    " + engine + ", no version resource, " +
                               std::to_string(ReadFileBytes(engine).size()) + " bytes, SHA-256 ";
    const std::size_t at = run.report.find(before);
    ASSERT_NE(at, std::string::npos) << "missing: " << before << "\nin:\n" << run.report;
    const std::string digest = run.report.substr(at + before.size(), 64);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
    EXPECT_EQ(run.report.substr(at + before.size() + 64, std::string(GetParam().signer).size() + 4),
              ", " + std::string(GetParam().signer) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Engines, EngineStatusTest,
    testing::Values(EngineCase{"SamePublisher", [] { return SignedTestFile("engine-a.dll"); },
                               "same publisher", 0, "signed by Corvanta Test Publisher A"},
                    EngineCase{"OtherPublisher", [] { return SignedTestFile("engine-b.dll"); },
                               "signed by another publisher", 1,
                               "signed by Corvanta Test Publisher B"},
                    EngineCase{"Unsigned", [] { return StandinEnginePath(); }, "no valid signature",
                               1, "not signed"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each break of the chain a browser follows is named as the broken part.
// A manifest path inside the product folder of over 3,000 characters.
std::string LongManifestValue() {
    return ProductFolder() + "\\" + std::string(3000, 'm') + ".json";
}

struct BreakCase {
    const char* name;
    std::function<void()> breakIt;
    std::function<std::string()> problem;
    std::string fix = {};  // when set, the fix line below the problem
};
void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class BrokenInstallationTest : public StatusTest, public testing::WithParamInterface<BreakCase> {};

TEST_P(BrokenInstallationTest, NamesTheBrokenPart) {
    GetParam().breakIt();
    const StatusRun run = RunStatus();
    EXPECT_EQ(run.exitCode, 1u) << run.report;
    ExpectHas(run.report, "\r\nProblems:\r\n");
    ExpectHas(run.report, "    " + GetParam().problem() + "\r\n        fix: " + GetParam().fix);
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
            [] { return ChromiumUserKey() + ": the key has no default value naming a manifest"; },
            "run the installer again (it rewrites the key), then restart the browser\r\n"},
        BreakCase{"RegistryKeyRemoved",
                  [] {
                      for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
                          DeleteRegistryTree(hive, HostKey(BrowserFamily::Firefox));
                      }
                  },
                  [] {
                      return "Firefox: not registered: no registry key names the manifest " +
                             ManifestPath(BrowserFamily::Firefox);
                  },
                  "run the installer again (corvanta-chrome-plugin.exe --firefox), then restart "
                  "the browser\r\n"},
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
                      SetDefaultValue(
                          HKEY_CURRENT_USER, HostKey(BrowserFamily::Chromium),
                          ProductFolder() + "\\..\\Corvanta\\corvanta-native-manifest.json");
                  },
                  [] {
                      return ChromiumUserKey() + ": the value " + ProductFolder() +
                             "\\..\\Corvanta\\corvanta-native-manifest.json is not an absolute "
                             "path inside the product folder " +
                             ProductFolder();
                  }},
        // A value longer than any fixed buffer is read whole: the fault
        // named is about the file it names, not a value that seems absent.
        BreakCase{"LongValueNamingAMissingManifest",
                  [] {
                      SetDefaultValue(HKEY_CURRENT_USER, HostKey(BrowserFamily::Chromium),
                                      LongManifestValue());
                  },
                  [] {
                      return ChromiumUserKey() + ": the manifest " + LongManifestValue() +
                             " does not exist";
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
        // Whole and valid, but the browser lets no extension of the
        // product talk to the host.
        BreakCase{"ManifestAllowsOnlyAnotherExtension",
                  [] {
                      const nlohmann::json manifest = {
                          {"name", NativeHostName},
                          {"description", "Corvanta Native Messaging API Host"},
                          {"path", kVersion + "\\corvanta-chrome-plugin.exe"},
                          {"type", "stdio"},
                          {"allowed_origins",
                           {"chrome-extension://" + std::string(32, 'a') + "/"}}};
                      WriteFileBytes(ManifestPath(BrowserFamily::Chromium), manifest.dump());
                  },
                  [] {
                      return ChromiumUserKey() +
                             ": the manifest's \"allowed_origins\" holds none of the product's "
                             "extensions";
                  }},
        BreakCase{"ExecutableDeleted",
                  [] { ASSERT_TRUE(DeleteFileA(DeployedExe(kVersion).c_str())); },
                  [] {
                      return ChromiumUserKey() + ": the executable " + DeployedExe(kVersion) +
                             " named by the manifest's \"path\" does not exist";
                  },
                  "run the installer again (it rewrites the manifest and the registry keys), "
                  "then restart the browser\r\n"}),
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
std::string MissingProductManifest() { return ProductFolder() + "\\manifest-32.json"; }

INSTANTIATE_TEST_SUITE_P(
    Values, ThirtyTwoBitViewTest,
    testing::Values(ThirtyTwoBitCase{
                        "ProductsManifest", [] { return ManifestPath(BrowserFamily::Chromium); }, 0,
                        [] {
                            return ManifestPath(BrowserFamily::Chromium) +
                                   "\r\n        file: present, valid JSON\r\n        name: " +
                                   NativeHostName + ", type: stdio\r\n";
                        }},
                    ThirtyTwoBitCase{"MissingManifest", [] { return MissingProductManifest(); }, 1,
                                     [] {
                                         return "\r\nProblems:\r\n    Chromium family, " +
                                                Machine32Label(HostKey(BrowserFamily::Chromium)) +
                                                ": the manifest " + MissingProductManifest() +
                                                " does not exist\r\n";
                                     }},
                    // What a 32-bit installer of another layout wrote.
                    ThirtyTwoBitCase{"ManifestOutsideTheProductFolder",
                                     [] { return kForeignManifest; }, 1,
                                     [] {
                                         return "\r\nProblems:\r\n    Chromium family, " +
                                                Machine32Label(HostKey(BrowserFamily::Chromium)) +
                                                ": the value " + kForeignManifest +
                                                " is not an absolute path inside the product "
                                                "folder " +
                                                ProductFolder() + "\r\n";
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// Chrome's and Edge's native messaging policies, set in either hive, decide
// whether the browser may start the registered host. Under Wine the
// installation wrote both hives; a case that needs the user's registration
// alone removes the machine's. Wine's prefix is elevated, so the tests can
// write the machine's policies; on Windows that needs an administrator.
struct PolicyCase {
    const char* name;
    std::function<void()> set;
    DWORD exitCode;
    std::function<std::string()> expected;  // a part of the report
};
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

class PolicyStatusTest : public StatusTest, public testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyStatusTest, IsJudged) {
    GetParam().set();
    const StatusRun run = RunStatus();
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.report;
    ExpectHas(run.report, GetParam().expected());
    if (GetParam().exitCode == 0) {
        ExpectHas(run.report, "\r\nEverything a browser needs is in place.\r\n");
    }
}

const std::string kChromePolicy = kPolicyKeys[0];
const std::string kEdgePolicy = kPolicyKeys[1];
const std::string kName = NativeHostName;

std::string PolicyProblem(const std::string& text) {
    return "\r\nProblems:\r\n    " + text + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Policies, PolicyStatusTest,
    testing::Values(
        PolicyCase{
            "ChromeBlocksEveryHostForTheUser",
            [] {
                SetPolicyList(HKEY_CURRENT_USER, kChromePolicy, kPolicyLists[0], {{"1", "*"}});
            },
            1,
            [] {
                return PolicyProblem(
                           "Chrome policy: NativeMessagingBlocklist in HKEY_CURRENT_USER\\" +
                           kChromePolicy + " lists \"*\" and " + kName +
                           " is not in NativeMessagingAllowlist: Chrome does not start the host") +
                       "        fix: add " + kName +
                       " to NativeMessagingAllowlist (or take \"*\" off NativeMessagingBlocklist) "
                       "in HKEY_CURRENT_USER\\" +
                       kChromePolicy + ", then restart Chrome\r\n";
            }},
        PolicyCase{"EdgeBlocksTheHostByName",
                   [] {
                       SetPolicyList(HKEY_LOCAL_MACHINE, kEdgePolicy, kPolicyLists[0],
                                     {{"1", "com.other.host"}, {"2", kName}});
                   },
                   1,
                   [] {
                       return PolicyProblem(
                           "Edge policy: NativeMessagingBlocklist in "
                           "HKEY_LOCAL_MACHINE\\" +
                           kEdgePolicy + " lists " + kName + " and " + kName +
                           " is not in NativeMessagingAllowlist: Edge does not "
                           "start the host");
                   }},
        PolicyCase{
            "EveryHostBlockedButOursAllowed",
            [] {
                SetPolicyList(HKEY_LOCAL_MACHINE, kChromePolicy, kPolicyLists[0], {{"1", "*"}});
                SetPolicyList(HKEY_LOCAL_MACHINE, kChromePolicy, kPolicyLists[1],
                              {{"1", "com.other.host"}, {"2", kName}});
            },
            0,
            [] {
                return "        NativeMessagingAllowlist: com.other.host, " + kName +
                       " (HKEY_LOCAL_MACHINE)\r\n        " + kName + ": Chrome may start it\r\n";
            }},
        // The browsers read a list up to the first index missing: the "*"
        // after the gap is not part of it.
        PolicyCase{"ListEndsAtTheFirstMissingIndex",
                   [] {
                       SetPolicyList(HKEY_CURRENT_USER, kChromePolicy, kPolicyLists[0],
                                     {{"1", "com.other.host"}, {"3", "*"}});
                   },
                   0,
                   [] {
                       return "        NativeMessagingBlocklist: com.other.host "
                              "(HKEY_CURRENT_USER)\r\n";
                   }},
        PolicyCase{"PerUserHostsOffAndOnlyTheUsersRegistration",
                   [] {
                       SetUserLevelHosts(HKEY_LOCAL_MACHINE, kChromePolicy, 0);
                       DeleteRegistryTree(HKEY_LOCAL_MACHINE, HostKey(BrowserFamily::Chromium));
                   },
                   1,
                   [] {
                       return PolicyProblem(
                           "Chrome policy: NativeMessagingUserLevelHosts is 0 in "
                           "HKEY_LOCAL_MACHINE\\" +
                           kChromePolicy +
                           " and the host is registered for Chrome in HKEY_CURRENT_USER only: "
                           "Chrome ignores that registration");
                   }},
        PolicyCase{"PerUserHostsOffWithTheMachinesRegistration",
                   [] { SetUserLevelHosts(HKEY_LOCAL_MACHINE, kEdgePolicy, 0); }, 0,
                   [] {
                       return "        " + kName +
                              ": Edge reads machine-wide registrations only (per-user hosts are "
                              "off)\r\n";
                   }},
        PolicyCase{"UsersPolicyAlone",
                   [] {
                       SetUserLevelHosts(HKEY_CURRENT_USER, kEdgePolicy, 0);
                       DeleteRegistryTree(HKEY_LOCAL_MACHINE, EdgeHostKey());
                   },
                   1,
                   [] {
                       return PolicyProblem(
                           "Edge policy: NativeMessagingUserLevelHosts is 0 in "
                           "HKEY_CURRENT_USER\\" +
                           kEdgePolicy +
                           " and the host is registered for Edge in HKEY_CURRENT_USER only: Edge "
                           "ignores that registration");
                   }},
        PolicyCase{"MachinesPolicyOverridesTheUsers",
                   [] {
                       SetUserLevelHosts(HKEY_CURRENT_USER, kChromePolicy, 0);
                       SetUserLevelHosts(HKEY_LOCAL_MACHINE, kChromePolicy, 1);
                       DeleteRegistryTree(HKEY_LOCAL_MACHINE, HostKey(BrowserFamily::Chromium));
                   },
                   0,
                   [] {
                       return "        NativeMessagingUserLevelHosts: 1 (HKEY_LOCAL_MACHINE; "
                              "HKEY_CURRENT_USER's 0 is overridden)\r\n";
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

// A standard output whose reader has gone (a script piping the report into
// `Select-Object -First 5`) refuses the write: that is no missing output,
// so no box waits for a user who is not there. The report goes to the log
// after the failure, and the run ends with its usual exit code.
TEST_F(StatusTest, OutputWhoseReaderHasGoneShowsNoBox) {
    SKIP_WITHOUT_DISPLAY();  // without one a box would return at once, unseen
    const std::string folder = MakeTestFolder("reader-gone");
    LaunchOptions options;
    options.args = {"--status"};
    HostProcess host(CopyHost(folder), options);
    host.CloseOutput();
    const auto code = host.WaitExit(20s);
    ASSERT_TRUE(code.has_value()) << "the run waits";
    EXPECT_EQ(*code, 0u);
    const std::vector<SeenBox> boxes = host.Boxes();
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    const std::vector<std::string> log = LogMessages(folder);
    const std::string failed = ErrorLine(kErrorStatusNotWritten, 0ul);
    EXPECT_TRUE(HasLineStartingWith(log, failed.substr(0, failed.find("(error ") + 7)))
        << Joined(log);
    EXPECT_TRUE(HasLine(log, "Everything a browser needs is in place.")) << Joined(log);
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
