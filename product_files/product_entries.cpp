#include "product_files/product_entries.h"

#include "base/ascii_text.h"
#include "base/log_line.h"
#include "installation/deployment_layout.h"
#include "installation/version_names.h"

#include <string>

namespace {

// The name itself, or the name followed by one of the temporary suffixes
// the deployment and the manifest writer use.
bool IsNameOrTemporary(std::string_view name, std::string_view base) {
    for (std::string_view suffix : {"", ".tmp", ".partial"}) {
        if (EqualsIgnoringAsciiCase(name, std::string(base) + std::string(suffix))) return true;
    }
    return false;
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// "<base>.<process id>.new": a received file being written (the staging name).
bool IsStagingName(std::string_view name, std::string_view base) {
    if (!StartsWithIgnoringAsciiCase(name, std::string(base) + ".") ||
        !EndsWithIgnoringAsciiCase(name, ".new") || name.size() < base.size() + 6) {
        return false;
    }
    return AllDigits(name.substr(base.size() + 1, name.size() - base.size() - 5));
}

// "<engine>.<anything>.old": a replaced engine set aside while still loaded.
bool IsSetAsideEngineName(std::string_view name) {
    const std::string start = std::string(kEngineFileName) + ".";
    return name.size() > start.size() + 4 && StartsWithIgnoringAsciiCase(name, start) &&
           EndsWithIgnoringAsciiCase(name, ".old");
}

}  // namespace

ProductEntry ClassifyProductEntry(std::string_view name, bool isDirectory, bool holdsDeployedHost) {
    if (isDirectory) {
        if (IsVersionName(name) || holdsDeployedHost) return ProductEntry::VersionFolder;
        if (EqualsIgnoringAsciiCase(name, "firefox")) return ProductEntry::RestoreFolder;
        if (EqualsIgnoringAsciiCase(name, "crashdumps")) return ProductEntry::CrashDumps;
        return ProductEntry::Foreign;
    }
    if (IsNameOrTemporary(name, kChromiumManifestName) ||
        IsNameOrTemporary(name, kFirefoxManifestName)) {
        return ProductEntry::Manifest;
    }
    if (IsNameOrTemporary(name, kHostExeName) || IsStagingName(name, kHostExeName) ||
        IsNameOrTemporary(name, kEngineFileName) || IsStagingName(name, kEngineFileName) ||
        IsSetAsideEngineName(name)) {
        return ProductEntry::RestoredHost;
    }
    if (EqualsIgnoringAsciiCase(name, kLogFileName)) return ProductEntry::HostLog;
    return ProductEntry::Foreign;
}

bool IsProgramFileName(std::string_view name) {
    for (std::string_view end : {".exe", ".dll", ".tmp"}) {
        if (EndsWithIgnoringAsciiCase(name, end)) return true;
    }
    return false;
}
