// Shaping of the crash handler's texts (pure, UTF-16 on Windows): the dump
// folder, the dump file path and the question put to the user.
#pragma once

#include "base/dump_names.h"

#include <cstddef>
#include <cstdint>

// Local time of the crash, fields as the system gives them.
struct DumpTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The formatters write a NUL-terminated text into `out` (room for `capacity`
// characters, terminator included) and return false, with `out` emptied,
// when it does not fit. Fixed buffers keep the crash path off the heap.

// "<folder of modulePath>\crashdumps": the module path cut at its last
// backslash (the backslash goes too); with no backslash, "\crashdumps".
bool FormatDumpFolder(wchar_t* out, std::size_t capacity, const wchar_t* modulePath);

// "<folder>\<version>-<platform>-YYYYMMDD-HHMMSS-<processId>-<threadId>.dmp"
// (kDumpFileNameFormat).
bool FormatDumpFilePath(wchar_t* out, std::size_t capacity, const wchar_t* folder,
                        const wchar_t* version, const wchar_t* platform, const DumpTime& time,
                        std::uint32_t processId, std::uint32_t threadId);

// "<dumpPath><kPartialDumpSuffix>": the name a dump is written under until
// its writing has ended (base/crash_dump_files.h).
bool FormatPartialDumpPath(wchar_t* out, std::size_t capacity, const wchar_t* dumpPath);

// The Yes/No question naming the dump file and the support address.
bool FormatDumpMessage(wchar_t* out, std::size_t capacity, const wchar_t* dumpPath,
                       const wchar_t* supportEmail);
