#include "installation/dialog_texts.h"

#include "build_settings.h"

namespace {

// Both error texts put the detail between two rules of 53 hyphens.
std::string FramedDetail(const std::string& heading, const std::string& detail) {
    const std::string rule(53, '-');
    return heading + rule + "\r\n\"" + detail + "\"\r\n" + rule + "\r\n\r\n";
}

}  // namespace

std::string FolderDialogText(const std::string& folder) {
    return "There was a problem creating folder \"" + folder +
           "\"\r\n\r\nPlease create this folder manually, then restart the installation.";
}

std::string MaintenanceErrorText(const std::string& detail) {
    return FramedDetail("There was a problem during the Corvanta maintenance:\r\n\r\n", detail) +
           "TIPS TO SOLVE THIS PROBLEM:\r\n\r\n"
           "1. Make sure the advanced version of Corvanta is not running.\r\n"
           "2. Make sure the destination folder exists. Create it manually.\r\n"
           "3. Make sure the destination folder is writable.\r\n"
           "4. You may also try running this executable with admin privileges.\r\n\r\n"
           "If nothing helps, please report this error to: " +
           SupportEmail;
}

std::string RegistryErrorText(const std::string& detail) {
    return FramedDetail("There was a problem during accessing registry:\r\n\r\n", detail) +
           "Please try again or run this file with admin privileges.\r\n"
           "If nothing helps, please report this error to: " +
           SupportEmail;
}
