// The one line a hand-started installation ends with on its console: where
// the host went and for which browsers, or that it did not. Pure text.
#pragma once

#include "base/browser_family.h"

#include <string>

enum class InstallOutcome {
    Installed,                 // copied, manifest written, the user's keys registered
    InstalledAsAdministrator,  // failed here; the run as administrator did it
    NotInstalled,              // failed here and, where it ran, as administrator too
};

struct InstallResult {
    InstallOutcome outcome = InstallOutcome::NotInstalled;
    BrowserFamily family = BrowserFamily::Chromium;
    std::string version;
    std::string folder;   // the version folder the host was installed in
    std::string logPath;  // the log of this run (and of the run as administrator)
};

// One line, without a line end.
std::string InstallResultLine(const InstallResult& result);
