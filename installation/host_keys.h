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

// Every key a browser of the family reads, under both hives: Chrome's, then
// Edge's for the Chromium family; Mozilla's for Firefox.
std::vector<std::string> HostKeyPaths(BrowserFamily family);

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE", for reports.
const char* HiveName(bool machine);

// The hive's name, a backslash and `keyPath`, for reports.
std::string HostKeyLabel(bool machine, const std::string& keyPath);

// "Chromium family" or "Firefox", for reports.
const char* FamilyName(BrowserFamily family);
