/*
 * Judges Windows paths by their text alone: nothing here asks the file system, so a path that
 * passes need not exist. Only the backslash counts as a separator.
 */
#include "base/path_text.h"

#include "base/ascii_text.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "\\server\share" and below: both names present, the server neither "?"
// nor "." (the long-path and device prefixes).
bool IsUncPath(std::string_view path) {
    if (path.size() < 2 || path[0] != '\\' || path[1] != '\\') return false;
    const std::string_view rest = path.substr(2);
    const size_t end = rest.find('\\');
    if (end == std::string_view::npos) return false;
    const std::string_view server = rest.substr(0, end);
    // Without a further backslash the count is huge and substr stops at the end: "\\srv\data"
    // gives the share "data".
    const std::string_view share = rest.substr(end + 1, rest.find('\\', end + 1) - end - 1);
    return !server.empty() && server != "?" && server != "." && !share.empty();
}

}  // namespace

std::string FolderPrefix(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsFullPath(std::string_view path) {
    if (path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == ':' && path[2] == '\\') {
        return true;
    }
    return IsUncPath(path);
}

bool IsPathBelowFolder(std::string_view path, std::string_view folder) {
    // At least one character must follow the separator, which also keeps the index
    // path[folder.size()] in range.
    if (folder.empty() || path.size() <= folder.size() + 1) return false;
    // The separator check keeps "C:\app2\x" from passing as below "C:\app"; `folder` therefore
    // comes without a trailing backslash.
    if (!EqualsIgnoringAsciiCase(path.substr(0, folder.size()), folder) ||
        path[folder.size()] != '\\') {
        return false;
    }
    std::string_view rest = path.substr(folder.size() + 1);
    while (true) {
        const size_t end = rest.find('\\');
        const std::string_view level = rest.substr(0, end);
        // ".." could climb back out of the folder, and an empty level means a doubled or trailing
        // backslash.
        if (level.empty() || level == "." || level == ".." ||
            level.find_first_of("/:") != std::string_view::npos) {
            return false;
        }
        if (end == std::string_view::npos) return true;
        rest = rest.substr(end + 1);
    }
}
