// Launch classification: how the process was started, from its arguments.
// Pure text logic over an argument vector.
#pragma once

#include "base/argument_vector.h"
#include "base/browser_family.h"

#include <string>

enum LaunchMode : int {
    CMD_TEST = 0,             // crash test: raise an access violation
    CMD_NATIVE = 1,           // started by a browser: native messaging host
    CMD_INSTALL = 2,          // by hand: deploy, retry elevated on failure
    CMD_UPDATE = 3,           // "--update": deploy, failures in dialogs
    CMD_UPDATE_MANIFEST = 5,  // an "-update.exe" name: deploy, then exit
    CMD_UNINSTALL = 6,        // "--uninstall": remove what the deployments wrote
    CMD_STATUS = 7,           // "--status": report what a browser would find
    CMD_COLLECT = 8,          // "--collect": gather the support archive
    CMD_VERSION = 9,          // "--version": print the host's version
    CMD_HELP = 10,            // "--help", "-h", "/?": print the usage text
};

LaunchMode ClassifyLaunch(const ArgumentVector& args);

// The folder given after "--collect" (the next argument, when there is one
// and it is no "--" switch); empty for the default folder.
std::string CollectFolderArgument(const ArgumentVector& args);

// Every argument followed by one space, as logged at start.
std::string BuildCommandLineText(const ArgumentVector& args);

// The family a hand-started deployment is for: Firefox for "--firefox", or a
// program path containing "corvanta-firefox-plugin"; else the Chromium family.
BrowserFamily InstallFamily(const ArgumentVector& args);

// Parameters of the elevated retry: "--update", then " --firefox", " --win32".
std::string BuildRetryParameters(BrowserFamily family, bool win32);
