#include "installation/deployment_layout.h"

#include <gtest/gtest.h>

namespace {

const char kProduct[] = "C:\\users\\me\\AppData\\Roaming\\Corvanta";

TEST(DeploymentLayout, FirefoxVersionFolderAndManifest) {
    const DeploymentLayout layout = MakeDeploymentLayout(kProduct, "2.0.2", BrowserFamily::Firefox);
    EXPECT_EQ(layout.deploymentFolder, "C:\\users\\me\\AppData\\Roaming\\Corvanta\\2.0.2");
    EXPECT_EQ(layout.deployedExe,
              "C:\\users\\me\\AppData\\Roaming\\Corvanta\\2.0.2\\corvanta-chrome-plugin.exe");
    EXPECT_EQ(layout.partialExe, layout.deployedExe + ".partial");
    EXPECT_EQ(layout.engineLibrary,
              "C:\\users\\me\\AppData\\Roaming\\Corvanta\\2.0.2\\Vorelx64.dll");
    EXPECT_EQ(layout.manifestPath,
              "C:\\users\\me\\AppData\\Roaming\\Corvanta\\corvanta-native-manifest-fx.json");
    // Two backslash characters: the JSON escape of one.
    EXPECT_EQ(layout.manifestPathText, "2.0.2\\\\corvanta-chrome-plugin.exe");
}

TEST(DeploymentLayout, ChromiumManifest) {
    const DeploymentLayout layout =
        MakeDeploymentLayout(kProduct, "1.10.05", BrowserFamily::Chromium);
    EXPECT_EQ(layout.manifestPath,
              "C:\\users\\me\\AppData\\Roaming\\Corvanta\\corvanta-native-manifest.json");
    EXPECT_EQ(layout.manifestPathText, "1.10.05\\\\corvanta-chrome-plugin.exe");
}

TEST(DeploymentLayout, BareProductFolderWhenAppDataIsUnknown) {
    const DeploymentLayout layout =
        MakeDeploymentLayout("\\Corvanta", "2.0.2", BrowserFamily::Chromium);
    EXPECT_EQ(layout.deploymentFolder, "\\Corvanta\\2.0.2");
    EXPECT_EQ(layout.manifestPath, "\\Corvanta\\corvanta-native-manifest.json");
}

}  // namespace
