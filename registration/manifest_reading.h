// Reading a host manifest back: a strict JSON reader (RFC 8259, UTF-8) that
// keeps only the top-level members a browser looks at. The host writes
// manifests from templates and never needs this to install; the status
// report uses it to say whether a browser would accept the file, and the
// pruning of old version folders to learn which folders a registered
// manifest still names.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ManifestMembers {
    std::vector<std::string> names;              // every top-level member, in order
    std::map<std::string, std::string> strings;  // members whose value is a string
    std::map<std::string, std::vector<std::string>>
        stringLists;  // members holding an array of strings
};

// The deepest nesting of arrays and objects accepted; deeper text is refused
// rather than read with unbounded recursion.
constexpr int kManifestMaxDepth = 64;

// The members of `text` when it is exactly one JSON object (whitespace
// around it allowed) with valid UTF-8 strings; otherwise nothing, and
// `error` (when given) says what is wrong and at which byte.
std::optional<ManifestMembers> ReadManifestMembers(std::string_view text,
                                                   std::string* error = nullptr);
