// Installation as a user and then a browser meet it: the executable started
// by hand copies itself into a version folder under the roaming application
// data, writes the host manifest and registers it; the browser then follows
// the registry to the manifest and the manifest to the deployed executable.
// The status report shows that chain in one run; the uninstall removes it.
#include "demo/demo.h"

#include "base/directory_listing.h"
#include "build_settings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace {

using namespace harness_demo;

const std::string kEdgeKey =
    std::string("Software\\Microsoft\\Edge\\NativeMessagingHosts\\") + NativeHostName;
const std::string kChromiumKey =
    std::string("Software\\Google\\Chrome\\NativeMessagingHosts\\") + NativeHostName;
const std::string kFirefoxKey =
    std::string("Software\\Mozilla\\NativeMessagingHosts\\") + NativeHostName + ".firefox";

std::string ProductFolder() { return harness::RoamingFolder() + "\\Corvanta"; }

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Every file under `folder`, with its size, one line each.
void ShowTree(const std::string& folder, const std::string& indent = "   ") {
    ForEachListedEntry(folder + "\\*", [&](const WIN32_FIND_DATAA& entry) {
        const std::string name = entry.cFileName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            Say(indent + name + "\\");
            ShowTree(folder + "\\" + name, indent + "   ");
        } else {
            Say(indent + name + "  (" + std::to_string(entry.nFileSizeLow) + " bytes)");
        }
    });
}

// Prints the manifest, parses it strictly and resolves its "path" against
// the manifest's folder, as the browser does; returns the resolved path.
std::string ShowManifest(const std::string& manifestPath) {
    const std::string bytes = harness::ReadFileBytes(manifestPath);
    Say("-- the manifest " + manifestPath + " (" + std::to_string(bytes.size()) + " bytes):");
    std::string text;
    for (char c : bytes) {
        if (c != '\r') text += c;
    }
    Say(text);
    Check(!bytes.empty() && bytes.front() == '{', "no byte-order mark");
    Check(bytes.find("\r\n") != std::string::npos && bytes.back() == '}',
          "CR LF line ends, no final line end");
    const auto manifest = nlohmann::json::parse(bytes, nullptr, false);
    if (!Check(!manifest.is_discarded() && manifest.is_object(), "a strict JSON parser reads it")) {
        return {};
    }
    const std::string path = manifest.value("path", "");
    char resolved[MAX_PATH] = {};
    GetFullPathNameA((ProductFolder() + "\\" + path).c_str(), MAX_PATH, resolved, nullptr);
    Say("   \"name\" is " + manifest.value("name", "") + "; \"path\" reads as " + path);
    Say("   resolved against the manifest's folder: " + std::string(resolved));
    return resolved;
}

void ShowRegistration(const std::string& subkey, const std::string& manifestPath) {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const std::string name =
            hive == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
        const auto value = harness::ReadRegistryDefault(hive, subkey);
        Say("   " + name + "\\" + subkey + " (default) = " + (value ? *value : "(missing)"));
        Check(value && *value == manifestPath, name + " names the manifest");
    }
}

// Starts the host by hand, without standard handles, and waits for it.
void RunByHand(const std::string& exe, const std::vector<std::string>& args) {
    std::string line = exe;
    for (const auto& arg : args) line += " " + arg;
    Say("starting it by hand: " + line);
    harness::LaunchOptions options;
    options.pipes = false;
    options.args = args;
    harness::HostProcess host(exe, options);
    const auto code = ShowExit(host);
    Check(code && *code == 0, "exit code 0");
    Check(host.Boxes().empty(), "no message box");
}

void CleanInstallation() {
    harness::RemoveTree(ProductFolder());
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        harness::DeleteRegistryTree(hive, kChromiumKey);
        harness::DeleteRegistryTree(hive, kEdgeKey);
        harness::DeleteRegistryTree(hive, kFirefoxKey);
    }
}

