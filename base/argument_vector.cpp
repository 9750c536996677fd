#include "base/argument_vector.h"

#include <cstring>

bool HasSwitch(const ArgumentVector& args, const char* text) {
    for (int i = 1; i < args.count; ++i) {
        if (std::strcmp(args.values[i], text) == 0) return true;
    }
    return false;
}
