// Installing the host into a per-version folder and registering it.
#pragma once

#include "base/browser_family.h"

#include <string>

struct DeployOptions {
    std::string sourcePath;  // the executable to deploy: the running host's own file
    BrowserFamily family = BrowserFamily::Chromium;
};

// True only when the per-user registration was written. With
// `suppressDialogs` set no failure shows a message box.
bool DeployHost(const DeployOptions& options, bool suppressDialogs);

void ShowMaintenanceError(const char* detail);
void ShowRegistryError(const char* detail);
