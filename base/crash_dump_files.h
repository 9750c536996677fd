// The names of the crash dumps the host writes and what is said of them
// (pure, UTF-16 names as Windows lists them): shared by the crash handler,
// the dump clean-up, the line a start writes about new dumps and the status
// report.
#pragma once

#include "base/dump_names.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The folder beside the executable that holds the dumps.
constexpr char kDumpFolderText[] = "crashdumps";

// A dump is written under its name with this suffix and renamed to its name
// once the writing has ended: a file of that name is a dump whose writing
// never ended (the process was ended while it wrote), unless a process is
// writing it still.
constexpr wchar_t kPartialDumpSuffix[] = L".partial";

// True when `name` is a dump's name (IsDumpFileName) followed by
// kPartialDumpSuffix.
bool IsPartialDumpFileName(const wchar_t* name);

// In the dump folder: its last write time is the time of the latest start
// that looked at the folder (host/crash_dump_history.h). Empty; never named
// like a dump, so the dump clean-up leaves it alone.
constexpr char kDumpHistoryMarkerName[] = "last-start";

// True for what the host itself puts in a dump folder, in a name as the
// ANSI listings give it: a dump, a dump whose writing never ended, the
// start marker (in any letter case).
bool IsOwnDumpFolderEntryName(std::string_view name);

// One dump found in a dump folder.
struct CrashDumpEntry {
    std::string name;             // the file name, UTF-8
    std::uint64_t writeTime = 0;  // the last write, 100 ns units since 1601 (UTC)
    std::string localTime;        // the same as "YYYY-MM-DD HH:MM:SS", local time
    std::uint64_t size = 0;       // bytes
    bool partial = false;         // its writing never ended (IsPartialDumpFileName)
};

// The dumps written after `since` (a write time as in CrashDumpEntry; 0:
// every dump), whole ones only, in the order given.
std::vector<CrashDumpEntry> DumpsWrittenAfter(const std::vector<CrashDumpEntry>& dumps,
                                              std::uint64_t since);

// "NAME (YYYY-MM-DD HH:MM:SS, N bytes)", with ", incomplete: its writing
// never ended" inside the brackets for a partial one.
std::string DescribeCrashDump(const CrashDumpEntry& dump);

// The descriptions of `dumps` joined by "; ", in their order, as many as fit
// in `limit` bytes together with the end "; and N more" that counts the
// rest (the first one always, whatever its length): a log line is cut at
// its 500th byte.
std::string DescribeCrashDumps(const std::vector<CrashDumpEntry>& dumps, std::size_t limit);

// Newest first: the later write time, and at the same time the greater name.
void SortNewestFirst(std::vector<CrashDumpEntry>& dumps);
