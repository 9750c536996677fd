// Test library for the deploying launch modes: the keys and manifests a
// browser reads after an installation, hand-started runs with their log
// and boxes, the texts of the deployment's boxes, and a fixture that starts
// and ends every test without the product folder and without the host's
// registry keys (the test programs run alone: the roaming folder and the
// registry are shared).
#pragma once

#include "base/browser_family.h"
#include "build_settings.h"
#include "support/browser_harness.h"
#include "support/expectations.h"
#include "support/installation_support.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace deploy {

using namespace harness;
using install::DeployedExe;
using install::HostWithVersion;
using install::ManifestPath;
using install::ProductFolder;
using install::RunShell;
using install::SetDefaultValue;
using install::UnixPathOf;
using install::VersionFolder;

inline bool IsFirefox(BrowserFamily family) { return family == BrowserFamily::Firefox; }

inline const std::string kVersion = kHostVersion;
inline const std::string kExeName = kHostExeName;
inline const std::string kChromiumParent = "Software\\Google\\Chrome\\NativeMessagingHosts";
inline const std::string kChromiumKey = kChromiumParent + "\\" + NativeHostName;
// Edge reads its own key for the same Chromium-family manifest.
inline const std::string kEdgeParent = "Software\\Microsoft\\Edge\\NativeMessagingHosts";
inline const std::string kEdgeKey = kEdgeParent + "\\" + NativeHostName;
inline const std::string kFirefoxKey =
    std::string("Software\\Mozilla\\NativeMessagingHosts\\") + NativeHostName + ".firefox";
inline const std::string kRule(53, '-');
inline const std::string kRetryLine = kLogDeployRetryElevated;
inline const std::string kExitLine = "**** Exit ****";

inline std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Folders

// A link in the product folder must go, never what it points to.
inline void RemoveProductFolder() {
    ASSERT_TRUE(ProductFolder().size() > 9 &&
                ProductFolder().substr(ProductFolder().size() - 9) == "\\Corvanta")
        << ProductFolder();
    install::RemoveWithoutFollowingLinks(ProductFolder());
}

// A version folder in which no file can be created, so the copy into it
// fails. Under Wine a link to sysfs's top folder (root ignores a folder's
// rights there); on Windows a folder whose rights deny everyone adding a
// file or folder, which an administrator is refused too.
inline void MakeUnwritableVersionFolder() {
    ASSERT_TRUE(CreateDirectoryA(ProductFolder().c_str(), nullptr));
    if (install::UnderWine()) {
        install::SayWhichForm("unwritable_folder", "a Unix symbolic link to /sys");
        const std::string link = UnixPathOf(VersionFolder());
        ASSERT_FALSE(link.empty());
        RunShell("ln -s /sys '" + link + "'");
    } else {
        install::SayWhichForm("unwritable_folder", "a folder whose rights deny adding files");
        // FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY denied; the rest allowed, so it can go.
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
            "D:P(D;;0x6;;;WD)(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
        SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
        const BOOL made = CreateDirectoryA(VersionFolder().c_str(), &security);
        LocalFree(descriptor);
        ASSERT_TRUE(made) << VersionFolder() << ": error " << GetLastError();
    }
    const DWORD attributes = GetFileAttributesA(VersionFolder().c_str());
    ASSERT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}

// Registry

struct StoredValue {
    DWORD type = 0;
    std::string bytes;
};

inline std::optional<StoredValue> ReadDefaultValue(HKEY hive, const std::string& subkey) {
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
inline std::vector<std::string> FamilyKeys(BrowserFamily family) {
    return IsFirefox(family) ? std::vector<std::string>{kFirefoxKey}
                             : std::vector<std::string>{kChromiumKey, kEdgeKey};
}

// What the browser reads: a REG_SZ default value holding the manifest's full
// path and one NUL, in the per-user and (the run is elevated under Wine)
// the machine-wide hive, under every key of the family.
inline void ExpectRegistered(BrowserFamily family) {
    for (const std::string& subkey : FamilyKeys(family)) {
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            const auto value = ReadDefaultValue(hive, subkey);
            const char* name = hive == HKEY_CURRENT_USER ? "HKCU" : "HKLM";
            ASSERT_TRUE(value.has_value()) << name << "\\" << subkey;
            EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ)) << name << "\\" << subkey;
            EXPECT_EQ(value->bytes, ManifestPath(family) + '\0') << name << "\\" << subkey;
        }
    }
}

inline void ExpectNotRegistered(BrowserFamily family) {
    for (const std::string& subkey : FamilyKeys(family)) {
        EXPECT_FALSE(ReadDefaultValue(HKEY_CURRENT_USER, subkey).has_value()) << subkey;
        EXPECT_FALSE(ReadDefaultValue(HKEY_LOCAL_MACHINE, subkey).has_value()) << subkey;
    }
}

// The manifest as a browser reads it

// The template the build generated, with the deployed "path" in place.
inline std::string ExpectedManifest(BrowserFamily family) {
    const std::string generated =
        BuildDir() + (IsFirefox(family) ? "\\generated\\manifest-firefox.json"
                                        : "\\generated\\manifest-chromium.json");
    std::string text = ReadFileBytes(generated);
    const size_t at = text.find("EXE_PATH");
    if (at != std::string::npos) text.replace(at, 8, kVersion + "\\\\" + kExeName);
    return text;
}

