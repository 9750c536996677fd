#include "base/crash_dump_files.h"

#include "base/ascii_text.h"

#include <algorithm>
#include <cwchar>

bool IsPartialDumpFileName(const wchar_t* name) {
    const std::size_t length = std::wcslen(name);
    const std::size_t suffix = std::wcslen(kPartialDumpSuffix);
    if (length <= suffix || std::wcscmp(name + length - suffix, kPartialDumpSuffix) != 0)
        return false;
    return IsDumpFileName(std::wstring(name, length - suffix).c_str());
}

bool IsOwnDumpFolderEntryName(std::string_view name) {
    if (IsDumpFileName(name) || EqualsIgnoringAsciiCase(name, kDumpHistoryMarkerName)) return true;
    // The form is ASCII: each byte stands for one character.
    std::wstring wide;
    for (char c : name) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide.find(L'\0') == std::wstring::npos && IsPartialDumpFileName(wide.c_str());
}

std::vector<CrashDumpEntry> DumpsWrittenAfter(const std::vector<CrashDumpEntry>& dumps,
                                              std::uint64_t since) {
    std::vector<CrashDumpEntry> after;
    for (const CrashDumpEntry& dump : dumps) {
        if (!dump.partial && dump.writeTime > since) after.push_back(dump);
    }
    return after;
}

std::string DescribeCrashDump(const CrashDumpEntry& dump) {
    std::string text =
        dump.name + " (" + dump.localTime + ", " + std::to_string(dump.size) + " bytes";
    if (dump.partial) text += ", incomplete: its writing never ended";
    return text + ")";
}

std::string DescribeCrashDumps(const std::vector<CrashDumpEntry>& dumps, std::size_t limit) {
    std::string text;
    for (std::size_t i = 0; i < dumps.size(); ++i) {
        const std::string next = (i == 0 ? "" : "; ") + DescribeCrashDump(dumps[i]);
        const std::size_t left = dumps.size() - i - 1;
        const std::string more = left == 0 ? "" : "; and " + std::to_string(left) + " more";
        if (i != 0 && text.size() + next.size() + more.size() > limit) {
            return text + "; and " + std::to_string(dumps.size() - i) + " more";
        }
        text += next;
    }
    return text;
}

void SortNewestFirst(std::vector<CrashDumpEntry>& dumps) {
    std::sort(dumps.begin(), dumps.end(), [](const CrashDumpEntry& a, const CrashDumpEntry& b) {
        if (a.writeTime != b.writeTime) return a.writeTime > b.writeTime;
        return a.name > b.name;
    });
}
