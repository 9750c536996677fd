#include "installation/deployment_layout.h"

DeploymentLayout MakeDeploymentLayout(const std::string& productFolder, const std::string& version,
                                      int firefox) {
    DeploymentLayout layout;
    layout.deploymentFolder = productFolder + "\\" + version;
    layout.deployedExe = layout.deploymentFolder + "\\" + kHostExeName;
    layout.partialExe = layout.deployedExe + ".partial";
    layout.engineLibrary = layout.deploymentFolder + "\\" + kEngineFileName;
    layout.manifestPath =
        productFolder + "\\" + (firefox == 1 ? kFirefoxManifestName : kChromiumManifestName);
    layout.manifestPathText = version + "\\\\" + kHostExeName;
    return layout;
}
