#include "host/crash_dump_name.h"

#include "base/crash_dump_files.h"

#include <cstdarg>
#include <cwchar>

namespace {

// Every text argument is a wide string ("%ls"), which reads the same to the
// Windows and the C99 wide formatters.
bool FormatInto(wchar_t* out, std::size_t capacity, const wchar_t* format, ...) {
    if (capacity == 0) return false;
    va_list args;
    va_start(args, format);
    // Unlike vsnprintf, vswprintf gives a negative result when the text does not fit, not the
    // length needed.
    int written = std::vswprintf(out, capacity, format, args);
    va_end(args);
    if (written < 0 || static_cast<std::size_t>(written) >= capacity) {
        out[0] = L'\0';
        return false;
    }
    return true;
}

// The ids as signed 32-bit numbers (see kDumpFileNameFormat).
long AsSignedId(std::uint32_t id) { return static_cast<long>(static_cast<std::int32_t>(id)); }

}  // namespace

bool FormatDumpFolder(wchar_t* out, std::size_t capacity, const wchar_t* modulePath) {
    const wchar_t* lastBackslash = std::wcsrchr(modulePath, L'\\');
    // Serves as the precision of the first %.*ls: C:\host.exe gives 2, so only C: is copied, and 0
    // copies nothing.
    int folderLength = lastBackslash ? static_cast<int>(lastBackslash - modulePath) : 0;
    return FormatInto(out, capacity, L"%.*ls\\%ls", folderLength, modulePath, kDumpFolderName);
}

bool FormatDumpFilePath(wchar_t* out, std::size_t capacity, const wchar_t* folder,
                        const wchar_t* version, const wchar_t* platform, const DumpTime& time,
                        std::uint32_t processId, std::uint32_t threadId) {
    return FormatInto(out, capacity, kDumpFileNameFormat, folder, version, platform, time.year,
                      time.month, time.day, time.hour, time.minute, time.second,
                      AsSignedId(processId), AsSignedId(threadId));
}

bool FormatPartialDumpPath(wchar_t* out, std::size_t capacity, const wchar_t* dumpPath) {
    return FormatInto(out, capacity, L"%ls%ls", dumpPath, kPartialDumpSuffix);
}

bool FormatDumpMessage(wchar_t* out, std::size_t capacity, const wchar_t* dumpPath,
                       const wchar_t* supportEmail) {
    return FormatInto(out, capacity,
                      L"An unhandled exception occurred. The dump file has been saved to:"
                      L"\n\n%ls\n\nPlease send report by attaching this file to %ls"
                      L"\n\nWould you like to open the dump folder?",
                      dumpPath, supportEmail);
}
