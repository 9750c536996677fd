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

constexpr std::string_view kLongPrefix = "\\\\?\\";
constexpr std::string_view kLongUncPrefix = "\\\\?\\UNC\\";

// The length of the root that starts `path`, its closing backslash included
// when there is one: 3 for "C:\", 15 for "\\server\share\", 14 for
// "\\server\share"; 0 when `path` is no full path.
size_t RootLength(std::string_view path) {
    size_t prefix = 0;
    bool unc = false;
    if (path.substr(0, kLongUncPrefix.size()) == kLongUncPrefix) {
        prefix = kLongUncPrefix.size();
        unc = true;
    } else if (path.substr(0, kLongPrefix.size()) == kLongPrefix) {
        prefix = kLongPrefix.size();
    } else if (path.substr(0, 2) == "\\\\") {
        prefix = 2;
        unc = true;
    }
    const std::string_view rest = path.substr(prefix);
    if (!unc) {
        const bool drive =
            rest.size() >= 3 && IsAsciiLetter(rest[0]) && rest[1] == ':' && rest[2] == '\\';
        return drive ? prefix + 3 : 0;
    }
    const size_t serverEnd = rest.find('\\');
    if (serverEnd == std::string_view::npos || serverEnd == 0) return 0;
    const std::string_view server = rest.substr(0, serverEnd);
    if (server == "?" || server == ".") return 0;
    const size_t shareEnd = rest.find('\\', serverEnd + 1);
    if (shareEnd == serverEnd + 1 || serverEnd + 1 == rest.size()) return 0;
    return shareEnd == std::string_view::npos ? path.size() : prefix + shareEnd + 1;
}

}  // namespace

std::string ContainingFolder(std::string_view path) {
    const size_t root = RootLength(path);
    if (root == 0) return {};
    std::string_view level = path;
    if (level.back() == '\\') level.remove_suffix(1);
    if (level.size() <= root) return {};
    const size_t cut = level.rfind('\\');
    return std::string(cut < root ? path.substr(0, root) : path.substr(0, cut));
}

std::string PathInFolder(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path.append(name);
}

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
