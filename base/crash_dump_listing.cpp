#include "base/crash_dump_listing.h"

#include "base/directory_listing.h"
#include "base/paths.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

std::uint64_t Ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::string LocalTimeText(const FILETIME& written) {
    FILETIME local{};
    SYSTEMTIME time{};
    if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &time))
        return "(unknown time)";
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth,
                  time.wDay, time.wHour, time.wMinute, time.wSecond);
    return text;
}

std::wstring WidePath(const std::string& path) {
    const int size = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), size);
    wide.resize(static_cast<std::size_t>(size - 1));
    return wide;
}

}  // namespace

std::string CrashDumpFolderIn(const std::string& executableFolder) {
    return executableFolder + "\\" + kDumpFolderText;
}

std::vector<CrashDumpEntry> ListCrashDumps(const std::string& dumpFolder) {
    std::vector<CrashDumpEntry> dumps;
    const std::wstring folder = WidePath(dumpFolder);
    if (folder.empty()) return dumps;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return dumps;
    const std::wstring pattern = folder + L"\\*";
    WIN32_FIND_DATAW found{};
    ForEachListedEntry(pattern.c_str(), found, [&dumps](const WIN32_FIND_DATAW& f) {
        constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        if ((f.dwFileAttributes & kNotAFile) != 0) return;
        const bool partial = IsPartialDumpFileName(f.cFileName);
        if (!partial && !IsDumpFileName(f.cFileName)) return;
        CrashDumpEntry dump;
        dump.name = NarrowPath(f.cFileName, std::wcslen(f.cFileName));
        if (dump.name.empty()) return;
        dump.writeTime = Ticks(f.ftLastWriteTime);
        dump.localTime = LocalTimeText(f.ftLastWriteTime);
        dump.size = (static_cast<std::uint64_t>(f.nFileSizeHigh) << 32) | f.nFileSizeLow;
        dump.partial = partial;
        dumps.push_back(std::move(dump));
    });
    SortNewestFirst(dumps);
    return dumps;
}
