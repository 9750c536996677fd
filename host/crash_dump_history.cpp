#include "host/crash_dump_history.h"

#include "base/crash_dump_listing.h"
#include "base/log.h"
#include "base/log_line.h"
#include "base/log_texts.h"
#include "base/paths.h"
#include "base/win_handles.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Room for the dumps' descriptions in the line (kLogMessageLimit), after
// the line's own text.
constexpr std::size_t kDescriptionRoom =
    kLogMessageLimit - (sizeof kLogCrashDumpsSincePreviousStart - 1);

std::uint64_t Ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The marker's last write time; 0 when there is none (every dump is new).
std::uint64_t PreviousStart(const std::string& marker) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(marker.c_str(), GetFileExInfoStandard, &data)) return 0;
    return Ticks(data.ftLastWriteTime);
}

// Sets the marker's write time to `now`, the time taken before the folder
// was listed: a dump written while this start listed it is new to the next.
void KeepStartTime(const std::string& marker, const FILETIME& now) {
    UniqueHandle file(CreateFileA(marker.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsValid()) SetFileTime(file.Get(), nullptr, nullptr, &now);
}

// A dump still being written is open without delete sharing, and stays.
void RemovePartialDumps(const std::string& folder, const std::vector<CrashDumpEntry>& dumps) {
    for (const CrashDumpEntry& dump : dumps) {
        if (!dump.partial) continue;
        if (DeleteFileA((folder + "\\" + dump.name).c_str()))
            LogFormatted(kLogPartialDumpRemoved, DescribeCrashDump(dump).c_str());
    }
}

}  // namespace

void ReportCrashDumpsAtStart() {
    const std::string executableFolder = GetModuleFolder();
    if (executableFolder.empty()) return;
    const std::string folder = CrashDumpFolderIn(executableFolder);
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::string marker = folder + "\\" + kDumpHistoryMarkerName;
    const std::vector<CrashDumpEntry> dumps = ListCrashDumps(folder);
    const std::vector<CrashDumpEntry> fresh = DumpsWrittenAfter(dumps, PreviousStart(marker));
    if (!fresh.empty()) {
        LogFormatted(kLogCrashDumpsSincePreviousStart,
                     DescribeCrashDumps(fresh, kDescriptionRoom).c_str());
    }
    RemovePartialDumps(folder, dumps);
    KeepStartTime(marker, now);
}