inline void ExpectManifestBytes(const std::string& bytes) {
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
inline void ExpectManifestLayout(const std::string& bytes) {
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

inline void ExpectAllowedCallers(const nlohmann::ordered_json& manifest, BrowserFamily family) {
    if (IsFirefox(family)) {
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
inline std::string ReadManifestPath(BrowserFamily family) {
    const std::string bytes = ReadFileBytes(ManifestPath(family));
    ExpectManifestBytes(bytes);
    ExpectManifestLayout(bytes);
    EXPECT_EQ(bytes, ExpectedManifest(family));
    const auto manifest = nlohmann::ordered_json::parse(bytes, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) {
        ADD_FAILURE() << "not a JSON object:\n" << bytes;
        return {};
    }
    std::vector<std::string> members;
    for (const auto& item : manifest.items()) members.push_back(item.key());
    const std::string list = IsFirefox(family) ? "allowed_extensions" : "allowed_origins";
    EXPECT_EQ(members, (std::vector<std::string>{"name", "description", "path", "type", list}));
    EXPECT_EQ(manifest.value("name", ""),
              std::string(NativeHostName) + (IsFirefox(family) ? ".firefox" : ""));
    EXPECT_EQ(manifest.value("description", ""), "Corvanta Native Messaging API Host");
    EXPECT_EQ(manifest.value("type", ""), "stdio");
    ExpectAllowedCallers(manifest, family);
    const std::string path = manifest.value("path", "");
    EXPECT_EQ(path, kVersion + "\\" + kExeName) << "relative, one backslash";
    char resolved[MAX_PATH] = {};
    GetFullPathNameA((ProductFolder() + "\\" + path).c_str(), MAX_PATH, resolved, nullptr);
    return resolved;
}

// The manifest leads to the deployed copy of the host.
inline void ExpectManifestLeadsToDeployedHost(BrowserFamily family) {
    const std::string resolved = ReadManifestPath(family);
    EXPECT_EQ(Lower(resolved), Lower(DeployedExe()));
    EXPECT_TRUE(ReadFileBytes(resolved) == ReadFileBytes(HostExePath()))
        << resolved << " is not a copy of the host";
}

// Log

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
inline RunResult RunByHand(const std::string& exe, std::vector<std::string> args = {},
                           size_t exits = 1, LaunchOptions options = {}) {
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

// The process a box came from: the one started by hand, or its elevated retry.
enum class Process { HandStarted, Retry };

inline std::vector<SeenBox> BoxesOf(const RunResult& run, Process process) {
    std::vector<SeenBox> boxes;
    for (const auto& box : run.boxes) {
        if ((box.pid == run.pid) == (process == Process::HandStarted)) boxes.push_back(box);
    }
    return boxes;
}

inline void ExpectDeploymentBox(const SeenBox& box, const std::string& text) {
    EXPECT_EQ(box.caption, "Corvanta Error");
    EXPECT_EQ(box.text, text);
    EXPECT_TRUE(box.hasIcon);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
}

inline std::string FolderDialogText(const std::string& folder) {
    return "There was a problem creating folder \"" + folder +
           "\"\r\n\r\nPlease create this folder manually, then restart the installation.";
}

inline std::string MaintenanceErrorText(const std::string& detail) {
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

inline std::string RegistryErrorText(const std::string& detail) {
    return "There was a problem during accessing registry:\r\n\r\n" + kRule + "\r\n\"" + detail +
           "\"\r\n" + kRule + "\r\n\r\n" +
           "Please try again or run this file with admin privileges.\r\n"
           "If nothing helps, please report this error to: " +
           SupportEmail;
}

inline std::vector<std::string> FirstDeploymentLines(BrowserFamily family, size_t manifestBytes) {
    std::vector<std::string> lines = {
        "Target engine is: " + std::string(IsFirefox(family) ? "Firefox" : "Chromium"),
        "Using folder for deployment: " + VersionFolder(),
        LogLine(kLogCreatedDirectory, 1),
        kLogCopyingMyself,
        kLogExtractingManifest,
        LogLine(kLogWrittenBytes, static_cast<int>(manifestBytes)),
        kLogDone,
        kLogWritingRegistry,
        "Successfully registered to HKEY_LOCAL_MACHINE",
        "Successfully registered to HKEY_CURRENT_USER"};
    if (family == BrowserFamily::Chromium) {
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
        ExpectNotRegistered(BrowserFamily::Chromium);
        ExpectNotRegistered(BrowserFamily::Firefox);
    }

    // A successful deployment from a fresh copy of the host.
    RunResult Deploy(std::vector<std::string> args = {}, const std::string& suffix = "first") {
        const std::string exe = CopyHost(MakeTestFolder(suffix));
        RunResult run = RunByHand(exe, std::move(args));
        EXPECT_FALSE(HasLine(run.log, kRetryLine)) << Joined(run.log);
        return run;
    }
};

}  // namespace deploy
