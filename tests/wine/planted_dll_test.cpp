// A DLL dropped beside the host under the name of a system DLL that is not a
// KnownDLL (a Downloads folder) never runs inside it, in any launch mode.
// Each planted DLL leaves "<name>.ran" beside itself when its DllMain runs
// (tests/planted). Wine prefers its own builtin DLLs; a DllOverrides entry of
// "native,builtin" for the host's program name gives Windows' order, in which
// a file beside the executable comes first. (WINEDLLOVERRIDES would not reach
// the host: Wine drops it from the environment of a child that a Windows
// program starts.) The control program takes every planted DLL the way the
// host used to, so the setting is shown able to load them.
//
// What Wine cannot show: Wine's own user32 imports version.dll and its
// shlwapi imports shcore.dll, so with those two set to "native,builtin" a
// planted copy enters every window-using program at start-up, before any of
// its code runs (Windows' user32 and shlwapi take no such file from the
// program's folder). For those two the tests check instead that the host's
// own loads take System32's copy while the planted one is in the process.
// Each mode runs under a program name of its own, so that the overrides
// reach no other test's host. The test program runs alone: the installing modes write the roaming
// folder and the registry.
#include "support/browser_harness.h"
#include "support/log_lines.h"

#include "build_settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

using namespace harness;

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::vector<std::string> kAllPlanted = {"version.dll", "dbghelp.dll", "wintrust.dll",
                                              "crypt32.dll", "Shcore.dll",  "xmllite.dll",
                                              "uxtheme.dll"};
// The names Wine's own start-up does not load: a marker of one of them can
// only come from the host.
const std::vector<std::string> kHostOnlyNames = {"dbghelp", "wintrust", "crypt32", "xmllite"};
const std::vector<std::string> kAllNames = {"version", "dbghelp", "wintrust",
                                            "crypt32", "shcore",  "xmllite"};
// What a message box loads by name (the common controls' theme library):
// not the host's own load, but one that the process's default directories
// decide. Every mode but a browser's host takes it from System32 alone; a
// browser's host keeps its own folder in the order, for the engine's files.
// Wine's common controls load it late through the standard order whatever
// the default directories say, which the host meets by loading it from
// System32 first; Windows' loader follows the default directories itself.
const std::string kMessageBoxName = "uxtheme";
const std::string kLoaderErrorPrefix = harness::ErrorLinePrefix(kErrorNoSystemFunction);
const std::string kFirefoxManifest =
    "C:\\Program Files\\Corvanta\\corvanta-native-manifest-fx.json";
constexpr DWORD kAccessViolation = 0xC0000005;

std::string PlantedDir() { return BuildDir() + "\\planted"; }

// "native,builtin" for `names` in every program named `exeName`, for as long
// as it lives.
class NativeFirst : public WineDllOrder {
public:
    NativeFirst(const std::string& exeName, const std::vector<std::string>& names)
        : WineDllOrder(exeName, names, "native,builtin") {}
};

void PlantAll(const std::string& folder) {
    for (const std::string& dll : kAllPlanted) {
        ASSERT_TRUE(
            CopyFileA((PlantedDir() + "\\" + dll).c_str(), (folder + "\\" + dll).c_str(), FALSE))
            << dll;
    }
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The markers "<name>.dll<marker>" in `folder`, as lower-case DLL base
// names ("version").
std::vector<std::string> Markers(const std::string& folder, const std::string& marker) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = Lower(entry.path().filename().string());
        const std::string suffix = ".dll" + marker;
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.push_back(name.substr(0, name.size() - suffix.size()));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Removes what an installing mode leaves in the roaming folder and registry.
void CleanInstallation() {
    RemoveTree(RoamingFolder() + "\\Corvanta");
    const std::string chromium =
        std::string("Software\\Google\\Chrome\\NativeMessagingHosts\\") + NativeHostName;
    const std::string firefox =
        std::string("Software\\Mozilla\\NativeMessagingHosts\\") + NativeHostName + ".firefox";
    const std::string edge =
        std::string("Software\\Microsoft\\Edge\\NativeMessagingHosts\\") + NativeHostName;
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        DeleteRegistryTree(hive, chromium);
        DeleteRegistryTree(hive, edge);
        DeleteRegistryTree(hive, firefox);
    }
}

std::optional<json> NextJson(HostProcess& host) {
    auto message = host.ReadMessage(20s);
    if (!message) return std::nullopt;
    return json::parse(*message, nullptr, false);
}

// Messaging mode's whole road through the libraries: the announcement
// (version.dll), the engine's load (xmllite), and an engine file whose
// publisher check fails (wintrust, crypt32), which ends the host.
void DriveMessaging(HostProcess& host) {
    const auto version = NextJson(host);
    ASSERT_TRUE(version);
    EXPECT_EQ((*version)["topic"], "hostVersion");
    EXPECT_EQ((*version)["data"], kHostVersion) << "the version query did not work";
    ASSERT_TRUE(NextJson(host)) << "no status after the version";
    host.WriteJson({{"cmd", "report"}});
    const auto report = NextJson(host);
    ASSERT_TRUE(report) << "the engine did not answer";
    EXPECT_EQ((*report)["topic"], "report");
    const std::string unsigned_engine = ReadFileBytes(StandinEnginePath());
    host.WriteFrame("{\"JSONCommand\":\"updateDLL\",\"data\":\"" + Base64(unsigned_engine) + "\"}");
    const auto status = NextJson(host);
    ASSERT_TRUE(status) << "no answer to updateDLL";
    EXPECT_EQ((*status)["topic"], "status");
    EXPECT_EQ((*status)["code"], "1") << "an unsigned engine was not refused";
}

