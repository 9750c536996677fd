// Process entry and launch modes.
#pragma once

#include "host/launch_mode.h"

// Logs the command line and runs the launch mode; the exit code: 0, or for
// "--uninstall", "--status" and "--collect" their own code.
int RunHost();

// Declares per-monitor DPI awareness (Shcore), or system awareness (user32).
void EnableDpiAwareness();
