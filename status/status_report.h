// The status report ("--status"): the facts the Win32 side gathers, and the
// readable text and verdict made from them.
#pragma once

#include "base/browser_family.h"
#include "base/crash_dump_files.h"
#include "engine/engine_identity_text.h"
#include "registration/host_keys.h"
#include "status/browser_policy.h"

#include <string>
#include <vector>

constexpr const char kStatusCaption[] = "Corvanta";
constexpr const char kStatusErrorCaption[] = "Corvanta Error";

// One registry value a browser reads, and where it leads.
struct RegistrationFacts {
    std::string browser;  // whose key: "Chrome", "Edge", "Firefox"
    std::string keyPath;  // below the hive
    KeyPlace place = KeyPlace::User;
    bool keyPresent = false;
    bool valuePresent = false;  // a REG_SZ default value
    std::string manifestPath;   // the value
    bool manifestExists = false;
    bool manifestIsFile = false;  // a file on disk, not a pipe or a device (never read then)
    bool manifestParses = false;  // one JSON object a strict reader accepts
    std::string parseError;       // why not, when it exists and does not parse
    std::string name;             // the manifest's "name", empty when absent
    bool pathPresent = false;     // a "path" string
    std::string pathValue;
    std::string executable;  // "path" resolved against the manifest's folder
    bool executableExists = false;
    std::string type;             // the manifest's "type"
    bool allowedPresent = false;  // "allowed_origins" / "allowed_extensions" as strings
    std::vector<std::string> allowed;
};

struct FamilyFacts {
    BrowserFamily family = BrowserFamily::Chromium;
    std::string expectedName;  // the host name a browser matches
    std::string
        productManifest;  // the manifest the deployment writes; empty without a product folder
    bool productManifestExists = false;
    // Each key a browser of the family reads (Chrome's, then Edge's), in
    // the order of kKeyPlaces.
    std::vector<RegistrationFacts> hives;
    // What a deployment writes into the manifest's list of callers: the
    // product's extensions ("chrome-extension://<id>/", or Firefox's ids).
    std::vector<std::string> productCallers;
};

// The crash dumps beside one host.
struct DumpFolderFacts {
    std::string owner;                  // whose: "the deployed host", "this run"
    std::string folder;                 // the dump folder
    std::vector<CrashDumpEntry> dumps;  // newest first, every one there
};

// How many of a folder's dumps the report names, newest first.
constexpr std::size_t kDumpsReported = 5;

struct StatusFacts {
    std::string hostVersion;
    std::string hostPath;
    std::string productFolder;          // empty when the roaming folder is not available
    FamilyFacts families[2];            // Chromium family, then Firefox
    std::vector<std::string> versions;  // deployed version folders, newest first
    std::string enginePath;             // beside the newest; empty without versions
    bool enginePresent = false;
    std::string engineCheck;  // the publisher check's words
    bool engineCheckPassed = false;
    bool engineCheckPossible = true;  // false when the host itself carries no signature
    EngineIdentity engineIdentity;    // of the engine present beside the newest
    std::string logPath;              // the log of the newest deployed host
    bool logExists = false;
    // The Windows error that stops a write to the log now (32: another
    // program holds it open without sharing it), or 0.
    unsigned long logWriteError = 0;
    std::string ownLogPath;  // the log of this run
    unsigned long ownLogWriteError = 0;
    // The deployed host's dump folder, then this run's when it is another.
    std::vector<DumpFolderFacts> dumpFolders;
    // The native messaging policies of each Chromium-family browser
    // (Chrome's, then Edge's).
    std::vector<BrowserPolicyFacts> policies;
};

struct StatusVerdict {
    std::string text;                   // the whole report, CR LF line ends
    std::vector<std::string> problems;  // each broken part, one line each
    std::vector<std::string> fixes;     // what removes each problem, one line each, same order
    bool healthy = false;               // everything a browser needs is in place
};

// A family counts as installed when its manifest lies in the product folder
// or a registry value names a manifest for it, and registered when a key of
// every browser of the family (Chrome and Edge) is present in any place
// (the user's hive, either view of the machine's). The product folder must
// be known. Every registry value present must be a full path inside the
// product folder and lead to a manifest a browser accepts (valid JSON, the
// host's name, "stdio", one of the product's extensions among the callers
// allowed, as the browser would not let any other talk to the host) whose
// "path" names an existing
// executable; an installed family must be registered; at least one family
// must be installed; an engine library present must pass the publisher
// check (when the host carries a signature to compare with). A log that
// cannot be written is named under its line; a browser does not need it, so
// it is no problem of the verdict.
// A browser policy that keeps a registered host from running (see
// browser_policy.h) is a problem.
// The report lists each problem with its fix on the line below it.
StatusVerdict JudgeStatus(const StatusFacts& facts);
