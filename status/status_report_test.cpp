#include "status/status_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const std::string kProduct = "C:\\Users\\u\\AppData\\Roaming\\Corvanta";

const std::string kChromeKey = "Software\\Google\\Chrome\\NativeMessagingHosts\\com.x.host";
const std::string kEdgeKey = "Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.x.host";
const std::string kFirefoxKey = "Software\\Mozilla\\NativeMessagingHosts\\com.x.host.firefox";

RegistrationFacts HealthyHive(KeyPlace place, BrowserFamily family, bool edge = false) {
    const bool firefox = family == BrowserFamily::Firefox;
    RegistrationFacts hive;
    hive.browser = firefox ? "Firefox" : (edge ? "Edge" : "Chrome");
    hive.keyPath = firefox ? kFirefoxKey : (edge ? kEdgeKey : kChromeKey);
    hive.place = place;
    hive.keyPresent = true;
    hive.valuePresent = true;
    hive.manifestPath = kProduct + (firefox ? "\\corvanta-native-manifest-fx.json"
                                            : "\\corvanta-native-manifest.json");
    hive.manifestExists = true;
    hive.manifestIsFile = true;
    hive.manifestParses = true;
    hive.name = firefox ? "com.x.host.firefox" : "com.x.host";
    hive.pathPresent = true;
    hive.pathValue = "2.0.2\\corvanta-chrome-plugin.exe";
    hive.executable = kProduct + "\\2.0.2\\corvanta-chrome-plugin.exe";
    hive.executableExists = true;
    hive.type = "stdio";
    hive.allowedPresent = true;
    hive.allowed = {firefox ? "a@b.example" : "chrome-extension://abc/"};
    return hive;
}

// The key is gone: only which key it was stays.
void Unregister(RegistrationFacts& hive) {
    RegistrationFacts gone;
    gone.browser = hive.browser;
    gone.keyPath = hive.keyPath;
    gone.place = hive.place;
    hive = gone;
}

StatusFacts HealthyInstall() {
    StatusFacts facts;
    facts.hostVersion = "2.0.2";
    facts.hostPath = "C:\\x\\corvanta-chrome-plugin.exe";
    facts.productFolder = kProduct;
    for (int i = 0; i < 2; ++i) {
        FamilyFacts& family = facts.families[i];
        family.family = i == 1 ? BrowserFamily::Firefox : BrowserFamily::Chromium;
        const bool firefox = family.family == BrowserFamily::Firefox;
        family.expectedName = firefox ? "com.x.host.firefox" : "com.x.host";
        family.productManifest = HealthyHive(KeyPlace::User, family.family).manifestPath;
        family.productManifestExists = true;
        family.productCallers = firefox ? std::vector<std::string>{"x@b.example", "a@b.example"}
                                        : std::vector<std::string>{"chrome-extension://xyz/",
                                                                   "chrome-extension://abc/"};
        for (bool edge : firefox ? std::vector<bool>{false} : std::vector<bool>{false, true}) {
            // The host writes the user's hive and the machine's native view;
            // the 32-bit view holds what a 32-bit installer wrote, nothing here.
            for (KeyPlace place : kKeyPlaces) {
                family.hives.push_back(HealthyHive(place, family.family, edge));
                if (place == KeyPlace::Machine32) Unregister(family.hives.back());
            }
        }
    }
    facts.versions = {"2.0.2", "2.0.1"};
    facts.enginePath = kProduct + "\\2.0.2\\Vorelx64.dll";
    facts.logPath = kProduct + "\\2.0.2\\native-corvanta.log";
    facts.ownLogPath = "C:\\x\\native-corvanta.log";
    facts.policies = {BrowserPolicyFacts{"Chrome", ChromePolicyKeyPath(), {}, {}},
                      BrowserPolicyFacts{"Edge", EdgePolicyKeyPath(), {}, {}}};
    return facts;
}

