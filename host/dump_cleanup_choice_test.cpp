#include "host/dump_cleanup_choice.h"

#include "host/crash_dump_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The file name part of a path the crash handler forms.
std::wstring HandlerFileName(const wchar_t* version, std::uint32_t pid, std::uint32_t tid) {
    wchar_t path[1024];
    EXPECT_TRUE(FormatDumpFilePath(path, 1024, L"C:\\App\\crashdumps", version, L"x64",
                                   {2024, 3, 5, 9, 15, 2}, pid, tid));
    const std::wstring text = path;
    return text.substr(text.rfind(L'\\') + 1);
}

TEST(DumpFileName, EveryNameTheHandlerFormsIsRecognised) {
    struct Case {
        const wchar_t* version;
        std::uint32_t pid, tid;
    };
    const std::vector<Case> cases = {
        {L"2.1.0.7", 4120, 880},
        {L"", 1, 1},  // a host without a version
        {L"1.0-beta-x64", 4120, 880},
        {L"2.1.0.7", 0x80000000u, 4},  // ids above 2^31 come out negative
        {L"2.1.0.7", 7, 0xFFFFFFFFu},
        {L"2.1.0.7", 0xFFFFFFF0u, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        const std::wstring name = HandlerFileName(c.version, c.pid, c.tid);
        EXPECT_TRUE(IsDumpFileName(name.c_str())) << std::string(name.begin(), name.end());
    }
}

TEST(DumpFileName, AnythingElseIsLeftAlone) {
    const wchar_t* const others[] = {
        L"",
        L".dmp",
        L"notes.txt",
        L"memory.dmp",
        L"2.1.0.7-x64-20240305-091502-4120-880.dmp.txt",
        L"2.1.0.7-x64-20240305-091502-4120-880.DMP",
        L"2.1.0.7-x86-20240305-091502-4120-880.dmp",
        L"2.1.0.7x64-20240305-091502-4120-880.dmp",
        L"2.1.0.7-x64-2024035-091502-4120-880.dmp",  // seven digits of date
        L"2.1.0.7-x64-20240305-09150-4120-880.dmp",  // five of time
        L"2.1.0.7-x64-20240305-0915a2-4120-880.dmp",
        L"2.1.0.7-x64-20240305-091502-4120.dmp",  // one id
        L"2.1.0.7-x64-20240305-091502-4120-.dmp",
        L"2.1.0.7-x64-20240305-091502--880.dmp",
        L"2.1.0.7-x64-20240305-091502-4120-880 .dmp",
        L"2.1.0.7-x64-20240305-091502-4120---880.dmp",  // two signs
        L"x64-20240305-091502-4120-880.dmp",            // no hyphen before the platform
    };
    for (const wchar_t* name : others) {
        EXPECT_FALSE(IsDumpFileName(name)) << std::wstring(name).size();
    }
}

struct Dump {
    std::wstring name;
    std::uint64_t writeTime;
};

// The names NewestDumps keeps of `dumps`, after a first pass over them all.
std::vector<std::wstring> KeptAfterTwoPasses(const std::vector<Dump>& dumps) {
    NewestDumps newest;
    for (const Dump& d : dumps) newest.Offer(d.name.c_str(), d.writeTime);
    std::vector<std::wstring> kept;
    for (const Dump& d : dumps)
        if (newest.Keeps(d.name.c_str(), d.writeTime)) kept.push_back(d.name);
    std::sort(kept.begin(), kept.end());
    return kept;
}

std::wstring Name(int i) { return L"v" + std::to_wstring(100 + i) + L"-x64.dmp"; }

TEST(NewestDumps, KeepsTheNineNewestByWriteTimeInAnyOrder) {
    // Write time 1000 + i for dump i, offered in a scrambled order; the names
    // sort opposite to the times.
    std::vector<Dump> dumps;
    for (int k = 0; k < 15; ++k) {
        const int i = (k * 7) % 15;
        dumps.push_back({L"v" + std::to_wstring(99 - i) + L"-x64.dmp", 1000u + i});
    }
    std::vector<std::wstring> expected;
    for (int i = 6; i < 15; ++i) expected.push_back(L"v" + std::to_wstring(99 - i) + L"-x64.dmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(KeptAfterTwoPasses(dumps), expected);
}

TEST(NewestDumps, KeepsEveryOneWhenNineOrFewer) {
    for (int count : {0, 1, 8, 9}) {
        std::vector<Dump> dumps;
        std::vector<std::wstring> expected;
        for (int i = 0; i < count; ++i) {
            dumps.push_back({Name(i), 5});
            expected.push_back(Name(i));
        }
        EXPECT_EQ(KeptAfterTwoPasses(dumps), expected) << count;
    }
}

TEST(NewestDumps, SameWriteTimeOrderedByName) {
    std::vector<Dump> dumps;
    for (int i = 11; i >= 0; --i) dumps.push_back({Name(i), 42});
    std::vector<std::wstring> expected;
    for (int i = 3; i < 12; ++i) expected.push_back(Name(i));
    EXPECT_EQ(KeptAfterTwoPasses(dumps), expected);
}

// Another host's dump written between the two passes is newer than all
// noted and stays; one older than all noted goes.
TEST(NewestDumps, DumpAppearingBetweenThePassesIsJudgedByItsTime) {
    NewestDumps newest;
    for (int i = 0; i < 12; ++i) newest.Offer(Name(i).c_str(), 100u + i);
    EXPECT_TRUE(newest.Keeps(L"other-x64.dmp", 500));
    EXPECT_FALSE(newest.Keeps(L"other-x64.dmp", 50));
    EXPECT_TRUE(newest.Keeps(Name(3).c_str(), 103));
    EXPECT_FALSE(newest.Keeps(Name(2).c_str(), 102));
}

TEST(NewestDumps, NameTooLongIsNeverNoted) {
    NewestDumps newest;
    const std::wstring longName(kDumpNameCapacity, L'a');
    for (int i = 0; i < 9; ++i) newest.Offer(Name(i).c_str(), 10);
    newest.Offer(longName.c_str(), 999);
    // Had the long name been noted, the oldest of the nine would have gone.
    EXPECT_TRUE(newest.Keeps(Name(0).c_str(), 10));
}

TEST(PathInFolder, JoinsWithABackslashOrRefuses) {
    wchar_t out[16];
    ASSERT_TRUE(FormatPathInFolder(out, 16, L"C:\\d", L"a.dmp"));
    EXPECT_EQ(std::wstring(out), L"C:\\d\\a.dmp");
    ASSERT_TRUE(FormatPathInFolder(out, 16, L"C:\\dumps1", L"a.dmp"));  // 15 characters
    EXPECT_EQ(std::wstring(out), L"C:\\dumps1\\a.dmp");
    EXPECT_FALSE(FormatPathInFolder(out, 16, L"C:\\dumps1", L"ab.dmp"));
    EXPECT_EQ(out[0], L'\0');
}

}  // namespace
