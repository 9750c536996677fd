// What an uninstall did, and the text of its closing message box.
#pragma once

#include <string>
#include <vector>

constexpr const char kUninstallCaption[] = "Corvanta";
constexpr const char kUninstallErrorCaption[] = "Corvanta Error";

// Filled by the uninstall as it goes; each item is one line of text naming
// a registry key, a file or a folder (with the reason for what was left).
struct UninstallTally {
    std::vector<std::string> removed;  // the product's, now gone
    std::vector<std::string> left;     // the product's, still there
    std::vector<std::string> foreign;  // not the product's: left alone on purpose
};

// 0 when nothing of the product's was left, 1 otherwise. Foreign items do
// not count: they were never the product's to remove.
int UninstallExitCode(const UninstallTally& tally);

// The message box text: a first sentence on the outcome, then the removed,
// left and foreign items under their headings (CR LF line ends).
std::string UninstallSummaryText(const UninstallTally& tally);