// The deployed host, started the way Chrome starts what the manifest names.
void RunAsChrome(const std::string& deployedExe) {
    const std::string folder = deployedExe.substr(0, deployedExe.find_last_of('\\'));
    Say("starting the deployed host as Chrome does: " + deployedExe + " " + harness::kTestOrigin);
    harness::LaunchOptions options;
    options.args = {harness::kTestOrigin};
    harness::HostProcess host(deployedExe, options);
    Say("-- the deployment left no engine library, so the host asks for it");
    ExpectAnnouncementWithoutEngine(host, kHostVersion);
    Send(host, "{\"JSONCommand\":\"ping\"}");
    Expect(host, "{\"topic\":\"pong\"}");
    ClosePipe(host);
    const auto code = ShowExit(host);
    Check(code && *code == 0, "exit code 0");
    ShowLog(folder);
}

// "--status" with standard output on a pipe, as a support script reads it.
void ShowStatus(const std::string& exe, DWORD expectedCode) {
    Say("starting it with --status, its standard output on a pipe: " + exe + " --status");
    harness::LaunchOptions options;
    options.args = {"--status"};
    harness::HostProcess host(exe, options);
    std::string report;
    for (char c : host.ReadAllRaw(std::chrono::seconds(20))) {
        if (c != '\r') report += c;
    }
    Say("-- the report:");
    Say(report);
    const auto code = ShowExit(host);
    Check(code && *code == expectedCode, "exit code " + std::to_string(expectedCode));
}

void Uninstall(const std::string& exe) {
    Say("-- the product's uninstaller runs it silently: every key, manifest and version folder "
        "goes");
    RunByHand(exe, {"--uninstall", "--quiet"});
    Check(!harness::FileExists(ProductFolder()), "the product folder is gone");
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const std::string& key : {kChromiumKey, kFirefoxKey}) {
            Check(!harness::ReadRegistryDefault(hive, key).has_value(),
                  "no registration at " + key);
        }
    }
}

void Run() {
    CleanInstallation();
    Say("the product folder " + ProductFolder() + " and the host's registry keys are gone");
    const std::string folder = harness::MakeWorkFolder("demo\\install");
    const std::string exe = harness::CopyHost(folder);
    RunByHand(exe, {});
    ShowLog(folder);

    Say("-- what the installation left under the roaming application data:");
    Say("   " + ProductFolder() + "\\");
    ShowTree(ProductFolder(), "      ");
    const std::string deployedExe =
        ProductFolder() + "\\" + kHostVersion + "\\corvanta-chrome-plugin.exe";
    const std::string manifestPath = ProductFolder() + "\\corvanta-native-manifest.json";
    const std::string resolved = ShowManifest(manifestPath);
    Check(Lower(resolved) == Lower(deployedExe), "the manifest leads to the deployed executable");
    Check(harness::ReadFileBytes(deployedExe) == harness::ReadFileBytes(exe),
          "the deployed executable is a copy of the one started");
    Say("-- the registry entries a Chromium browser looks up:");
    ShowRegistration(kChromiumKey, manifestPath);
    RunAsChrome(deployedExe);

    Say("-- the same version for Firefox: the executable is reused, a second manifest and key are "
        "added");
    RunByHand(exe, {"--firefox"});
    const std::string firefoxManifest = ProductFolder() + "\\corvanta-native-manifest-fx.json";
    Check(Lower(ShowManifest(firefoxManifest)) == Lower(deployedExe),
          "the Firefox manifest leads to the same executable");
    ShowRegistration(kFirefoxKey, firefoxManifest);

    Say("-- \"why does the extension not see the host?\", answered in one run");
    ShowStatus(exe, 0);
    Uninstall(exe);
    Say("-- afterwards the report says that no browser would find the host");
    ShowStatus(exe, 1);
}

harness_demo::Scene s{"installation", 30, &Run};

}  // namespace
