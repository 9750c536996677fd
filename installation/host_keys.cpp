#include "installation/host_keys.h"

#include "build_settings.h"

std::string HostName(BrowserFamily family) {
    return std::string(NativeHostName) + (family == BrowserFamily::Firefox ? ".firefox" : "");
}

std::string HostKeyPath(BrowserFamily family) {
    return (family == BrowserFamily::Firefox ? "Software\\Mozilla\\NativeMessagingHosts\\"
                                             : "Software\\Google\\Chrome\\NativeMessagingHosts\\") +
           HostName(family);
}

std::string EdgeHostKeyPath() {
    return "Software\\Microsoft\\Edge\\NativeMessagingHosts\\" + HostName(BrowserFamily::Chromium);
}

std::vector<std::string> HostKeyPaths(BrowserFamily family) {
    if (family == BrowserFamily::Firefox) return {HostKeyPath(family)};
    return {HostKeyPath(family), EdgeHostKeyPath()};
}

const char* HiveName(bool machine) { return machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

std::string HostKeyLabel(bool machine, const std::string& keyPath) {
    return std::string(HiveName(machine)) + "\\" + keyPath;
}

const char* FamilyName(BrowserFamily family) {
    return family == BrowserFamily::Firefox ? "Firefox" : "Chromium family";
}
