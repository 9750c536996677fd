// What the crash tests read from a minidump file: the header, the exception
// stream, the thread list and the process id. Every offset is bounds-checked,
// so a dump cut short reads as missing streams, never past the bytes.
#pragma once

#include <windows.h>
#include <dbghelp.h>

#include <optional>
#include <string>
#include <vector>

namespace harness {

// "MDMP" as the first four bytes of the file.
constexpr ULONG32 kMinidumpSignature = 'M' | 'D' << 8 | 'M' << 16 | 'P' << 24;

struct Minidump {
    ULONG32 signature = 0;
    ULONG64 flags = 0;
    bool haveException = false;
    MINIDUMP_EXCEPTION_STREAM exception{};
    std::vector<ULONG32> threadIds;
    std::optional<DWORD> processId;  // from the misc info stream
};

// Nullopt when the header or the stream directory does not fit in `bytes`.
std::optional<Minidump> ReadMinidump(const std::string& bytes);

}  // namespace harness
