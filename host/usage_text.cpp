#include "host/usage_text.h"

#include "build_settings.h"

namespace {

struct SwitchHelp {
    const char* switches;
    const char* what;
};

// The README's switch table, in its order, in words a console can hold.
constexpr SwitchHelp kSwitches[] = {
    {"(none), --firefox, --win32",
     "install this build for the Chromium family (Chrome and Edge), or for Firefox, under "
     "%APPDATA%\\Corvanta\\<version>, write the host manifest and register it; a failed "
     "installation retries as administrator with --update (when Windows would elevate this same "
     "user). Ends with one line saying where it installed and for which browsers."},
    {"--update [--firefox]",
     "the same, reporting failures in message boxes; after a host update the version folders "
     "older than the new one are removed, except the fall-back and every folder a registered "
     "manifest still names"},
    {"--uninstall [--quiet]",
     "remove the product's registry keys (both families, both hives), its manifests and its "
     "version folders; one message box at the end (--quiet: none). Exit code 1 when something "
     "was left."},
    {"--status",
     "report what a browser finds: the registered manifests and where they lead, the deployed "
     "versions, the engine library and its publisher, the logs, Chrome's and Edge's native "
     "messaging policies; each problem with its fix. Changes nothing. Exit code 1 when "
     "something a browser needs is missing or wrong."},
    {"--collect [FOLDER]",
     "gather the status report, the logs, the newest dumps and the engine's identity into one "
     "zip file on the desktop (or in FOLDER) and print its path"},
    {"--version", "print the host's version"},
    {"--help, -h, /?", "print this text"},
    {"--cvtest",
     "a test aid for support, not for users: crash on purpose, so that a dump is written into "
     "crashdumps\\ beside the executable"},
};

constexpr const char kIntroduction[] =
    "Started by a browser, the host talks to it in native messaging frames on standard input "
    "and output. Started by hand, or by an installer or a support script, it does one job and "
    "exits. What it prints goes to the console it was started from, or to a redirected "
    "standard output (--status > status.txt).";

constexpr const char kExitCodes[] =
    "0: the job is done. 1: the installation failed, --uninstall left something, --status found "
    "a problem. An exception code (0xC0000005): the host crashed, a dump is in crashdumps\\ "
    "beside the executable.";

}  // namespace

std::string VersionText(const std::string& version) {
    return std::string("Corvanta native messaging host ") +
           (version.empty() ? std::string("(no version)") : version);
}

std::string WrapText(const std::string& text, std::size_t indent, std::size_t width) {
    const std::string margin(indent, ' ');
    std::string out;
    std::string line;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find(' ', from);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(from, end - from);
        from = end + 1;
        if (word.empty()) continue;
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += margin + line + "\r\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out += margin + line + "\r\n";
    return out;
}

std::string UsageText(const std::string& version) {
    std::string text = VersionText(version) + "\r\n\r\n";
    text += std::string("Usage: ") + kHostExeName + " [switch]\r\n\r\n";
    text += WrapText(kIntroduction, 0, kUsageWidth) + "\r\n";
    for (const SwitchHelp& entry : kSwitches) {
        text += WrapText(entry.switches, 2, kUsageWidth);
        text += WrapText(entry.what, 6, kUsageWidth);
    }
    text += "\r\nExit codes:\r\n" + WrapText(kExitCodes, 2, kUsageWidth);
    return text;
}
