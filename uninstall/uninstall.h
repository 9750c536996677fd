// "--uninstall": removes the host's registrations, manifests and version
// folders, and the product folder when nothing else is in it.
#pragma once

#include "base/argument_vector.h"

// Returns the exit code: 0 when everything of the product's is gone, 1 when
// something was left. One message box at the end unless "--quiet" is given.
// With "--elevated" (the elevated retry, started and waited for by a first
// instance that was refused the machine-wide keys) only the registry keys
// are removed, and the first instance reports; that retry refuses (exit
// code 1, nothing touched) unless "--requester" names the user it runs as
// and "--product-folder" exactly the product folder it works out itself.
int RunUninstall(const ArgumentVector& args);
