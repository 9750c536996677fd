// Texts of the installation's message boxes (caption "Corvanta Error").
#pragma once

#include <string>

constexpr const char kDeploymentErrorCaption[] = "Corvanta Error";

// The deployment folder could not be created.
std::string FolderDialogText(const std::string& folder);
// A file step of the maintenance failed; `detail` is framed and quoted.
std::string MaintenanceErrorText(const std::string& detail);
// The per-user registry key could not be created.
std::string RegistryErrorText(const std::string& detail);
