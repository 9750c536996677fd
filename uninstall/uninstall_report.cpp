#include "uninstall/uninstall_report.h"

namespace {

void AppendSection(const char* heading, const std::vector<std::string>& items, std::string& text) {
    if (items.empty()) return;
    text += "\r\n\r\n";
    text += heading;
    for (const std::string& item : items) text += "\r\n    " + item;
}

}  // namespace

int UninstallExitCode(const UninstallTally& tally) { return tally.left.empty() ? 0 : 1; }

std::string UninstallSummaryText(const UninstallTally& tally) {
    std::string text;
    if (!tally.left.empty()) {
        text =
            "Corvanta could not be removed completely. Close the browsers and run the uninstall "
            "again to remove what is left.";
    } else if (tally.removed.empty()) {
        text = "Corvanta was not installed for this user: there was nothing to remove.";
    } else {
        text = "Corvanta was removed.";
    }
    AppendSection("Removed:", tally.removed, text);
    AppendSection("Left in place:", tally.left, text);
    AppendSection("Not part of Corvanta, left alone:", tally.foreign, text);
    return text;
}
