// "--uninstall": removes the host's registrations, manifests and version
// folders, and the product folder when nothing else is in it.
#pragma once

#include "host/launch_mode.h"

// Returns the exit code: 0 when everything of the product's is gone, 1 when
// something was left. One message box at the end unless "--quiet" (or
// "--elevated", the retry that the first instance reports for) is given.
int RunUninstall(const ArgumentVector& args);
