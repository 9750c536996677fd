#include "base/directory_listing.h"

std::vector<std::string> SubfolderNames(const std::string& folder) {
    std::vector<std::string> names;
    ForEachListedEntry(folder + "\\*", [&names](const WIN32_FIND_DATAA& found) {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) names.push_back(found.cFileName);
    });
    return names;
}

DWORD ListedAttributes(const std::string& path) {
    WIN32_FIND_DATAA found{};
    UniqueFindHandle find(FindFirstFileA(path.c_str(), &found));
    return find.IsValid() ? found.dwFileAttributes : 0;
}
