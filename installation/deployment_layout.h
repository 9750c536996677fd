// Where a deployment puts its files, from the product folder and the version.
#pragma once

#include "base/browser_family.h"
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

// The family picks the manifest: "-fx" for Firefox.
DeploymentLayout MakeDeploymentLayout(const std::string& productFolder, const std::string& version,
                                      BrowserFamily family);

// The file name of the family's manifest in the product folder.
const char* ManifestFileName(BrowserFamily family);
