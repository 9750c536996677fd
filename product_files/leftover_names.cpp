#include "product_files/leftover_names.h"

#include "base/ascii_text.h"
#include "base/crash_dump_files.h"
#include "base/dump_names.h"
#include "base/log_line.h"
#include "installation/version_names.h"

#include <algorithm>

namespace {

constexpr std::string_view kStagingSuffix = ".new";
constexpr std::string_view kSetAsideSuffix = ".old";
constexpr std::string_view kUninstallPrefix = "corvanta-uninstall-";
constexpr std::string_view kUninstallSuffix = ".exe";

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A decimal number as std::to_string writes it: digits only, no sign, no
// leading zero ("0" itself aside), within 32 bits.
std::optional<uint32_t> ParseDecimal(std::string_view digits) {
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so the value never exceeds 32 bits before the next
        // multiplication and the 64-bit sum cannot wrap, however long the text: 4294967296 is
        // refused at its last digit.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

std::string StagingName(std::string_view file, uint32_t pid) {
    return std::string(file) + "." + std::to_string(pid) + std::string(kStagingSuffix);
}

std::string SetAsideName(std::string_view file, uint32_t pid, uint32_t copy) {
    return std::string(file) + "." + std::to_string(pid) + "-" + std::to_string(copy) +
           std::string(kSetAsideSuffix);
}

std::optional<Leftover> ParseLeftoverName(std::string_view name, std::string_view fileName) {
    if (fileName.empty() || !StartsWith(name, fileName)) return std::nullopt;
    std::string_view rest = name.substr(fileName.size());
    // Without the dot the name belongs to a longer file name, as in "Vorelx64.dllx.12.new".
    if (rest.empty() || rest[0] != '.') return std::nullopt;
    rest.remove_prefix(1);
    if (EndsWith(rest, kStagingSuffix)) {
        const auto pid = ParseDecimal(rest.substr(0, rest.size() - kStagingSuffix.size()));
        if (!pid) return std::nullopt;
        return Leftover{LeftoverKind::Staging, *pid};
    }
    if (!EndsWith(rest, kSetAsideSuffix)) return std::nullopt;
    rest.remove_suffix(kSetAsideSuffix.size());
    // Splits at the first dash; in "1-2-3" the second part is then "2-3", which ParseDecimal
    // refuses.
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto pid = ParseDecimal(rest.substr(0, dash));
    // The copy number must be well formed but is not handed back; callers get the process id
    // alone.
    if (!pid || !ParseDecimal(rest.substr(dash + 1))) return std::nullopt;
    return Leftover{LeftoverKind::SetAside, *pid};
}

std::string UninstallImageName(uint32_t pid) {
    return std::string(kUninstallPrefix) + std::to_string(pid) + std::string(kUninstallSuffix);
}

std::optional<uint32_t> ParseUninstallImageName(std::string_view name) {
    if (!StartsWith(name, kUninstallPrefix) || !EndsWith(name, kUninstallSuffix)) {
        return std::nullopt;
    }
    // Keeps the length computed below from wrapping around.
    if (name.size() < kUninstallPrefix.size() + kUninstallSuffix.size()) return std::nullopt;
    return ParseDecimal(name.substr(
        kUninstallPrefix.size(), name.size() - kUninstallPrefix.size() - kUninstallSuffix.size()));
}

namespace {

// The crash handler's folder of an updater that crashed, holding only dumps
// (none when it was killed between making the folder and the dump), dumps
// whose writing never ended and the marker a later start leaves there.
bool IsOwnDumpFolder(std::string_view entry, const std::vector<std::string>& dumpFolderEntries) {
    if (!EndsWith(entry, "\\") || !IsDumpFolderName(entry.substr(0, entry.size() - 1))) {
        return false;
    }
    return std::all_of(dumpFolderEntries.begin(), dumpFolderEntries.end(),
                       [](const std::string& name) { return IsOwnDumpFolderEntryName(name); });
}

}  // namespace

bool IsOldUpdaterFolder(std::string_view folderName, const std::vector<std::string>& entryNames,
                        const std::vector<std::string>& dumpFolderEntries,
                        std::string_view runningVersion, std::string_view exeName,
                        std::string_view logName) {
    if (!IsVersionName(folderName)) return false;
    if (!runningVersion.empty() &&
        (!IsVersionName(runningVersion) || CompareVersionNames(folderName, runningVersion) >= 0)) {
        return false;
    }
    const auto is = [](std::string_view wanted) {
        return [wanted](const std::string& name) { return EqualsIgnoringAsciiCase(name, wanted); };
    };
    return std::all_of(entryNames.begin(), entryNames.end(), [&](const std::string& name) {
        return is(exeName)(name) || is(logName)(name) || is(kPreviousLogFileName)(name) ||
               IsOwnDumpFolder(name, dumpFolderEntries);
    });
}