TEST(StatusReport, HealthyInstallSaysSo) {
    const StatusVerdict verdict = JudgeStatus(HealthyInstall());
    EXPECT_TRUE(verdict.healthy);
    EXPECT_TRUE(verdict.problems.empty());
    const std::string& text = verdict.text;
    const std::vector<std::string> parts = {
        std::string("Host: 2.0.2 (C:\\x\\corvanta-chrome-plugin.exe)\r\n"),
        "Product folder: " + kProduct + "\r\n",
        std::string(
            "    "
            "HKEY_CURRENT_USER\\Software\\Google\\Chrome\\NativeMessagingHosts\\com.x.host\r\n"),
        std::string(
            "    "
            "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.x.host\r\n"
            "        manifest: ") +
            kProduct + "\\corvanta-native-manifest.json\r\n",
        "        path: 2.0.2\\corvanta-chrome-plugin.exe -> " + kProduct +
            "\\2.0.2\\corvanta-chrome-plugin.exe (present)\r\n",
        std::string("        allowed origins: chrome-extension://abc/\r\n"),
        std::string("    HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Google\\Chrome\\"
                    "NativeMessagingHosts\\com.x.host\r\n        not registered\r\n"),
        std::string("        allowed extensions: a@b.example\r\n"),
        std::string("\r\nBrowser policies (each taken from HKEY_LOCAL_MACHINE when set there, "
                    "else from HKEY_CURRENT_USER)\r\n"
                    "    Chrome: Software\\Policies\\Google\\Chrome\r\n"
                    "        NativeMessagingUserLevelHosts: not set\r\n"
                    "        NativeMessagingBlocklist: not set\r\n"
                    "        NativeMessagingAllowlist: not set\r\n"
                    "        com.x.host: Chrome may start it\r\n"
                    "    Edge: Software\\Policies\\Microsoft\\Edge\r\n"),
        std::string("Deployed versions: 2.0.2, 2.0.1 (newest first)\r\n"),
        "Engine library: " + kProduct +
            "\\2.0.2\\Vorelx64.dll: absent (the host asks the extension for it)\r\n",
        "Log of the deployed host: " + kProduct +
            "\\2.0.2\\native-corvanta.log (not written yet)\r\n",
        std::string("\r\nEverything a browser needs is in place.\r\n")};
    for (const std::string& part : parts) {
        EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << text;
    }
}

struct BrokenCase {
    const char* name;
    std::function<void(StatusFacts&)> breakIt;
    std::string problem;  // the one problem line expected
};

class StatusProblems : public testing::TestWithParam<BrokenCase> {};

TEST_P(StatusProblems, NamesTheBrokenPart) {
    StatusFacts facts = HealthyInstall();
    GetParam().breakIt(facts);
    const StatusVerdict verdict = JudgeStatus(facts);
    EXPECT_FALSE(verdict.healthy);
    ASSERT_EQ(verdict.problems, std::vector<std::string>{GetParam().problem}) << verdict.text;
    // The problem's fix stands on the line below it.
    ASSERT_EQ(verdict.fixes.size(), 1u);
    EXPECT_FALSE(verdict.fixes[0].empty());
    EXPECT_NE(verdict.text.find("Problems:\r\n    " + GetParam().problem +
                                "\r\n        fix: " + verdict.fixes[0] + "\r\n"),
              std::string::npos)
        << verdict.text;
}

const std::string kChromiumUser =
    "Chromium family, "
    "HKEY_CURRENT_USER\\Software\\Google\\Chrome\\NativeMessagingHosts\\com.x.host: ";
