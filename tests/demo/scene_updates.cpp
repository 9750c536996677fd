// The two update roads a user sees. A host without an engine asks for one
// (getDLL); the extension answers with updateDLL carrying the engine library,
// signed by the host's own publisher, which the host keeps and loads. Then
// updateNative brings a newer signed build of the host, which the running
// host starts as an updater: it deploys itself and registers with the
// browser. Last, an engine signed by someone else is refused.
// The signed files come from the test PKI (tests/pki/setup_test_pki.sh).
#include "demo/demo.h"

#include "base/version_resource.h"
#include "build_settings.h"

#include <nlohmann/json.hpp>

namespace {

using namespace harness_demo;
using nlohmann::json;

const std::string kChromiumKey =
    std::string("Software\\Google\\Chrome\\NativeMessagingHosts\\") + NativeHostName;

std::string Status(int code, const std::string& data) {
    return "{\"topic\":\"status\", \"code\":\"" + std::to_string(code) + "\", \"data\":\"" + data +
           "\"}";
}

bool PkiReady() {
    return Check(
        harness::FileExists(harness::SignedTestFile("host-a.exe")),
        "the signed files of tests/pki/setup_test_pki.sh are in " + harness::SignedTestFile(""));
}

void StartHost(const std::string& folder) {
    Say("the host, signed by the test publisher A (a test root the prefix trusts), copied to");
    Say("   " + folder);
}

void EngineRoad(const std::string& folder, const std::string& exe) {
    harness::LaunchOptions options;
    options.args = {harness::kTestOrigin};
    harness::HostProcess host(exe, options);
    Say("-- no engine library beside the host: it announces itself and asks for one");
    ExpectAnnouncementWithoutEngine(host, kHostVersion);

    const std::string engine = harness::ReadFileBytes(harness::SignedTestFile("engine-a.dll"));
    Say("-- the extension answers with updateDLL: the engine library (signed by A) as base64;");
    Say("   the host writes it beside the engine's place, checks the signature and the chain to a");
    Say("   trusted root, compares the signer with its own, and only then moves it into place");
    Send(host, "{\"JSONCommand\":\"updateDLL\",\"data\":\"" + harness::Base64(engine) + "\"}");
    Expect(host, Status(0, kHostVersion));
    Check(harness::ReadFileBytes(folder + "\\Vorelx64.dll") == engine,
          "Vorelx64.dll beside the host is the received library");

    Say("-- the next message for the engine loads the new library; its events come back");
    Send(host, R"({"cmd":"reply","topic":"engine-ready","data":"loaded after updateDLL"})");
    Expect(host, R"({"topic":"engine-ready", "data":"loaded after updateDLL"})");
    ClosePipe(host);
    const auto code = ShowExit(host);
    Check(code && *code == 0, "exit code 0");
}

void Cleanup(const std::string& version) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    harness::RemoveTree(std::string(temp) + version);
    harness::RemoveTree(harness::RoamingFolder() + "\\Corvanta\\" + version);
}

void ShowDeployment(const std::string& version) {
    const std::string product = harness::RoamingFolder() + "\\Corvanta";
    const std::string deployed = product + "\\" + version + "\\corvanta-chrome-plugin.exe";
    Check(harness::FileExists(deployed), "the newer build deployed itself to " + deployed);
    const auto registered = harness::ReadRegistryDefault(HKEY_CURRENT_USER, kChromiumKey);
    Say("HKCU\\" + kChromiumKey + " = " + registered.value_or("(missing)"));
    const std::string manifestPath = product + "\\corvanta-native-manifest.json";
    Check(registered == manifestPath, "the registration names " + manifestPath);
    const json manifest = json::parse(harness::ReadFileBytes(manifestPath), nullptr, false);
    const std::string path = manifest.is_object() ? manifest.value("path", "") : "";
    Say("manifest \"path\": " + path);
    Check(path == version + "\\corvanta-chrome-plugin.exe",
          "the manifest points at the new version");

    Say("-- the browser's next start runs the deployed newer build");
    harness::LaunchOptions options;
    options.args = {harness::kTestOrigin};
    harness::HostProcess next(deployed, options);
    ExpectAnnouncementWithoutEngine(next, version);
    ClosePipe(next);
    ShowExit(next);
}

void HostRoad(const std::string& exe) {
    const std::string newer = harness::ReadFileBytes(harness::SignedTestFile("testbuild-a.exe"));
    const std::string version =
        GetFileInternalVersion(harness::SignedTestFile("testbuild-a.exe").c_str());
    if (!Check(!version.empty(), "the newer build has a version")) return;
    Cleanup(version);
    harness::LaunchOptions options;
    options.args = {harness::kTestOrigin};
    Say("-- the host starts again: now the engine is there, so a status follows its version");
    harness::HostProcess host(exe, options);
    ExpectAnnouncementWithEngine(host, kHostVersion);
    Say("-- updateNative with version " + version + " and the newer build (signed by A): the host");
    Say("   writes it to the temporary folder, checks it, runs it with --update and waits");
    Send(host, "{\"JSONCommand\":\"updateNative\",\"version\":\"" + version + "\",\"data\":\"" +
                   harness::Base64(newer) + "\"}");
    const auto code = ShowExit(host);
    Check(code && *code == 0, "the host ends after updateNative");
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    Say("the updater's own log (it ran from the temporary folder):");
    ShowLog(std::string(temp) + version);
    ShowDeployment(version);
}

void RefusedEngine(const std::string& folder, const std::string& exe) {
    const std::string before = harness::ReadFileBytes(folder + "\\Vorelx64.dll");
    harness::LaunchOptions options;
    options.args = {harness::kTestOrigin};
    Say("-- the host from the first folder once more");
    harness::HostProcess host(exe, options);
    ExpectAnnouncementWithEngine(host, kHostVersion);
    Say("-- an engine library signed by another publisher (B, trusted by the same root) is "
        "refused:");
    Say("   the update fails, the host ends, and the working engine is untouched");
    Send(host,
         "{\"JSONCommand\":\"updateDLL\",\"data\":\"" +
             harness::Base64(harness::ReadFileBytes(harness::SignedTestFile("engine-b.dll"))) +
             "\"}");
    Expect(host, Status(1, "Error updating Vorelx64.dll"));
    ShowExit(host);
    Check(harness::ReadFileBytes(folder + "\\Vorelx64.dll") == before,
          "the previous engine stayed");
    ShowLog(folder);
}

void Run() {
    if (!PkiReady()) return;
    const std::string folder = harness::MakeWorkFolder("demo\\updates");
    const std::string exe = folder + "\\corvanta-chrome-plugin.exe";
    if (!Check(
            CopyFileA(harness::SignedTestFile("host-a.exe").c_str(), exe.c_str(), FALSE) != FALSE,
            "the signed host copied")) {
        return;
    }
    StartHost(folder);
    EngineRoad(folder, exe);
    HostRoad(exe);
    RefusedEngine(folder, exe);
}

harness_demo::Scene s{"updates", 40, &Run};

}  // namespace
