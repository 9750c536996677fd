#include "installation/dialog_texts.h"

#include <gtest/gtest.h>

#include "build_settings.h"

namespace {

const std::string kRule(53, '-');

TEST(DialogTexts, MaintenanceErrorFramesDetail) {
    const std::string detail =
        "Error copying native host to:\r\nC:\\x\\2.0.2\\corvanta-chrome-plugin.exe";
    const std::string expected =
        "There was a problem during the Corvanta maintenance:\r\n\r\n" + kRule + "\r\n\"" + detail +
        "\"\r\n" + kRule +
        "\r\n\r\nTIPS TO SOLVE THIS PROBLEM:\r\n\r\n"
        "1. Make sure the advanced version of Corvanta is not running.\r\n"
        "2. Make sure the destination folder exists. Create it manually.\r\n"
        "3. Make sure the destination folder is writable.\r\n"
        "4. You may also try running this executable with admin privileges.\r\n\r\n"
        "If nothing helps, please report this error to: " +
        std::string(SupportEmail);
    EXPECT_EQ(MaintenanceErrorText(detail), expected);
}

TEST(DialogTexts, RegistryErrorFramesDetail) {
    const std::string expected =
        "There was a problem during accessing registry:\r\n\r\n" + kRule +
        "\r\n\"Error registering Corvanta Native Host\"\r\n" + kRule +
        "\r\n\r\nPlease try again or run this file with admin privileges.\r\n"
        "If nothing helps, please report this error to: " +
        std::string(SupportEmail);
    EXPECT_EQ(RegistryErrorText("Error registering Corvanta Native Host"), expected);
}

TEST(DialogTexts, FolderDialogQuotesFolder) {
    EXPECT_EQ(FolderDialogText("C:\\a\\2.0.2"),
              "There was a problem creating folder \"C:\\a\\2.0.2\"\r\n\r\n"
              "Please create this folder manually, then restart the installation.");
}

// Every line end in the boxes is CR LF.
TEST(DialogTexts, NoBareLineFeed) {
    for (const std::string& text :
         {MaintenanceErrorText("a"), RegistryErrorText("b"), FolderDialogText("c")}) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << i;
            }
        }
    }
}

}  // namespace
