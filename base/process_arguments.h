// The process's own arguments, for whichever floor needs them.
#pragma once

#include "base/argument_vector.h"

// The process's argument vector (__argc, __argv).
ArgumentVector ProcessArguments();
