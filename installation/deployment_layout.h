// Where a deployment puts its files, from the product folder and the version.
#pragma once

#include "build_settings.h"

#include <string>

constexpr const char kChromiumManifestName[] = "corvanta-native-manifest.json";
constexpr const char kFirefoxManifestName[] = "corvanta-native-manifest-fx.json";

struct DeploymentLayout {
    std::string deploymentFolder;  // product folder \ version
    std::string deployedExe;       // deployment folder \ kHostExeName
    std::string partialExe;        // deployed executable + ".partial" (copy in progress)
    std::string engineLibrary;     // deployment folder \ kEngineFileName
    std::string manifestPath;      // product folder \ the family's manifest
    // The manifest's "path" value, already escaped for JSON: version, an
    // escaped backslash, executable name. Browsers resolve it against the
    // manifest's folder.
    std::string manifestPathText;
};

// `firefox` 1 picks the "-fx" manifest; any other value the Chromium one.
DeploymentLayout MakeDeploymentLayout(const std::string& productFolder, const std::string& version,
                                      int firefox);
