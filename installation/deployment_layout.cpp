#include "installation/deployment_layout.h"

DeploymentLayout MakeDeploymentLayout(const std::string& productFolder, const std::string& version,
                                      BrowserFamily family) {
    DeploymentLayout layout;
    layout.deploymentFolder = productFolder + "\\" + version;
    layout.deployedExe = layout.deploymentFolder + "\\" + kHostExeName;
    layout.partialExe = layout.deployedExe + ".partial";
    layout.engineLibrary = layout.deploymentFolder + "\\" + kEngineFileName;
    layout.manifestPath = productFolder + "\\" + ManifestFileName(family);
    layout.manifestPathText = version + "\\\\" + kHostExeName;
    return layout;
}

const char* ManifestFileName(BrowserFamily family) {
    return family == BrowserFamily::Firefox ? kFirefoxManifestName : kChromiumManifestName;
}
