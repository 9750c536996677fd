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
    switch (result.outcome) {
        case InstallOutcome::Installed:
            return host + " installed in " + result.folder + " and registered for " +
                   RegisteredBrowsers(result.family) +
                   ": restart the browser (close all its windows) to use it.";
        case InstallOutcome::RetryingElevated:
            return host + " was not installed for " + RegisteredBrowsers(result.family) +
                   " (the log says why: " + result.logPath +
                   "); it is being installed again as administrator, which reports a failure "
                   "in a message box.";
        case InstallOutcome::NotInstalled: break;
    }
    return host + " was not installed for " + RegisteredBrowsers(result.family) +
           " (the log says why: " + result.logPath +
           "): run the installer again, as administrator if it fails again.";
}
