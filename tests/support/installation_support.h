// Test library for the installing launch modes: where the deployment puts
// things, starting the host by hand, host copies with another version, and
// links and removals that take the Unix side of the prefix under Wine (which
// makes no junction or Win32 symbolic link) and Win32 calls on Windows.
#pragma once

#include "base/browser_family.h"
#include "build_settings.h"
#include "support/browser_harness.h"
#include "support/expectations.h"

#include <optional>
#include <string>
#include <vector>

namespace install {

std::string ProductFolder();  // roaming\Corvanta
std::string VersionFolder(const std::string& version = kHostVersion);
std::string DeployedExe(const std::string& version = kHostVersion);
std::string ManifestPath(BrowserFamily family);
std::string HostKey(BrowserFamily family);  // below HKCU and HKLM
std::string EdgeHostKey();                  // Edge's key for the Chromium-family manifest
// Every key a browser reads: Chrome's, Edge's, Mozilla's.
std::vector<std::string> AllHostKeys();

// Removes the product folder (RemoveWithoutFollowingLinks) and every
// registration of the host, in the 32-bit view too.
void CleanInstallation();

// The names directly inside `folder`, sorted.
std::vector<std::string> Listing(const std::string& folder);

// Every file below `folder` with its bytes, for "left whole" checks.
std::vector<std::pair<std::string, std::string>> TreeContents(const std::string& folder);

struct RunResult {
    DWORD exitCode = 0xFFFFFFFF;
    std::vector<std::string> log;  // the log beside the executable
    std::vector<harness::SeenBox> boxes;
};

// Starts the host as a person would (no standard handles), waits for it and
// answers its boxes with OK.
RunResult RunByHand(const std::string& exe, const std::vector<std::string>& args = {});

// A copy of the host in `folder` whose "CorvantaInternalVersion" text is
// `version` (UTF-16 code units, at most as many as the real version; the
// rest is NUL-padded).
std::string HostWithVersion(const std::string& folder, const std::u16string& version);
std::string HostWithVersion(const std::string& folder, const std::string& asciiVersion);

// The default value of the host key, or nothing.
std::optional<std::string> RegisteredManifest(HKEY hive, BrowserFamily family);
void SetDefaultValue(HKEY hive, const std::string& subkey, const std::string& text);

// The machine's 32-bit view of its Software key (Software\WOW6432Node),
// which 32-bit installers write and the browsers read too; this 64-bit
// program reaches it with KEY_WOW64_32KEY, as the host does. Under Wine's
// 64-bit prefix the view is a tree of its own, as on Windows.
void SetMachine32Value(const std::string& subkey, const std::string& text);
std::optional<std::string> Machine32Value(const std::string& subkey);  // the default value
bool Machine32KeyExists(const std::string& subkey);
void DeleteMachine32Tree(const std::string& subkey);
// Where regedit shows `subkey` ("Software\...") of the 32-bit view, as the
// host's reports name it.
std::string Machine32Label(const std::string& subkey);

// True when this program runs under Wine (ntdll exports wine_get_version).
bool UnderWine();

// Says which form a step of the test took (Wine's or Windows'): a line in
// the test's output and the property `property` of its result.
void SayWhichForm(const std::string& property, const std::string& form);

// Makes `link` lead to the existing folder or file `target` (full Windows
// paths). Under Wine a Unix symbolic link, which Wine lists as a reparse
// point (a folder link) or a plain file (a file link), and through which a
// deletion reaches the target. On Windows a junction for a folder (no
// privilege needed) or a symbolic link for a file (an elevated run).
void MakeLink(const std::string& link, const std::string& target);

// Removes `path` and everything below it, never through a link: under Wine
// from the Unix side (rm never follows a link; Wine shows a Unix link as
// what it leads to), on Windows with Win32 calls that remove a reparse
// point itself. Returns when it is gone.
void RemoveWithoutFollowingLinks(const std::string& path);

// Runs `script` in the Unix shell and waits until it has run (Wine only).
void RunShell(const std::string& script);
// The Unix path of a Windows path (Wine's own mapping; empty on Windows).
std::string UnixPathOf(const std::string& windowsPath);

}  // namespace install