struct ModeCase {
    const char* name;
    const char* exeName;
    std::vector<std::string> args;
    bool messaging;  // pipes, a stand-in engine, DriveMessaging
    DWORD exitCode;
};
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

const ModeCase kModeCases[] = {
    {"ByHand", "planted-corvanta-chrome-plugin.exe", {}, false, 0},
    {"ChromiumBrowser",
     "planted-corvanta-chrome-plugin.exe",
     {kTestOrigin, "--parent-window=0"},
     true,
     0},
    {"FirefoxBrowser",
     "planted-corvanta-chrome-plugin.exe",
     {kFirefoxManifest, FirefoxExtensionIds[0]},
     true,
     0},
    {"CrashTest", "planted-corvanta-chrome-plugin.exe", {"--cvtest"}, false, kAccessViolation},
    {"Update", "planted-corvanta-chrome-plugin.exe", {"--update"}, false, 0},
    {"FirefoxInstall", "planted-corvanta-firefox-plugin.exe", {}, false, 0},
    {"ManifestUpdate", "planted-corvanta-chrome-plugin-update.exe", {}, false, 0},
    // Nothing is installed: the report finds no family (exit code 1) and the
    // uninstall has nothing to remove (0).
    {"Status", "planted-corvanta-chrome-plugin.exe", {"--status"}, false, 1},
    {"Uninstall", "planted-corvanta-chrome-plugin.exe", {"--uninstall", "--quiet"}, false, 0},
};

class PlantedDll : public testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override { CleanInstallation(); }
    void TearDown() override { CleanInstallation(); }
};

// Runs the host in the mode of `c` beside every planted DLL, with Windows'
// order for `nativeFirst`; the folder it ran in.
std::string RunBesidePlanted(const ModeCase& c, const std::vector<std::string>& nativeFirst) {
    const std::string folder = MakeTestFolder();
    const std::string exe = CopyHost(folder, c.exeName);
    PlantAll(folder);
    NativeFirst order(c.exeName, nativeFirst);
    LaunchOptions options;
    options.args = c.args;
    options.pipes = c.messaging;
    if (c.messaging) CopyEngine(folder);
    HostProcess host(exe, options);
    if (c.messaging) DriveMessaging(host);
    const auto exitCode = host.WaitExit(90s);
    EXPECT_TRUE(exitCode) << "the host did not end";
    if (exitCode) {
        EXPECT_EQ(*exitCode, c.exitCode);
    }
    return folder;
}

// Nothing planted runs: the host takes every system DLL that is not a
// KnownDLL from System32, and the engine only from its own full path. Not a
// single function of a planted DLL is called, even of the two that Wine's
// own start-up loaded into the process; the version query and the DPI call
// went to System32's copies.
TEST_P(PlantedDll, NoneRunsInTheHost) {
    const ModeCase& c = GetParam();
    // Wine's minidump writer asks version.dll by name for a function of its
    // own and would get the planted copy: a crash keeps version and Shcore
    // in Wine's order.
    const bool crash = c.exitCode == kAccessViolation;
    std::vector<std::string> nativeFirst = crash ? kHostOnlyNames : kAllNames;
    if (!c.messaging) nativeFirst.push_back(kMessageBoxName);
    const std::string folder = RunBesidePlanted(c, nativeFirst);
    EXPECT_EQ(Markers(folder, ".called"), std::vector<std::string>{})
        << "the host called into planted DLLs";
    const auto ran = Markers(folder, ".ran");
    for (const std::string& name : kHostOnlyNames) {
        EXPECT_FALSE(Contains(ran, name)) << name << ".dll ran in the host";
    }
    if (!c.messaging) {
        EXPECT_FALSE(Contains(ran, kMessageBoxName))
            << kMessageBoxName
            << ".dll ran in the host: the default directories include its folder";
    }
    const auto log = LogMessages(folder);
    EXPECT_TRUE(HasLine(log, "**** Started (v." + std::string(kHostVersion) + ") ****"));
    EXPECT_FALSE(HasLineStartingWith(log, kLoaderErrorPrefix));
    if (crash) {
        EXPECT_TRUE(FileExists(folder + "\\crashdumps")) << "the crash wrote no dump";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PlantedDll, testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The control: a program that links version, dbghelp, wintrust and crypt32
// and loads Shcore, xmllite and uxtheme by name, beside the same DLLs in the
// same setting, runs and calls every one of them.
TEST(PlantedDllControl, ProgramLinkingThemRunsEveryOne) {
    const std::string folder = MakeTestFolder();
    const std::string exe = folder + "\\planted_control.exe";
    ASSERT_TRUE(
        CopyFileA((PlantedDir() + "\\control\\planted_control.exe").c_str(), exe.c_str(), FALSE));
    PlantAll(folder);
    std::vector<std::string> expected = kAllNames;
    expected.push_back(kMessageBoxName);
    NativeFirst order("planted_control.exe", expected);
    LaunchOptions options;
    options.pipes = false;
    HostProcess control(exe, options);
    const auto exitCode = control.WaitExit(60s);
    ASSERT_TRUE(exitCode);
    EXPECT_EQ(*exitCode, 0u);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Markers(folder, ".ran"), expected);
    EXPECT_EQ(Markers(folder, ".called"), expected);
}

}  // namespace