RegistrationFacts& ChromiumUser(StatusFacts& facts) { return facts.families[0].hives[0]; }

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusProblems,
    testing::Values(
        BrokenCase{"NotRegisteredAtAll",
                   [](StatusFacts& f) {
                       for (RegistrationFacts& hive : f.families[0].hives) {
                           Unregister(hive);
                       }
                   },
                   "Chromium family: not registered: no registry key names the manifest " +
                       kProduct + "\\corvanta-native-manifest.json"},
        // Edge reads its own key: a Chrome registration alone does not serve it.
        BrokenCase{"NotRegisteredForEdge",
                   [](StatusFacts& f) {
                       for (int i : {3, 4, 5}) {
                           RegistrationFacts& hive = f.families[0].hives[i];
                           Unregister(hive);
                       }
                   },
                   "Chromium family: not registered for Edge: no registry key names the manifest " +
                       kProduct + "\\corvanta-native-manifest.json"},
        BrokenCase{"EdgeValueBroken",
                   [](StatusFacts& f) { f.families[0].hives[4].executableExists = false; },
                   "Chromium family, "
                   "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.x."
                   "host: the executable " +
                       kProduct +
                       "\\2.0.2\\corvanta-chrome-plugin.exe named by the manifest's \"path\" does "
                       "not exist"},
        BrokenCase{"ValueRemovedKeyKept",
                   [](StatusFacts& f) { ChromiumUser(f).valuePresent = false; },
                   kChromiumUser + "the key has no default value naming a manifest"},
        BrokenCase{"ManifestMissing",
                   [](StatusFacts& f) {
                       ChromiumUser(f).manifestExists = false;
                       ChromiumUser(f).manifestParses = false;
                   },
                   kChromiumUser + "the manifest " + kProduct +
                       "\\corvanta-native-manifest.json does not exist"},
        BrokenCase{"ManifestNotAFile",
                   [](StatusFacts& f) {
                       ChromiumUser(f).manifestIsFile = false;
                       ChromiumUser(f).manifestParses = false;
                   },
                   kChromiumUser + "the manifest " + kProduct +
                       "\\corvanta-native-manifest.json is not a file (a pipe or a device)"},
        BrokenCase{"ManifestNotJson",
                   [](StatusFacts& f) {
                       ChromiumUser(f).manifestParses = false;
                       ChromiumUser(f).parseError = "unexpected character at byte 7";
                   },
                   kChromiumUser + "the manifest " + kProduct +
                       "\\corvanta-native-manifest.json is not valid JSON (unexpected character at "
                       "byte 7)"},
        // What a deployment made when the roaming folder was missing: a
        // value each browser resolves against its own current drive.
        BrokenCase{"ValueRelativeToTheDrive",
                   [](StatusFacts& f) {
                       ChromiumUser(f).manifestPath = "\\Corvanta\\corvanta-native-manifest.json";
                   },
                   kChromiumUser +
                       "the value \\Corvanta\\corvanta-native-manifest.json is not an absolute "
                       "path inside the product folder " +
                       kProduct},
        BrokenCase{"ValueOutsideTheProductFolder",
                   [](StatusFacts& f) {
                       ChromiumUser(f).manifestPath = "C:\\Corvanta\\corvanta-native-manifest.json";
                   },
                   kChromiumUser +
                       "the value C:\\Corvanta\\corvanta-native-manifest.json is not an absolute "
                       "path inside the product folder " +
                       kProduct},
        BrokenCase{"ValueLeavingTheProductFolder",
                   [](StatusFacts& f) {
                       ChromiumUser(f).manifestPath =
                           kProduct + "\\..\\corvanta-native-manifest.json";
                   },
                   kChromiumUser + "the value " + kProduct +
                       "\\..\\corvanta-native-manifest.json is not an absolute path inside the "
                       "product folder " +
                       kProduct},
        BrokenCase{"WrongName", [](StatusFacts& f) { ChromiumUser(f).name = "other"; },
                   kChromiumUser + "the manifest's \"name\" is \"other\", not \"com.x.host\""},
        BrokenCase{"NoPath", [](StatusFacts& f) { ChromiumUser(f).pathPresent = false; },
                   kChromiumUser + "the manifest has no \"path\""},
        BrokenCase{"ExecutableMissing",
                   [](StatusFacts& f) { ChromiumUser(f).executableExists = false; },
                   kChromiumUser + "the executable " + kProduct +
                       "\\2.0.2\\corvanta-chrome-plugin.exe named by the manifest's \"path\" does "
                       "not exist"},
        BrokenCase{"NotStdio", [](StatusFacts& f) { ChromiumUser(f).type = "pipe"; },
                   kChromiumUser + "the manifest's \"type\" is not \"stdio\""},
        BrokenCase{"NoCallers", [](StatusFacts& f) { ChromiumUser(f).allowed.clear(); },
                   kChromiumUser + "the manifest allows no extension"},
        // The browser would refuse the product's extension: only another
        // one may call (a look-alike id, the id without its scheme).
        BrokenCase{"NoneOfTheProductsOrigins",
                   [](StatusFacts& f) {
                       ChromiumUser(f).allowed = {"chrome-extension://abd/", "abc",
                                                  "chrome-extension://abc"};
                   },
                   kChromiumUser + "the manifest's \"allowed_origins\" holds none of the product's "
                                   "extensions"},
        // Firefox compares ids as they are.
        BrokenCase{"NoneOfTheProductsFirefoxIds",
                   [](StatusFacts& f) { f.families[1].hives[0].allowed = {"A@b.example"}; },
                   "Firefox, HKEY_CURRENT_USER\\Software\\Mozilla\\NativeMessagingHosts\\com.x."
                   "host.firefox: the manifest's \"allowed_extensions\" holds none of the "
                   "product's extensions"},
        BrokenCase{
            "MachineWideBroken",
            [](StatusFacts& f) { f.families[1].hives[1].executableExists = false; },
            "Firefox, "
            "HKEY_LOCAL_MACHINE\\Software\\Mozilla\\NativeMessagingHosts\\com.x.host.firefox: "
            "the executable " +
                kProduct +
                "\\2.0.2\\corvanta-chrome-plugin.exe named by the manifest's \"path\" does not "
                "exist"},
        // What a 32-bit installer left in the machine's 32-bit view is read
        // by the browsers too.
        BrokenCase{"ThirtyTwoBitViewBroken",
                   [](StatusFacts& f) {
                       RegistrationFacts& hive = f.families[0].hives[2];
                       hive = HealthyHive(KeyPlace::Machine32, BrowserFamily::Chromium);
                       hive.manifestPath = kProduct + "\\manifest-x86.json";
                       hive.manifestExists = false;
                       hive.manifestParses = false;
                   },
                   "Chromium family, "
                   "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Google\\Chrome\\"
                   "NativeMessagingHosts\\com.x.host: the manifest " +
                       kProduct + "\\manifest-x86.json does not exist"},
        BrokenCase{"NothingInstalled",
                   [](StatusFacts& f) {
                       for (auto& family : f.families)
                           family = FamilyFacts{family.family,
                                                family.expectedName,
                                                family.productManifest,
                                                false,
                                                {},
                                                family.productCallers};
                   },
                   "Browsers: no browser family is registered"},
        BrokenCase{"EdgeBlocklistsEveryHost",
                   [](StatusFacts& f) {
                       f.policies[1].user.blocklist = PolicyList{true, {"*"}};
                   },
                   "Edge policy: NativeMessagingBlocklist in "
                   "HKEY_CURRENT_USER\\Software\\Policies\\Microsoft\\Edge lists \"*\" and "
                   "com.x.host is not in NativeMessagingAllowlist: Edge does not start the host"},
        // Chrome's registrations are judged apart from Edge's: Edge's
        // machine-wide key does not serve Chrome.
        BrokenCase{"ChromeIgnoresItsOnlyRegistration",
                   [](StatusFacts& f) {
                       Unregister(f.families[0].hives[1]);
                       f.policies[0].machine.userLevelHostsSet = true;
                       f.policies[0].machine.userLevelHosts = 0;
                   },
                   "Chrome policy: NativeMessagingUserLevelHosts is 0 in "
                   "HKEY_LOCAL_MACHINE\\Software\\Policies\\Google\\Chrome and the host is "
                   "registered for Chrome in HKEY_CURRENT_USER only: Chrome ignores that "
                   "registration"},
        BrokenCase{
            "EngineOfOtherPublisher",
            [](StatusFacts& f) {
                f.enginePresent = true;
                f.engineCheck = "signed by another publisher";
            },
            "Engine library " + kProduct + "\\2.0.2\\Vorelx64.dll: signed by another publisher"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// One of the product's extensions among others is enough; Chromium knows
// no letter case in an origin's scheme and host.
TEST(StatusReport, OneOfTheProductsExtensionsAmongOthersIsEnough) {
    StatusFacts facts = HealthyInstall();
    ChromiumUser(facts).allowed = {"chrome-extension://other/", "CHROME-EXTENSION://XYZ/"};
    facts.families[1].hives[0].allowed = {"b@c.example", "x@b.example"};
    const StatusVerdict verdict = JudgeStatus(facts);
    EXPECT_TRUE(verdict.healthy) << verdict.text;
}

struct FixCase {
    const char* name;
    std::function<void(StatusFacts&)> breakIt;
    std::string fix;
};

class StatusFixes : public testing::TestWithParam<FixCase> {};

TEST_P(StatusFixes, NameWhatRemovesTheProblem) {
    StatusFacts facts = HealthyInstall();
    GetParam().breakIt(facts);
    const StatusVerdict verdict = JudgeStatus(facts);
    ASSERT_EQ(verdict.fixes, std::vector<std::string>{GetParam().fix}) << verdict.text;
}

const std::string kReinstall =
    "run the installer again (it rewrites the manifest and the registry keys), then restart the "
    "browser";

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusFixes,
    testing::Values(
        FixCase{"ManifestMissing",
                [](StatusFacts& f) {
                    ChromiumUser(f).manifestExists = false;
                    ChromiumUser(f).manifestParses = false;
                },
                kReinstall},
        // The manifest of a machine-wide key is in the user's product
        // folder: the unelevated installer rewrites it.
        FixCase{"MachineWideExecutableMissing",
                [](StatusFacts& f) { f.families[1].hives[1].executableExists = false; },
                kReinstall},
        FixCase{"UserValueOutsideTheProductFolder",
                [](StatusFacts& f) { ChromiumUser(f).manifestPath = "C:\\Other\\manifest.json"; },
                "run the installer again (it rewrites the key), or remove the key: reg delete "
                "\"HKEY_CURRENT_USER\\Software\\Google\\Chrome\\NativeMessagingHosts\\com.x."
                "host\" /f, then restart the browser"},
        FixCase{"MachineValueRemoved",
                [](StatusFacts& f) { f.families[0].hives[1].valuePresent = false; },
                "run the installer again as administrator (it rewrites the key), then restart the "
                "browser"},
        FixCase{"ThirtyTwoBitValueOutside",
                [](StatusFacts& f) {
                    RegistrationFacts& hive = f.families[0].hives[2];
                    hive = HealthyHive(KeyPlace::Machine32, BrowserFamily::Chromium);
                    hive.manifestPath = "C:\\x86\\manifest.json";
                },
                "run the installer again as administrator (it rewrites the key), or remove the "
                "key: reg delete "
                "\"HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Google\\Chrome\\NativeMessagingHosts"
                "\\com.x.host\" /f (as administrator), then restart the browser"},
        FixCase{"FirefoxNotRegistered",
                [](StatusFacts& f) {
                    for (RegistrationFacts& hive : f.families[1].hives) Unregister(hive);
                },
                "run the installer again (corvanta-chrome-plugin.exe --firefox), then restart the "
                "browser"},
        FixCase{"EdgeNotRegistered",
                [](StatusFacts& f) {
                    for (int i : {3, 4, 5}) Unregister(f.families[0].hives[i]);
                },
                "run the installer again (corvanta-chrome-plugin.exe), then restart the browser"},
        FixCase{"NothingInstalled",
                [](StatusFacts& f) {
                    for (auto& family : f.families)
                        family = FamilyFacts{family.family,
                                             family.expectedName,
                                             family.productManifest,
                                             false,
                                             {},
                                             family.productCallers};
                },
                "run the installer (corvanta-chrome-plugin.exe; with --firefox for Firefox), then "
                "restart the browser"},
        FixCase{"EngineOfOtherPublisher",
                [](StatusFacts& f) {
                    f.enginePresent = true;
                    f.engineCheck = "signed by another publisher";
                },
                "remove " + kProduct +
                    "\\2.0.2\\Vorelx64.dll and restart the browser: the extension then sends the "
                    "vendor's engine"},
        FixCase{
            "EdgeBlocklistsEveryHost",
            [](StatusFacts& f) {
                f.policies[1].user.blocklist = PolicyList{true, {"*"}};
            },
            "add com.x.host to NativeMessagingAllowlist (or take \"*\" off "
            "NativeMessagingBlocklist) in HKEY_CURRENT_USER\\Software\\Policies\\Microsoft\\Edge, "
            "then restart Edge"}),
    [](const testing::TestParamInfo<FixCase>& info) { return std::string(info.param.name); });

// Without the roaming folder there is no product folder: that is a problem
// of its own, and every value present is one no deployment could have
// written.
TEST(StatusReport, UnknownProductFolderIsAProblem) {
    StatusFacts facts = HealthyInstall();
    facts.productFolder.clear();
    facts.versions.clear();
    facts.enginePath.clear();
    facts.logPath.clear();
    for (FamilyFacts& family : facts.families) {
        family.productManifest.clear();
        family.productManifestExists = false;
        for (RegistrationFacts& hive : family.hives) Unregister(hive);
    }
    ChromiumUser(facts) = HealthyHive(KeyPlace::User, BrowserFamily::Chromium);
    ChromiumUser(facts).manifestPath = "\\Corvanta\\corvanta-native-manifest.json";
    const StatusVerdict verdict = JudgeStatus(facts);
    EXPECT_FALSE(verdict.healthy);
    EXPECT_EQ(verdict.problems,
              (std::vector<std::string>{
                  "Product folder: the roaming application-data folder is not available",
                  kChromiumUser +
                      "the value \\Corvanta\\corvanta-native-manifest.json is not an absolute path "
                      "inside the product folder",
                  "Chromium family: not registered for Edge: no registry key names a manifest of "
                  "the product"}))
        << verdict.text;
    EXPECT_EQ(verdict.fixes[0],
              "sign in again or reconnect the drive that holds the roaming profile (%APPDATA%), "
              "then run the installer again");
    EXPECT_EQ(verdict.fixes[1], verdict.fixes[0]);
    EXPECT_NE(verdict.text.find("Product folder: (none: the roaming application-data folder is not "
                                "available)\r\n"),
              std::string::npos)
        << verdict.text;
    EXPECT_NE(verdict.text.find("    deployed manifest: (no product folder)\r\n"),
              std::string::npos);
}

// One family alone is a complete installation; an engine that cannot be
// compared with an unsigned host is reported but is no fault.
TEST(StatusReport, OneFamilyAndAnUncomparableEngineAreHealthy) {
    StatusFacts facts = HealthyInstall();
    for (RegistrationFacts& hive : facts.families[1].hives) {
        Unregister(hive);
    }
    facts.families[1].productManifestExists = false;
    facts.enginePresent = true;
    facts.engineCheckPossible = false;
    facts.engineCheck = "the host itself is not signed";
    const StatusVerdict verdict = JudgeStatus(facts);
    EXPECT_TRUE(verdict.healthy) << verdict.text;
    EXPECT_NE(verdict.text.find("present, the host itself is not signed"), std::string::npos);
    EXPECT_NE(verdict.text.find("    HKEY_CURRENT_USER\\Software\\Mozilla\\NativeMessagingHosts\\"
                                "com.x.host.firefox\r\n        not registered\r\n"),
              std::string::npos)
        << verdict.text;
}

// A browser whose only key lies in the machine's 32-bit view is registered:
// it finds the host there.
TEST(StatusReport, AKeyInTheThirtyTwoBitViewAloneRegistersTheBrowser) {
    StatusFacts facts = HealthyInstall();
    std::vector<RegistrationFacts>& hives = facts.families[0].hives;
    for (int i : {3, 4}) Unregister(hives[i]);
    hives[5] = HealthyHive(KeyPlace::Machine32, BrowserFamily::Chromium, true);
    const StatusVerdict verdict = JudgeStatus(facts);
    EXPECT_TRUE(verdict.healthy) << verdict.text;
    EXPECT_NE(verdict.text.find("    HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Microsoft\\Edge\\"
                                "NativeMessagingHosts\\com.x.host\r\n        manifest: " +
                                kProduct + "\\corvanta-native-manifest.json\r\n"),
              std::string::npos)
        << verdict.text;
}

// A log another program holds shut is named under its own line, with the
// reason, for each of the two logs; a browser needs no log, so the verdict
// stays healthy and the other lines stay as they are.
TEST(StatusReport, AnUnwritableLogIsNamedWithItsReason) {
    StatusFacts facts = HealthyInstall();
    facts.logExists = true;
    facts.logWriteError = 32;
    facts.ownLogWriteError = 5;
    const StatusVerdict verdict = JudgeStatus(facts);
    EXPECT_TRUE(verdict.healthy) << verdict.text;
    EXPECT_NE(verdict.text.find("Log of the deployed host: " + kProduct +
                                "\\2.0.2\\native-corvanta.log\r\n    cannot be written: another "
                                "program holds it open without sharing it for writing (error "
                                "32)\r\nLog of this run: C:\\x\\native-corvanta.log\r\n    cannot "
                                "be written: access is denied (error 5)\r\n\r\nEverything"),
              std::string::npos)
        << verdict.text;
    const StatusVerdict writable = JudgeStatus(HealthyInstall());
    EXPECT_EQ(writable.text.find("cannot be written"), std::string::npos) << writable.text;
}

}  // namespace

