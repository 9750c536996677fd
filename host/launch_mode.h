// Launch classification: how the process was started, from its arguments.
// Pure text logic over an argument vector.
#pragma once

#include <string>

enum LaunchMode : int {
    CMD_TEST = 0,             // crash test: raise an access violation
    CMD_NATIVE = 1,           // started by a browser: native messaging host
    CMD_INSTALL = 2,          // by hand: deploy, retry elevated on failure
    CMD_UPDATE = 3,           // "--update": deploy, failures in dialogs
    CMD_UPDATE_MANIFEST = 5,  // an "-update.exe" name: deploy, then exit
    CMD_UNINSTALL = 6,        // "--uninstall": remove what the deployments wrote
    CMD_STATUS = 7,           // "--status": report what a browser would find
};

// The argument vector as the runtime split it; argument 0 is the program path.
struct ArgumentVector {
    int count = 0;
    const char* const* values = nullptr;
};

LaunchMode ClassifyLaunch(const ArgumentVector& args);

// True when an argument with index 1 or higher equals `text` exactly.
bool HasSwitch(const ArgumentVector& args, const char* text);

// Every argument followed by one space, as logged at start.
std::string BuildCommandLineText(const ArgumentVector& args);

// Whether a hand-started deployment is for Firefox: "--firefox", or a program
// path containing "corvanta-firefox-plugin".
bool IsFirefoxInstall(const ArgumentVector& args);

// Parameters of the elevated retry: "--update", then " --firefox", " --win32".
std::string BuildRetryParameters(bool firefox, bool win32);
