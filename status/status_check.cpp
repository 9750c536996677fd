#include "status/status_check.h"

#include "base/console_output.h"
#include "base/crash_dump_listing.h"
#include "base/directory_listing.h"
#include "base/file_identity.h"
#include "base/log.h"
#include "base/log_line.h"
#include "base/log_texts.h"
#include "base/paths.h"
#include "base/version_resource.h"
#include "base/win_handles.h"
#include "build_settings.h"
#include "engine/engine_identity.h"
#include "installation/deployment_layout.h"
#include "installation/version_names.h"
#include "registration/host_key_access.h"
#include "registration/host_keys.h"
#include "registration/manifest_file.h"
#include "registration/manifest_reading.h"
#include "status/browser_policy_reading.h"
#include "status/status_report.h"
#include "trust/publisher_check.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void ReadManifest(RegistrationFacts& hive, BrowserFamily family) {
    std::string bytes;
    const ManifestFile file = ReadManifestFile(hive.manifestPath, bytes);
    hive.manifestExists = file == ManifestFile::Read || file == ManifestFile::NotAFile;
    hive.manifestIsFile = file == ManifestFile::Read;
    if (file != ManifestFile::Read) return;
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
        hive.pathValue = ManifestPathValueInAnsi(text("path"));
        hive.executable = ResolveManifestExecutable(hive.manifestPath, hive.pathValue);
        hive.executableExists = IsFile(hive.executable);
    }
    const auto allowed = members->stringLists.find(
        family == BrowserFamily::Firefox ? "allowed_extensions" : "allowed_origins");
    hive.allowedPresent = allowed != members->stringLists.end();
    if (hive.allowedPresent) hive.allowed = allowed->second;
}

RegistrationFacts ReadRegistration(KeyPlace place, const std::string& subkey,
                                   BrowserFamily family) {
    RegistrationFacts hive;
    hive.browser = family == BrowserFamily::Firefox
                       ? "Firefox"
                       : (subkey == EdgeHostKeyPath() ? "Edge" : "Chrome");
    hive.keyPath = subkey;
    hive.place = place;
    UniqueHKey key;
    hive.keyPresent = OpenHostKeyIn(place, subkey, KEY_QUERY_VALUE, key) == ERROR_SUCCESS;
    if (!hive.keyPresent) return hive;
    hive.valuePresent = ReadDefaultText(key.Get(), hive.manifestPath);
    if (!hive.valuePresent) return hive;
    ReadManifest(hive, family);
    return hive;
}

// The callers the manifest templates name (cmake/templates.cmake).
std::vector<std::string> ProductCallers(BrowserFamily browser) {
    std::vector<std::string> callers;
    if (browser == BrowserFamily::Firefox) {
        for (const char* id : FirefoxExtensionIds) callers.push_back(id);
    } else {
        for (const char* id : ChromiumExtensionIds) {
            callers.push_back(std::string("chrome-extension://") + id + "/");
        }
    }
    return callers;
}

FamilyFacts ReadFamily(BrowserFamily browser, const std::string& productFolder) {
    FamilyFacts family;
    family.family = browser;
    family.expectedName = HostName(browser);
    family.productCallers = ProductCallers(browser);
    if (!productFolder.empty()) {
        family.productManifest = productFolder + "\\" + ManifestFileName(browser);
        family.productManifestExists = IsFile(family.productManifest);
    }
    for (const std::string& keyPath : HostKeyPaths(browser)) {
        for (KeyPlace place : kKeyPlaces) {
            family.hives.push_back(ReadRegistration(place, keyPath, browser));
        }
    }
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
        PublisherCheck check = PublisherCheck::BadSignature;
        facts.engineCheckPassed = VerifyPublisher(facts.enginePath.c_str(), &check);
        facts.engineCheck = DescribePublisherCheck(check);
        facts.engineCheckPossible = check != PublisherCheck::HostNotSigned;
        facts.engineIdentity = ReadEngineIdentity(facts.enginePath);
    }
    facts.logPath = newest + "\\" + kLogFileName;
    facts.logExists = IsFile(facts.logPath);
    if (facts.logExists) facts.logWriteError = LogFileWriteError(facts.logPath.c_str());
}

DumpFolderFacts ReadDumpFolder(const std::string& owner, const std::string& hostFolder) {
    DumpFolderFacts folder;
    folder.owner = owner;
    folder.folder = CrashDumpFolderIn(hostFolder);
    folder.dumps = ListCrashDumps(folder.folder);
    return folder;
}

void ReadDumpFolders(StatusFacts& facts, const std::string& ownFolder) {
    std::string deployed;
    if (!facts.versions.empty()) deployed = facts.productFolder + "\\" + facts.versions.front();
    if (!deployed.empty())
        facts.dumpFolders.push_back(ReadDumpFolder("the deployed host", deployed));
    if (!ownFolder.empty() && (deployed.empty() || !SameFile(deployed, ownFolder)))
        facts.dumpFolders.push_back(ReadDumpFolder("this run", ownFolder));
}

StatusFacts GatherFacts() {
    StatusFacts facts;
    facts.hostVersion = GetHostVersion();
    facts.hostPath = GetModulePath();
    // Without the roaming folder nothing is looked at where the product
    // would lie: "\Corvanta" is the root of whichever drive is current.
    facts.productFolder = GetProductDataFolder().value_or(std::string());
    facts.families[0] = ReadFamily(BrowserFamily::Chromium, facts.productFolder);
    facts.families[1] = ReadFamily(BrowserFamily::Firefox, facts.productFolder);
    facts.policies = ReadBrowserPolicies();
    if (!facts.productFolder.empty()) ReadDeployment(facts);
    const std::string ownFolder = GetModuleFolder();
    facts.ownLogPath = ownFolder.empty() ? "(unknown)" : ownFolder + "\\" + kLogFileName;
    facts.ownLogWriteError = LogFileWriteError(facts.ownLogPath.c_str());
    ReadDumpFolders(facts, ownFolder);
    return facts;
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
    LogFormatted(kLogStatus, verdict.healthy ? "everything a browser needs is in place"
                                             : "something a browser needs is missing");
    unsigned long error = ERROR_SUCCESS;
    switch (WriteToConsole(verdict.text, error)) {
        case ConsoleWrite::Written: break;
        case ConsoleWrite::Failed:
            LogError(kErrorStatusNotWritten, error);
            LogReport(verdict.text);
            break;
        case ConsoleWrite::NoConsole:
            LogReport(verdict.text);
            MessageBoxA(nullptr, verdict.text.c_str(),
                        verdict.healthy ? kStatusCaption : kStatusErrorCaption,
                        MB_OK | (verdict.healthy ? MB_ICONINFORMATION : MB_ICONERROR));
            break;
    }
    return verdict.healthy ? 0 : 1;
}

std::string StatusReportText() { return JudgeStatus(GatherFacts()).text; }