namespace {

// The engine's identity under its line, and the newest dumps of each
// folder, five at most, each with its time and size.
TEST(StatusReport, EngineIdentityAndTheNewestDumps) {
    StatusFacts facts = HealthyInstall();
    facts.enginePresent = true;
    facts.engineCheck = "signed by the host's publisher";
    facts.engineCheckPassed = true;
    facts.engineIdentity.path = facts.enginePath;
    facts.engineIdentity.present = true;
    facts.engineIdentity.fileVersion = "3.1.0.17";
    facts.engineIdentity.size = 4096;
    facts.engineIdentity.sha256 = std::string(64, 'f');
    DumpFolderFacts deployed{"the deployed host", kProduct + "\\2.0.2\\crashdumps", {}};
    for (int i = 7; i >= 1; --i) {
        deployed.dumps.push_back(CrashDumpEntry{
            "2.0.2-x64-20270103-04500" + std::to_string(i) + "-8-12.dmp", std::uint64_t(i),
            "2027-01-03 04:50:0" + std::to_string(i), 8192, false});
    }
    facts.dumpFolders = {deployed, DumpFolderFacts{"this run", "C:\\x\\crashdumps", {}}};
    const StatusVerdict verdict = JudgeStatus(facts);
    EXPECT_TRUE(verdict.healthy) << verdict.text;
    const std::string expected =
        "Crash dumps of the deployed host: " + kProduct +
        "\\2.0.2\\crashdumps: 7 (the newest 5)\r\n"
        "    2.0.2-x64-20270103-045007-8-12.dmp (2027-01-03 04:50:07, 8192 bytes)\r\n"
        "    2.0.2-x64-20270103-045006-8-12.dmp (2027-01-03 04:50:06, 8192 bytes)\r\n"
        "    2.0.2-x64-20270103-045005-8-12.dmp (2027-01-03 04:50:05, 8192 bytes)\r\n"
        "    2.0.2-x64-20270103-045004-8-12.dmp (2027-01-03 04:50:04, 8192 bytes)\r\n"
        "    2.0.2-x64-20270103-045003-8-12.dmp (2027-01-03 04:50:03, 8192 bytes)\r\n"
        "Crash dumps of this run: C:\\x\\crashdumps: none\r\n";
    EXPECT_NE(verdict.text.find(expected), std::string::npos) << verdict.text;
    EXPECT_NE(verdict.text.find("Vorelx64.dll: present, signed by the host's publisher\r\n    " +
                                kProduct +
                                "\\2.0.2\\Vorelx64.dll, file version 3.1.0.17, 4096 "
                                "bytes, SHA-256 " +
                                std::string(64, 'f') + ", not signed\r\n"),
              std::string::npos)
        << verdict.text;
}

}  // namespace
