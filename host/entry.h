// host/ is the top floor: the process entry (main.cpp), the launch modes and
// the crash dump handler. It may include every folder; none includes it.
//
// Process entry and launch modes.
#pragma once

#include "host/launch_mode.h"

// Logs the command line and runs the launch mode; the exit code: 0, or for
// "--uninstall" and "--status" their own code.
int RunHost();

// Declares per-monitor DPI awareness (Shcore), or system awareness (user32).
void EnableDpiAwareness();
