#include "host/dump_cleanup.h"

#include "base/directory_listing.h"
#include "host/dump_cleanup_choice.h"

#include <windows.h>

#include <cwchar>

namespace {

// Used once per process, by the thread that reports the crash; kept off its
// stack, which may be short.
struct Cleanup {
    NewestDumps newest;
    WIN32_FIND_DATAW found = {};
    wchar_t pattern[2048] = {};
    wchar_t path[2048] = {};
};
Cleanup cleanup;

std::uint64_t Ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Calls `visit` with each dump in the folder other than `current`; a link
// named like a dump is no dump of ours, and deleting it would be deleting
// through it.
template <typename Visit>
void ForEachOtherDump(const wchar_t* current, Visit visit) {
    ForEachListedEntry(
        cleanup.pattern, cleanup.found, [current, &visit](const WIN32_FIND_DATAW& f) {
            constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
            if ((f.dwFileAttributes & kNotAFile) != 0 || !IsDumpFileName(f.cFileName) ||
                std::wcscmp(f.cFileName, current) == 0)
                return;
            visit(f.cFileName, Ticks(f.ftLastWriteTime));
        });
}

}  // namespace

void RemoveOldDumps(const wchar_t* folder, const wchar_t* currentDump) {
    const DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return;
    if (!FormatPathInFolder(cleanup.pattern, ARRAYSIZE(cleanup.pattern), folder, L"*")) return;
    const wchar_t* lastBackslash = std::wcsrchr(currentDump, L'\\');
    const wchar_t* current = lastBackslash != nullptr ? lastBackslash + 1 : currentDump;
    ForEachOtherDump(current, [](const wchar_t* name, std::uint64_t writeTime) {
        cleanup.newest.Offer(name, writeTime);
    });
    // Deleting the entry just listed does not disturb the listing.
    ForEachOtherDump(current, [folder](const wchar_t* name, std::uint64_t writeTime) {
        if (cleanup.newest.Keeps(name, writeTime)) return;
        if (FormatPathInFolder(cleanup.path, ARRAYSIZE(cleanup.path), folder, name))
            DeleteFileW(cleanup.path);
    });
}
