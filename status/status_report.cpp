#include "status/status_report.h"

#include "base/ascii_text.h"
#include "base/log_line.h"
#include "base/path_text.h"
#include "build_settings.h"
#include "registration/host_keys.h"

#include <algorithm>
#include <utility>

namespace {

constexpr const char* kIndent = "    ";
constexpr const char* kNoRoamingFolder = "the roaming application-data folder is not available";

// The fixes a problem line carries. The installer is the executable the
// user downloaded (or any deployed copy): it rewrites the manifest, copies
// what is missing and writes the keys again.
constexpr const char* kFixRoamingFolder =
    "sign in again or reconnect the drive that holds the roaming profile (%APPDATA%), then run "
    "the installer again";
constexpr const char* kFixReinstall =
    "run the installer again (it rewrites the manifest and the registry keys), then restart the "
    "browser";
const std::string kFixInstall = std::string("run the installer (") + kHostExeName +
                                "; with --firefox for Firefox), then restart the browser";

std::string InstallFix(BrowserFamily family) {
    return std::string("run the installer again (") + kHostExeName +
           (family == BrowserFamily::Firefox ? " --firefox" : "") + "), then restart the browser";
}

// A machine-wide key is rewritten only by an installer run as
// administrator; a value that no installer of ours wrote may also simply go.
std::string KeyFix(const RegistrationFacts& hive, const std::string& key, bool mayRemove) {
    const bool machine = IsMachineWide(hive.place);
    std::string fix = std::string("run the installer again") +
                      (machine ? " as administrator" : "") + " (it rewrites the key)";
    if (mayRemove) {
        fix += ", or remove the key: reg delete \"" + key + "\" /f" +
               (machine ? " (as administrator)" : "");
    }
    return fix + ", then restart the browser";
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

class ReportWriter {
public:
    explicit ReportWriter(StatusVerdict& verdict) : verdict_(verdict) {}
    void Line(const std::string& line) { verdict_.text += line + "\r\n"; }
    void Problem(const std::string& where, const std::string& what, const std::string& fix) {
        Problem(where + ": " + what, fix);
    }
    void Problem(const std::string& line, const std::string& fix) {
        verdict_.problems.push_back(line);
        verdict_.fixes.push_back(fix);
    }

private:
    StatusVerdict& verdict_;
};

const char* AllowedListName(BrowserFamily family) {
    return family == BrowserFamily::Firefox ? "allowed_extensions" : "allowed_origins";
}

// Chromium compares origins as URLs, whose scheme and host know no letter
// case; Firefox compares extension ids as they are.
bool SameCaller(const std::string& allowed, const std::string& product, BrowserFamily family) {
    return family == BrowserFamily::Firefox ? allowed == product
                                            : EqualsIgnoringAsciiCase(allowed, product);
}

bool AllowsAProductExtension(const RegistrationFacts& hive, const FamilyFacts& family) {
    return std::any_of(hive.allowed.begin(), hive.allowed.end(), [&](const std::string& allowed) {
        return std::any_of(family.productCallers.begin(), family.productCallers.end(),
                           [&](const std::string& product) {
                               return SameCaller(allowed, product, family.family);
                           });
    });
}

// What is wrong with the manifest a value names, or empty.
std::string ManifestFault(const RegistrationFacts& hive, const FamilyFacts& family) {
    if (!hive.manifestExists) return "the manifest " + hive.manifestPath + " does not exist";
    if (!hive.manifestIsFile) {
        return "the manifest " + hive.manifestPath + " is not a file (a pipe or a device)";
    }
    if (!hive.manifestParses) {
        return "the manifest " + hive.manifestPath + " is not valid JSON (" + hive.parseError + ")";
    }
    if (hive.name != family.expectedName) {
        return "the manifest's \"name\" is \"" + hive.name + "\", not \"" + family.expectedName +
               "\"";
    }
    if (!hive.pathPresent) return "the manifest has no \"path\"";
    if (!hive.executableExists) {
        return "the executable " + hive.executable +
               " named by the manifest's \"path\" does not exist";
    }
    if (hive.type != "stdio") return "the manifest's \"type\" is not \"stdio\"";
    if (!hive.allowedPresent || hive.allowed.empty()) return "the manifest allows no extension";
    if (!AllowsAProductExtension(hive, family)) {
        return std::string("the manifest's \"") + AllowedListName(family.family) +
               "\" holds none of the product's extensions";
    }
    return {};
}

struct Fault {
    std::string what;  // empty: nothing wrong
    std::string fix;
};

// The first thing wrong with one registry value, or nothing when a browser
// following it would start the host. A value outside the product folder is
// one no deployment wrote; a browser would resolve "\Corvanta\..." against
// its own current drive. Whatever is wrong with the manifest, the installer
// writes it anew.
Fault FirstFault(const RegistrationFacts& hive, const FamilyFacts& family,
                 const std::string& productFolder, const std::string& key) {
    if (!hive.valuePresent) {
        return {"the key has no default value naming a manifest", KeyFix(hive, key, false)};
    }
    if (!IsPathBelowFolder(hive.manifestPath, productFolder)) {
        return {"the value " + hive.manifestPath +
                    " is not an absolute path inside the product folder" +
                    (productFolder.empty() ? std::string() : " " + productFolder),
                productFolder.empty() ? kFixRoamingFolder : KeyFix(hive, key, true)};
    }
    return {ManifestFault(hive, family), kFixReinstall};
}

void DescribeHive(const RegistrationFacts& hive, const FamilyFacts& family,
                  const std::string& productFolder, ReportWriter& out) {
    const std::string key = HostKeyLabel(hive.place, hive.keyPath);
    out.Line(std::string(kIndent) + key);
    const std::string in = std::string(kIndent) + kIndent;
    if (!hive.keyPresent) {
        out.Line(in + "not registered");
        return;
    }
    out.Line(in + "manifest: " + (hive.valuePresent ? hive.manifestPath : "(no default value)"));
    if (hive.valuePresent) {
        out.Line(in + "file: " +
                 (!hive.manifestExists   ? "missing"
                  : !hive.manifestIsFile ? "present, not a file (a pipe or a device), not read"
                  : hive.manifestParses  ? "present, valid JSON"
                                         : "present, not valid JSON (" + hive.parseError + ")"));
    }
    if (hive.manifestParses) {
        out.Line(in + "name: " + hive.name + ", type: " + hive.type);
        out.Line(in + "path: " +
                 (hive.pathPresent ? hive.pathValue + " -> " + hive.executable +
                                         (hive.executableExists ? " (present)" : " (missing)")
                                   : "(none)"));
        out.Line(in +
                 (family.family == BrowserFamily::Firefox ? "allowed extensions: "
                                                          : "allowed origins: ") +
                 (hive.allowedPresent ? Joined(hive.allowed) : "(none)"));
    }
    const Fault fault = FirstFault(hive, family, productFolder, key);
    if (!fault.what.empty()) {
        out.Problem(std::string(FamilyName(family.family)) + ", " + key, fault.what, fault.fix);
    }
}

// True when the family is installed.
bool DescribeFamily(const FamilyFacts& family, const std::string& productFolder,
                    ReportWriter& out) {
    out.Line("");
    out.Line(FamilyName(family.family));
    out.Line(std::string(kIndent) + "deployed manifest: " +
             (family.productManifest.empty()
                  ? std::string("(no product folder)")
                  : family.productManifest +
                        (family.productManifestExists ? " (present)" : " (missing)")));
    // Browsers in the order of their first key; each with its keys present.
    std::vector<std::pair<std::string, bool>> browsers;
    for (const RegistrationFacts& hive : family.hives) {
        DescribeHive(hive, family, productFolder, out);
        if (browsers.empty() || browsers.back().first != hive.browser) {
            browsers.emplace_back(hive.browser, false);
        }
        browsers.back().second = browsers.back().second || hive.keyPresent;
    }
    bool registered = false;
    for (const auto& browser : browsers) registered = registered || browser.second;
    const bool installed = registered || family.productManifestExists;
    const std::string names = family.productManifest.empty()
                                  ? std::string("no registry key names a manifest of the product")
                                  : "no registry key names the manifest " + family.productManifest;
    // A present but broken value is named by DescribeHive.
    if (installed && !registered) {
        out.Problem(FamilyName(family.family), "not registered: " + names,
                    InstallFix(family.family));
    } else if (installed) {
        for (const auto& [browser, present] : browsers) {
            if (!present)
                out.Problem(FamilyName(family.family),
                            "not registered for " + browser + ": " + names,
                            InstallFix(family.family));
        }
    }
    return installed;
}

BrowserRegistrations RegistrationsOf(const FamilyFacts& family, const std::string& browser) {
    BrowserRegistrations registrations;
    for (const RegistrationFacts& hive : family.hives) {
        if (hive.browser != browser || !hive.keyPresent) continue;
        (IsMachineWide(hive.place) ? registrations.machine : registrations.user) = true;
    }
    return registrations;
}

// What each Chromium-family browser's policies let it do with the host.
void DescribePolicies(const StatusFacts& facts, ReportWriter& out) {
    if (facts.policies.empty()) return;
    const FamilyFacts& chromium = facts.families[0];
    out.Line("");
    out.Line(
        "Browser policies (each taken from HKEY_LOCAL_MACHINE when set there, else from "
        "HKEY_CURRENT_USER)");
    for (const BrowserPolicyFacts& policy : facts.policies) {
        out.Line(std::string(kIndent) + policy.browser + ": " + policy.keyPath);
        const BrowserPolicyVerdict verdict = JudgeBrowserPolicy(
            policy, chromium.expectedName, RegistrationsOf(chromium, policy.browser));
        for (const std::string& line : verdict.lines)
            out.Line(std::string(kIndent) + kIndent + line);
        if (!verdict.problem.empty()) out.Problem(verdict.problem, verdict.fix);
    }
}

void DescribeDeployment(const StatusFacts& facts, ReportWriter& out) {
    out.Line("");
    out.Line("Deployed versions: " + (facts.versions.empty()
                                          ? std::string("none")
                                          : Joined(facts.versions) + " (newest first)"));
    if (facts.enginePath.empty()) return;
    std::string engine = "Engine library: " + facts.enginePath + ": ";
    if (!facts.enginePresent) {
        engine += "absent (the host asks the extension for it)";
    } else {
        engine += "present, " + facts.engineCheck;
        if (facts.engineCheckPossible && !facts.engineCheckPassed) {
            out.Problem("Engine library " + facts.enginePath, facts.engineCheck,
                        "remove " + facts.enginePath +
                            " and restart the browser: the extension then sends the "
                            "vendor's engine");
        }
    }
    out.Line(engine);
    if (facts.enginePresent)
        out.Line(std::string(kIndent) + DescribeEngineIdentity(facts.engineIdentity));
}

void DescribeDumps(const DumpFolderFacts& folder, ReportWriter& out) {
    std::string line = "Crash dumps of " + folder.owner + ": " + folder.folder;
    if (folder.dumps.empty()) {
        out.Line(line + ": none");
        return;
    }
    line += ": " + std::to_string(folder.dumps.size()) + " (";
    line += folder.dumps.size() > kDumpsReported ? "the newest " + std::to_string(kDumpsReported)
                                                 : std::string("newest first");
    out.Line(line + ")");
    for (std::size_t i = 0; i < folder.dumps.size() && i < kDumpsReported; ++i)
        out.Line(std::string(kIndent) + DescribeCrashDump(folder.dumps[i]));
}

// Lines lost there would leave support without the host's story.
void DescribeLogWrite(unsigned long error, ReportWriter& out) {
    if (error != 0)
        out.Line(std::string(kIndent) + "cannot be written: " + DescribeLogFileError(error));
}

}  // namespace

StatusVerdict JudgeStatus(const StatusFacts& facts) {
    StatusVerdict verdict;
    ReportWriter out(verdict);
    out.Line("Corvanta native host status");
    out.Line(
        "Host: " + (facts.hostVersion.empty() ? std::string("(no version)") : facts.hostVersion) +
        " (" + facts.hostPath + ")");
    out.Line("Product folder: " + (facts.productFolder.empty()
                                       ? std::string("(none: ") + kNoRoamingFolder + ")"
                                       : facts.productFolder));
    if (facts.productFolder.empty())
        out.Problem("Product folder", kNoRoamingFolder, kFixRoamingFolder);
    bool anyInstalled = false;
    for (const FamilyFacts& family : facts.families) {
        anyInstalled = DescribeFamily(family, facts.productFolder, out) || anyInstalled;
    }
    if (!anyInstalled) out.Problem("Browsers", "no browser family is registered", kFixInstall);
    DescribePolicies(facts, out);
    DescribeDeployment(facts, out);
    out.Line("Log of the deployed host: " +
             (facts.logPath.empty()
                  ? std::string("(no deployed host)")
                  : facts.logPath + (facts.logExists ? "" : " (not written yet)")));
    DescribeLogWrite(facts.logWriteError, out);
    out.Line("Log of this run: " + facts.ownLogPath);
    DescribeLogWrite(facts.ownLogWriteError, out);
    for (const DumpFolderFacts& folder : facts.dumpFolders) DescribeDumps(folder, out);
    out.Line("");
    verdict.healthy = verdict.problems.empty();
    if (verdict.healthy) {
        out.Line("Everything a browser needs is in place.");
    } else {
        out.Line("Problems:");
        for (size_t i = 0; i < verdict.problems.size(); ++i) {
            out.Line(std::string(kIndent) + verdict.problems[i]);
            out.Line(std::string(kIndent) + kIndent + "fix: " + verdict.fixes[i]);
        }
    }
    return verdict;
}
