// Version folder names under the product folder: which names are versions,
// how they order, and which old ones a host update removes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// True for dotted decimal text: one or more groups of ASCII digits separated
// by single dots ("2.0.2", "10", "1.10.05"). Anything else ("2.0.2-beta",
// "firefox", "", "2..0") is not a version.
bool IsVersionName(std::string_view name);

// Orders two version names by their numbers, group by group; a missing group
// counts as 0 and leading zeros carry no weight, so "2.0" equals "2.0.0" and
// "2.0.10" is above "2.0.9". Negative, zero or positive. Both must be
// versions; no number is ever converted, so groups of any length compare.
int CompareVersionNames(std::string_view a, std::string_view b);

// The names among `names` that are versions, oldest first; equal versions
// ("2.0" and "2.0.0") in the order of their text, so that the order never
// depends on the listing's.
std::vector<std::string> SortedVersionNames(const std::vector<std::string>& names);

// The folders a host update removes once `deployed` is in place: every
// version-named folder older than `deployed`, except the fall-back (the
// newest of them that `usableFallBack` accepts: its executable is whole and
// of the host's publisher, so a failed update can return to it) and those
// in `named` (a registered manifest of some browser still starts the host
// from them). Names that are not versions, `deployed` itself and newer
// versions are never chosen. Oldest first. When `deployed` is not a
// version, nothing is chosen.
std::vector<std::string> FoldersToPrune(
    const std::vector<std::string>& folderNames, std::string_view deployed,
    const std::vector<std::string>& named,
    const std::function<bool(const std::string&)>& usableFallBack);
