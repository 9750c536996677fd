/*
 * Supplies the process's arguments either as the runtime holds them or with the executable's own
 * path in front.
 */
#include "base/process_arguments.h"

#include "base/paths.h"

#include <cstdlib>
#include <string>
#include <vector>

ArgumentVector ProcessArguments() { return ArgumentVector{__argc, __argv}; }

ArgumentVector ProgramArguments() {
    struct Kept {
        std::string program;
        std::vector<const char*> values;
    };
    // Never freed: callers keep the pointers for as long as the process runs.
    static const Kept* const kept = [] {
        auto* arguments = new Kept{GetModulePath(), {}};
        arguments->values.assign(__argv, __argv + __argc);
        // An empty vector has no element 0 for the next line to replace.
        if (arguments->values.empty()) arguments->values.push_back(nullptr);
        // Points into `program` of the same heap object, which never moves.
        arguments->values[0] = arguments->program.c_str();
        return arguments;
    }();
    return ArgumentVector{static_cast<int>(kept->values.size()), kept->values.data()};
}
