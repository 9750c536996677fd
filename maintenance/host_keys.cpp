#include "maintenance/host_keys.h"

#include "build_settings.h"

std::string HostKeyPath(BrowserFamily family) {
    if (family == BrowserFamily::Firefox) {
        return std::string("Software\\Mozilla\\NativeMessagingHosts\\") + NativeHostName +
               ".firefox";
    }
    return std::string("Software\\Google\\Chrome\\NativeMessagingHosts\\") + NativeHostName;
}

const char* HiveName(bool machine) { return machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

const char* FamilyName(bool firefox) { return firefox ? "Firefox" : "Chromium family"; }
