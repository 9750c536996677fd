#include "uninstall/uninstall_report.h"

#include <gtest/gtest.h>

namespace {

TEST(UninstallReport, AllGone) {
    UninstallTally tally;
    tally.removed = {"registry key A", "folder B"};
    EXPECT_EQ(UninstallExitCode(tally), 0);
    EXPECT_EQ(UninstallSummaryText(tally),
              "Corvanta was removed.\r\n\r\nRemoved:\r\n    registry key A\r\n    folder B");
}

TEST(UninstallReport, SomethingLeftFailsAndIsListed) {
    UninstallTally tally;
    tally.removed = {"file M"};
    tally.left = {"folder V (in use)"};
    tally.foreign = {"registry key K"};
    EXPECT_EQ(UninstallExitCode(tally), 1);
    EXPECT_EQ(
        UninstallSummaryText(tally),
        "Corvanta could not be removed completely. Close the browsers and run the uninstall "
        "again to remove what is left.\r\n\r\nRemoved:\r\n    file M\r\n\r\nLeft in place:\r\n"
        "    folder V (in use)\r\n\r\nNot part of Corvanta, left alone:\r\n    registry key K");
}

TEST(UninstallReport, ForeignItemsAloneDoNotFail) {
    UninstallTally tally;
    tally.foreign = {"registry key K"};
    EXPECT_EQ(UninstallExitCode(tally), 0);
    EXPECT_EQ(UninstallSummaryText(tally),
              "Corvanta was not installed for this user: there was nothing to remove.\r\n\r\n"
              "Not part of Corvanta, left alone:\r\n    registry key K");
}

}  // namespace
