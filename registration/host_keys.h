// The registry keys under which browsers look for the host's manifest.
#pragma once

#include "base/browser_family.h"

#include <string>
#include <vector>

// The native messaging host name: the build's NativeHostName, for Firefox
// followed by ".firefox".
std::string HostName(BrowserFamily family);

// "Software\Google\Chrome\NativeMessagingHosts\<host name>", or for Firefox
// "Software\Mozilla\NativeMessagingHosts\<host name>.firefox".
// The same path under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
std::string HostKeyPath(BrowserFamily family);

// "Software\Microsoft\Edge\NativeMessagingHosts\<host name>": Edge reads
// its own key, not Chrome's, for the same Chromium-family manifest.
std::string EdgeHostKeyPath();

// Every key a browser of the family reads, in each KeyPlace: Chrome's, then
// Edge's for the Chromium family; Mozilla's for Firefox.
std::vector<std::string> HostKeyPaths(BrowserFamily family);

// Where a browser looks for a host key: the user's hive, the machine's hive
// as 64-bit programs see it, and the machine's 32-bit view of it
// (Software\WOW6432Node), which 32-bit installers write and the browsers
// read as well. The user's Software key has a single view.
enum class KeyPlace { User, Machine, Machine32 };
inline constexpr KeyPlace kKeyPlaces[] = {KeyPlace::User, KeyPlace::Machine, KeyPlace::Machine32};

// Machine-wide keys need administrator rights to change.
inline bool IsMachineWide(KeyPlace place) { return place != KeyPlace::User; }

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE", for reports.
const char* HiveName(KeyPlace place);

// Where regedit shows the key, for reports: the hive's name, a backslash and
// `keyPath`, the 32-bit view's keys below Software\WOW6432Node.
std::string HostKeyLabel(KeyPlace place, const std::string& keyPath);

// "Chromium family" or "Firefox", for reports.
const char* FamilyName(BrowserFamily family);
