#include "base/argument_vector.h"

#include <cstring>

bool HasSwitch(const ArgumentVector& args, const char* text) {
    for (int i = 1; i < args.count; ++i) {
        if (std::strcmp(args.values[i], text) == 0) return true;
    }
    return false;
}

const char* SwitchValue(const ArgumentVector& args, const char* name) {
    for (int i = 1; i < args.count; ++i) {
        if (std::strcmp(args.values[i], name) == 0)
            return i + 1 < args.count ? args.values[i + 1] : nullptr;
    }
    return nullptr;
}
