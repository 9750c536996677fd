#include "installation/version_names.h"

#include <algorithm>
#include <iterator>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The next group of `text` from `at` on, without its leading zeros; `at`
// moves past the group and its dot. An exhausted text gives "0".
std::string_view NextGroup(std::string_view text, size_t& at) {
    if (at >= text.size()) return "0";
    size_t end = text.find('.', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view group = text.substr(at, end - at);
    at = end + 1;
    const size_t first = group.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view("0") : group.substr(first);
}

int CompareGroups(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

bool IsVersionName(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.back() == '.') return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (IsDigit(name[i])) continue;
        if (name[i] != '.' || name[i + 1] == '.') return false;
    }
    return true;
}

int CompareVersionNames(std::string_view a, std::string_view b) {
    size_t atA = 0;
    size_t atB = 0;
    while (atA < a.size() || atB < b.size()) {
        const int order = CompareGroups(NextGroup(a, atA), NextGroup(b, atB));
        if (order != 0) return order;
    }
    return 0;
}

std::vector<std::string> SortedVersionNames(const std::vector<std::string>& names) {
    std::vector<std::string> versions;
    for (const std::string& name : names) {
        if (IsVersionName(name)) versions.push_back(name);
    }
    std::sort(versions.begin(), versions.end(), [](const std::string& a, const std::string& b) {
        const int order = CompareVersionNames(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    return versions;
}

std::vector<std::string> FoldersToPrune(
    const std::vector<std::string>& folderNames, std::string_view deployed,
    const std::vector<std::string>& named,
    const std::function<bool(const std::string&)>& usableFallBack) {
    if (!IsVersionName(deployed)) return {};
    std::vector<std::string> older;
    for (const std::string& name : SortedVersionNames(folderNames)) {
        if (CompareVersionNames(name, deployed) < 0) older.push_back(name);
    }
    const auto fallBack = std::find_if(older.rbegin(), older.rend(), usableFallBack);
    if (fallBack != older.rend()) older.erase(std::next(fallBack).base());
    // Version names are digits and dots: no letter case to fold.
    older.erase(std::remove_if(older.begin(), older.end(),
                               [&](const std::string& name) {
                                   return std::find(named.begin(), named.end(), name) !=
                                          named.end();
                               }),
                older.end());
    return older;
}
