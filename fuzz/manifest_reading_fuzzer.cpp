// The manifest reader over arbitrary bytes never reads outside the text,
// never recurses without bound, and what it accepts is consistent: every
// kept member is named, and a refusal always says where.
#include "registration/manifest_reading.h"

#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto members = ReadManifestMembers(text, &error);
    if (!members) {
        if (error.find(" at byte ") == std::string::npos) std::abort();
        return 0;
    }
    const auto named = [&](const std::string& name) {
        return std::find(members->names.begin(), members->names.end(), name) !=
               members->names.end();
    };
    for (const auto& [name, value] : members->strings) {
        if (!named(name)) std::abort();
    }
    for (const auto& [name, items] : members->stringLists) {
        if (!named(name)) std::abort();
    }
    return 0;
}
