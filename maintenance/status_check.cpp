#include "maintenance/status_check.h"

#include "base/log.h"
#include "base/log_line.h"
#include "base/path_text.h"
#include "base/version_paths.h"
#include "base/win_handles.h"
#include "build_settings.h"
#include "maintenance/deployment_layout.h"
#include "maintenance/folder_removal.h"
#include "maintenance/host_keys.h"
#include "maintenance/manifest_reading.h"
#include "maintenance/publisher_check.h"
#include "maintenance/status_report.h"
#include "maintenance/version_names.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Larger files are no manifest a browser would read.
constexpr DWORD kManifestReadLimit = 1024 * 1024;

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadSmallFile(const std::string& path, std::string& bytes) {
    const UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return false;
    bytes.assign(kManifestReadLimit, '\0');
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes.data(), kManifestReadLimit, &read, nullptr)) return false;
    bytes.resize(read);
    return true;
}

// The manifest's UTF-8 "path" in the ANSI code page, as the other paths.
std::string Utf8ToAnsi(const std::string& text) {
    if (text.empty()) return {};
    const int wide =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring decoded(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), decoded.data(),
                        wide);
    const int narrow =
        WideCharToMultiByte(CP_ACP, 0, decoded.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string encoded(static_cast<size_t>(narrow), '\0');
    WideCharToMultiByte(CP_ACP, 0, decoded.data(), wide, encoded.data(), narrow, nullptr, nullptr);
    return encoded;
}

// Both browser families resolve a relative "path" against the manifest's folder.
std::string ResolveExecutable(const std::string& manifestPath, const std::string& pathValue) {
    std::string joined = pathValue;
    if (PathIsRelativeA(pathValue.c_str())) {
        joined = FolderPrefix(manifestPath) + pathValue;
    }
    char full[MAX_PATH] = {};
    const DWORD size = GetFullPathNameA(joined.c_str(), MAX_PATH, full, nullptr);
    return size > 0 && size < MAX_PATH ? std::string(full, size) : joined;
}

void ReadManifest(RegistrationFacts& hive, bool firefox) {
    std::string bytes;
    hive.manifestExists = IsFile(hive.manifestPath) && ReadSmallFile(hive.manifestPath, bytes);
    if (!hive.manifestExists) return;
    const auto members = ReadManifestMembers(bytes, &hive.parseError);
    hive.manifestParses = members.has_value();
    if (!members) return;
    const auto text = [&](const char* name) {
        const auto found = members->strings.find(name);
        return found == members->strings.end() ? std::string() : found->second;
    };
    hive.name = text("name");
    hive.type = text("type");
    hive.pathPresent = members->strings.count("path") != 0;
    if (hive.pathPresent) {
        hive.pathValue = Utf8ToAnsi(text("path"));
        hive.executable = ResolveExecutable(hive.manifestPath, hive.pathValue);
        hive.executableExists = IsFile(hive.executable);
    }
    const auto allowed =
        members->stringLists.find(firefox ? "allowed_extensions" : "allowed_origins");
    hive.allowedPresent = allowed != members->stringLists.end();
    if (hive.allowedPresent) hive.allowed = allowed->second;
}

RegistrationFacts ReadRegistration(bool machine, const std::string& subkey, bool firefox) {
    RegistrationFacts hive;
    hive.machine = machine;
    const HKEY root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    UniqueHKey key;
    hive.keyPresent =
        RegOpenKeyExA(root, subkey.c_str(), 0, KEY_QUERY_VALUE, key.Put()) == ERROR_SUCCESS;
    if (!hive.keyPresent) return hive;
    char value[2048] = {};
    DWORD size = sizeof value;
    hive.valuePresent = RegGetValueA(key.Get(), nullptr, nullptr, RRF_RT_REG_SZ, nullptr, value,
                                     &size) == ERROR_SUCCESS;
    if (!hive.valuePresent) return hive;
    hive.manifestPath = value;
    ReadManifest(hive, firefox);
    return hive;
}

FamilyFacts ReadFamily(bool firefox, const std::string& productFolder) {
    FamilyFacts family;
    family.firefox = firefox;
    const BrowserFamily browser = firefox ? BrowserFamily::Firefox : BrowserFamily::Chromium;
    family.keyPath = HostKeyPath(browser);
    family.expectedName = HostName(browser);
    family.productManifest =
        productFolder + "\\" + (firefox ? kFirefoxManifestName : kChromiumManifestName);
    family.productManifestExists = IsFile(family.productManifest);
    family.hives[0] = ReadRegistration(false, family.keyPath, firefox);
    family.hives[1] = ReadRegistration(true, family.keyPath, firefox);
    return family;
}

std::vector<std::string> DeployedVersions(const std::string& productFolder) {
    std::vector<std::string> versions = SortedVersionNames(SubfolderNames(productFolder));
    std::reverse(versions.begin(), versions.end());  // the newest first
    return versions;
}

void ReadDeployment(StatusFacts& facts) {
    facts.versions = DeployedVersions(facts.productFolder);
    if (facts.versions.empty()) return;
    const std::string newest = facts.productFolder + "\\" + facts.versions.front();
    facts.enginePath = newest + "\\" + kEngineFileName;
    facts.enginePresent = IsFile(facts.enginePath);
    if (facts.enginePresent) {
        const PublisherCheck check = CheckPublisher(facts.enginePath.c_str());
        facts.engineCheck = DescribePublisherCheck(check);
        facts.engineCheckPassed = check == PublisherCheck::SamePublisher;
        facts.engineCheckPossible = check != PublisherCheck::HostNotSigned;
    }
    facts.logPath = newest + "\\" + kLogFileName;
    facts.logExists = IsFile(facts.logPath);
}

StatusFacts GatherFacts() {
    StatusFacts facts;
    facts.hostVersion = GetHostVersion();
    facts.hostPath = GetModulePath();
    facts.productFolder = GetProductDataFolder();
    facts.families[0] = ReadFamily(false, facts.productFolder);
    facts.families[1] = ReadFamily(true, facts.productFolder);
    ReadDeployment(facts);
    facts.ownLogPath = std::string(GetModuleFolder()) + "\\" + kLogFileName;
    return facts;
}

// True when the whole text went to standard output.
bool WriteToStandardOutput(const std::string& text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE ||
        GetFileType(output) == FILE_TYPE_UNKNOWN) {
        return false;
    }
    DWORD written = 0;
    return WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// The log takes one line per report line (a log line holds 500 bytes).
void LogReport(const std::string& text) {
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find("\r\n", from);
        if (end == std::string::npos) end = text.size();
        LogMessage(text.substr(from, end - from).c_str());
        from = end + 2;
    }
}

}  // namespace

int RunStatusCheck() {
    const StatusVerdict verdict = JudgeStatus(GatherFacts());
    LogFormatted("Status: %s", verdict.healthy ? "everything a browser needs is in place"
                                               : "something a browser needs is missing");
    if (!WriteToStandardOutput(verdict.text)) {
        LogReport(verdict.text);
        MessageBoxA(nullptr, verdict.text.c_str(),
                    verdict.healthy ? kStatusCaption : kStatusErrorCaption,
                    MB_OK | (verdict.healthy ? MB_ICONINFORMATION : MB_ICONERROR));
    }
    return verdict.healthy ? 0 : 1;
}
