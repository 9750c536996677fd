#include "host/launch_mode.h"

#include "base/ascii_text.h"

#include <cstring>
#include <string_view>

namespace {

bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// The program name ends in "-update.exe" (any letter case): the text from the
// last '-' of argument 0 begins with it.
bool HasUpdateExeName(const ArgumentVector& args) {
    if (args.count < 1) return false;
    const char* dash = std::strrchr(args.values[0], '-');
    if (dash == nullptr) return false;
    constexpr std::string_view kSuffix = "-update.exe";
    const std::string_view tail(dash);
    return StartsWithIgnoringAsciiCase(tail, kSuffix);
}

// Firefox passes the path of the manifest it used; a Chromium-family browser
// passes the calling extension's origin.
bool NamesBrowserCaller(const ArgumentVector& args) {
    for (int i = 1; i < args.count; ++i) {
        if (Contains(args.values[i], "corvanta-native-manifest-fx.json") ||
            Contains(args.values[i], "chrome-extension://")) {
            return true;
        }
    }
    return false;
}

}  // namespace

LaunchMode ClassifyLaunch(const ArgumentVector& args) {
    if (args.count >= 2 && std::strcmp(args.values[1], "--cvtest") == 0) return CMD_TEST;
    if (HasUpdateExeName(args)) return CMD_UPDATE_MANIFEST;
    if (NamesBrowserCaller(args)) return CMD_NATIVE;
    // A request for help does no job, whatever else the line holds.
    if (HasSwitch(args, "--help") || HasSwitch(args, "-h") || HasSwitch(args, "/?"))
        return CMD_HELP;
    if (HasSwitch(args, "--version")) return CMD_VERSION;
    // Neither switch is in any command line the browsers, the installer or
    // the updater use, so every launch that worked before classifies as it did.
    if (HasSwitch(args, "--uninstall")) return CMD_UNINSTALL;
    if (HasSwitch(args, "--status")) return CMD_STATUS;
    if (HasSwitch(args, "--collect")) return CMD_COLLECT;
    if (HasSwitch(args, "--update")) return CMD_UPDATE;
    if (args.count <= 1) return CMD_INSTALL;
    if (HasSwitch(args, "--firefox") || HasSwitch(args, "--win32")) return CMD_INSTALL;
    return CMD_NATIVE;
}

std::string CollectFolderArgument(const ArgumentVector& args) {
    for (int i = 1; i + 1 < args.count; ++i) {
        if (std::strcmp(args.values[i], "--collect") != 0) continue;
        const char* next = args.values[i + 1];
        return std::strncmp(next, "--", 2) == 0 ? std::string() : std::string(next);
    }
    return {};
}

std::string BuildCommandLineText(const ArgumentVector& args) {
    std::string text;
    for (int i = 0; i < args.count; ++i) {
        text += args.values[i];
        text += ' ';
    }
    return text;
}

BrowserFamily InstallFamily(const ArgumentVector& args) {
    const bool firefox = HasSwitch(args, "--firefox") ||
                         (args.count >= 1 && Contains(args.values[0], "corvanta-firefox-plugin"));
    return firefox ? BrowserFamily::Firefox : BrowserFamily::Chromium;
}

std::string BuildRetryParameters(BrowserFamily family, bool win32) {
    std::string parameters = "--update";
    if (family == BrowserFamily::Firefox) parameters += " --firefox";
    if (win32) parameters += " --win32";
    return parameters;
}
