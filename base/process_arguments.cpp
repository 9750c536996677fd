#include "base/process_arguments.h"

#include <cstdlib>

ArgumentVector ProcessArguments() { return ArgumentVector{__argc, __argv}; }
