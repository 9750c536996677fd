// The process's own arguments, for whichever floor needs them.
#pragma once

#include "base/argument_vector.h"

// The process's argument vector as the runtime split it (__argc, __argv).
// Argument 0 is the text the program was started by, which a console
// leaves without its folder or ".exe": it is for the log only.
ArgumentVector ProcessArguments();

// The same arguments with argument 0 replaced by the running executable's
// own file (GetModulePath; empty when Windows cannot give it whole): what
// is copied, whose version is read and what runs again elevated. Built on
// the first call and kept for the rest of the process.
ArgumentVector ProgramArguments();
