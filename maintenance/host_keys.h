// The registry keys under which browsers look for the host's manifest.
#pragma once

#include "base/browser_family.h"

#include <string>

// The native messaging host name: the build's NativeHostName, for Firefox
// followed by ".firefox".
std::string HostName(BrowserFamily family);

// "Software\Google\Chrome\NativeMessagingHosts\<host name>", or for Firefox
// "Software\Mozilla\NativeMessagingHosts\<host name>.firefox".
// The same path under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
std::string HostKeyPath(BrowserFamily family);

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE", for reports.
const char* HiveName(bool machine);

// The hive's name, a backslash and `keyPath`, for reports.
std::string HostKeyLabel(bool machine, const std::string& keyPath);

// "Chromium family" or "Firefox", for reports.
const char* FamilyName(bool firefox);
