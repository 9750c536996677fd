#include "registration/host_keys.h"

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

const char* HiveName(KeyPlace place) {
    return IsMachineWide(place) ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::string HostKeyLabel(KeyPlace place, const std::string& keyPath) {
    std::string path = keyPath;
    constexpr char kSoftware[] = "Software\\";
    if (place == KeyPlace::Machine32 && path.compare(0, sizeof kSoftware - 1, kSoftware) == 0) {
        path.insert(sizeof kSoftware - 1, "WOW6432Node\\");
    }
    return std::string(HiveName(place)) + "\\" + path;
}

const char* FamilyName(BrowserFamily family) {
    return family == BrowserFamily::Firefox ? "Firefox" : "Chromium family";
}
