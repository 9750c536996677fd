// Process entry and launch modes.
#pragma once

#include "host/launch_mode.h"

// Logs the command line and runs the launch mode; the exit code: 0 when its
// job was done, else the mode's own code (1 for a failed deployment, or
// the code of its elevated retry).
int RunHost();

// Declares per-monitor DPI awareness (Shcore), or system awareness (user32).
void EnableDpiAwareness();
