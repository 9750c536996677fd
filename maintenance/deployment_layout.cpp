#include "maintenance/deployment_layout.h"

DeploymentLayout MakeDeploymentLayout(const std::string& productFolder,
                                      const std::string& version, int firefox) {
    DeploymentLayout layout;
    layout.deploymentFolder = productFolder + "\\" + version;
    layout.deployedExe = layout.deploymentFolder + "\\" + kDeployedExeName;
    layout.renamedExe = layout.deployedExe + ".tmp";
    layout.partialExe = layout.deployedExe + ".partial";
    layout.engineLibrary = layout.deploymentFolder + "\\" + kEngineLibraryName;
    layout.manifestPath =
        productFolder + "\\" + (firefox == 1 ? kFirefoxManifestName : kChromiumManifestName);
    layout.manifestPathText = version + "\\\\" + kDeployedExeName;
    return layout;
}
