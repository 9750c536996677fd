#include "installation/install_result.h"

namespace {

// The browsers that read the family's keys: Edge reads its own key, which
// the deployment writes beside Chrome's.
const char* RegisteredBrowsers(BrowserFamily family) {
    return family == BrowserFamily::Firefox ? "Firefox" : "Chrome and Edge";
}

std::string HostNamed(const std::string& version) {
    return "Corvanta native messaging host " + (version.empty() ? "(no version)" : version);
}

}  // namespace

std::string InstallResultLine(const InstallResult& result) {
    const std::string host = HostNamed(result.version);
    const std::string installed = " in " + result.folder + " and registered for " +
                                  RegisteredBrowsers(result.family) +
                                  ": restart the browser (close all its windows) to use it.";
    switch (result.outcome) {
        case InstallOutcome::Installed: return host + " installed" + installed;
        case InstallOutcome::InstalledAsAdministrator:
            return host + " installed as administrator" + installed;
        case InstallOutcome::NotInstalled: break;
    }
    // The boxes shown before this line said what failed; so does the log.
    return host + " was not installed for " + RegisteredBrowsers(result.family) +
           " (the message box said why, and so does the log " + result.logPath +
           "): remove what it names and run the installer again.";
}
