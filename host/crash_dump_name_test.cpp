#include "host/crash_dump_name.h"

#include "base/crash_dump_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::size_t kRoom = 1024;

// Uses EXPECT_TRUE because ASSERT_TRUE compiles only in functions returning void. After a failed
// call the formatter has emptied out, so it still converts to a string.
std::wstring Folder(const wchar_t* modulePath) {
    wchar_t out[kRoom];
    EXPECT_TRUE(FormatDumpFolder(out, kRoom, modulePath));
    return out;
}

std::wstring FilePath(const wchar_t* version, const DumpTime& time, std::uint32_t pid,
                      std::uint32_t tid) {
    wchar_t out[kRoom];
    EXPECT_TRUE(
        FormatDumpFilePath(out, kRoom, L"C:\\App\\crashdumps", version, L"x64", time, pid, tid));
    return out;
}

TEST(DumpFolder, SitsBesideTheExecutable) {
    struct Case {
        const wchar_t* modulePath;
        const wchar_t* folder;
    };
    // A drive root keeps its C: and a share keeps both its names, since only the part from the
    // last backslash on is replaced.
    const std::vector<Case> cases = {
        {L"C:\\Program Files\\App\\host.exe", L"C:\\Program Files\\App\\crashdumps"},
        {L"C:\\host.exe", L"C:\\crashdumps"},
        {L"\\\\server\\share\\host.exe", L"\\\\server\\share\\crashdumps"},
        {L"host.exe", L"\\crashdumps"},
        {L"", L"\\crashdumps"},
        {L"Z:\\a-b\\c.d\\host.exe", L"Z:\\a-b\\c.d\\crashdumps"},
        // Path text is data, never a format.
        {L"C:\\100%s %d\\host.exe", L"C:\\100%s %d\\crashdumps"},
        {L"C:\\Użytkownik\\日本\\host.exe", L"C:\\Użytkownik\\日本\\crashdumps"},
    };
    for (const Case& c : cases) EXPECT_EQ(Folder(c.modulePath), c.folder);
}

TEST(DumpFilePath, NamesVersionPlatformTimeAndIds) {
    struct Case {
        const wchar_t* version;
        DumpTime time;
        std::uint32_t pid;
        std::uint32_t tid;
        const wchar_t* expected;
    };
    // Each field is padded on its own: 3:04:05 on 2 January 2025 gives 20250102-030405, and the
    // year 987 gives 0987. An empty version leaves its hyphen in place, and the %s in the last
    // version must come out unchanged.
    const std::vector<Case> cases = {
        {L"2.0.2",
         {2024, 12, 15, 17, 55, 31},
         4660,
         312,
         L"C:\\App\\crashdumps\\2.0.2-x64-20241215-175531-4660-312.dmp"},
        {L"2.0.2",
         {2025, 1, 2, 3, 4, 5},
         8,
         12,
         L"C:\\App\\crashdumps\\2.0.2-x64-20250102-030405-8-12.dmp"},
        {L"2.0.2",
         {2026, 10, 31, 0, 0, 0},
         100000,
         99999,
         L"C:\\App\\crashdumps\\2.0.2-x64-20261031-000000-100000-99999.dmp"},
        {L"",
         {2024, 2, 29, 23, 59, 59},
         36,
         40,
         L"C:\\App\\crashdumps\\-x64-20240229-235959-36-40.dmp"},
        {L"10.20.300.4000",
         {987, 7, 7, 7, 7, 7},
         0,
         0,
         L"C:\\App\\crashdumps\\10.20.300.4000-x64-09870707-070707-0-0.dmp"},
        {L"1.0 %s",
         {2024, 6, 1, 12, 0, 0},
         1,
         2,
         L"C:\\App\\crashdumps\\1.0 %s-x64-20240601-120000-1-2.dmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(FilePath(c.version, c.time, c.pid, c.tid), c.expected);
}

TEST(DumpMessage, NamesTheFileAndTheSupportAddress) {
    wchar_t out[kRoom];
    ASSERT_TRUE(FormatDumpMessage(out, kRoom, L"C:\\App\\crashdumps\\2.0.2-x64-1.dmp",
                                  L"help@example.test"));
    EXPECT_EQ(std::wstring(out),
              L"An unhandled exception occurred. The dump file has been saved to:\n\n"
              L"C:\\App\\crashdumps\\2.0.2-x64-1.dmp\n\n"
              L"Please send report by attaching this file to help@example.test\n\n"
              L"Would you like to open the dump folder?");
}

// The name a dump is written under is one the start removes when no one
// writes it any more, and never one the clean-up takes for a dump.
TEST(PartialDumpPath, TheDumpsPathAndTheSuffix) {
    const std::wstring dump = L"C:\\App\\crashdumps\\2.0.2-x64-20241215-175531-4660-312.dmp";
    wchar_t out[kRoom];
    ASSERT_TRUE(FormatPartialDumpPath(out, kRoom, dump.c_str()));
    EXPECT_EQ(std::wstring(out), dump + L".partial");
    const std::wstring name = std::wstring(out).substr(dump.rfind(L'\\') + 1);
    EXPECT_TRUE(IsPartialDumpFileName(name.c_str()));
    EXPECT_FALSE(IsDumpFileName(name.c_str()));
    EXPECT_FALSE(FormatPartialDumpPath(out, dump.size() + 8, dump.c_str()));  // no room for the end
    EXPECT_EQ(std::wstring(out), L"");
}

TEST(DumpTexts, TooLongForTheBufferGivesFalseAndAnEmptyText) {
    // This is 14 characters long, so a capacity of 15 is the smallest that fits; 14 leaves no room
    // for the terminator.
    const std::wstring expected = L"\\\\s\\crashdumps";
    wchar_t out[64];
    ASSERT_TRUE(FormatDumpFolder(out, expected.size() + 1, L"\\\\s\\h.exe"));
    EXPECT_EQ(std::wstring(out), expected);

    EXPECT_FALSE(FormatDumpFolder(out, expected.size(), L"\\\\s\\h.exe"));
    EXPECT_EQ(std::wstring(out), L"");

    const DumpTime time{2024, 1, 1, 1, 1, 1};
    EXPECT_FALSE(FormatDumpFilePath(out, 20, L"C:\\crashdumps", L"2.0.2", L"x64", time, 1, 1));
    EXPECT_EQ(std::wstring(out), L"");
    // The fixed text before the path is already over 64 characters long, so the call fails however
    // short the path and address are.
    EXPECT_FALSE(FormatDumpMessage(out, 64, L"C:\\a.dmp", L"x@y"));
    EXPECT_EQ(std::wstring(out), L"");
    // With no capacity not even a terminator may be written, so just the result is checked.
    EXPECT_FALSE(FormatDumpFolder(out, 0, L"C:\\h.exe"));
}

}  // namespace
