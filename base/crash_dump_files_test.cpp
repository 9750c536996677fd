#include "base/crash_dump_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PartialDumpFileName, OnlyADumpsNameWithTheSuffix) {
    struct Case {
        const wchar_t* name;
        bool partial;
        bool dump;
    };
    const Case cases[] = {
        {L"2.0.2-x64-20250101-120000-1234-5678.dmp.partial", true, false},
        {L"2.0.2-x64-20250101-120000-1234-5678.dmp", false, true},
        {L"-x64-20250101-120000--12-5678.dmp.partial", true, false},  // no version, negative id
        {L"2.0.2-x64-20250101-120000-1234-5678.partial", false, false},
        {L"2.0.2-x64-20250101-120000-1234-5678.dmp.partial.partial", false, false},
        {L"notes.dmp.partial", false, false},
        {L".partial", false, false},
        {L"2.0.2-x64-20250101-120000-1234-5678.dmp.PARTIAL", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPartialDumpFileName(c.name), c.partial) << std::wstring(c.name).size();
        EXPECT_EQ(IsDumpFileName(c.name), c.dump) << std::wstring(c.name).size();
    }
}

CrashDumpEntry Dump(const char* name, std::uint64_t written, bool partial = false) {
    return CrashDumpEntry{name, written, "2027-01-03 04:50:0" + std::to_string(written % 10),
                          8192 + written, partial};
}

TEST(CrashDumpsSince, WholeDumpsWrittenAfterTheTimeOnly) {
    const std::vector<CrashDumpEntry> dumps = {Dump("c.dmp", 300), Dump("b.dmp", 200),
                                               Dump("p.dmp.partial", 250, true),
                                               Dump("a.dmp", 100)};
    const struct {
        std::uint64_t since;
        std::vector<std::string> names;
    } cases[] = {
        {0, {"c.dmp", "b.dmp", "a.dmp"}},  // no earlier start known: all of them
        {100, {"c.dmp", "b.dmp"}},         // one written at that very time is not new
        {299, {"c.dmp"}},
        {300, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (const CrashDumpEntry& dump : DumpsWrittenAfter(dumps, c.since))
            names.push_back(dump.name);
        EXPECT_EQ(names, c.names) << c.since;
    }
}

TEST(CrashDumpsSince, NewestFirstByWriteTimeThenName) {
    std::vector<CrashDumpEntry> dumps = {Dump("9.9-x.dmp", 100), Dump("1.0-y.dmp", 300),
                                         Dump("1.0-a.dmp", 200), Dump("1.0-b.dmp", 200)};
    SortNewestFirst(dumps);
    std::vector<std::string> names;
    for (const CrashDumpEntry& dump : dumps) names.push_back(dump.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"1.0-y.dmp", "1.0-b.dmp", "1.0-a.dmp", "9.9-x.dmp"}));
}

TEST(CrashDumpText, NameTimeSizeAndWhetherItIsWhole) {
    EXPECT_EQ(DescribeCrashDump(Dump("2.0.2-x64-20270103-045001-8-12.dmp", 1)),
              "2.0.2-x64-20270103-045001-8-12.dmp (2027-01-03 04:50:01, 8193 bytes)");
    EXPECT_EQ(DescribeCrashDump(Dump("2.0.2-x64-20270103-045001-8-12.dmp.partial", 2, true)),
              "2.0.2-x64-20270103-045001-8-12.dmp.partial (2027-01-03 04:50:02, 8194 bytes, "
              "incomplete: its writing never ended)");
}

// A line of the log holds 500 bytes: the names that fit, then a count.
TEST(CrashDumpText, AsManyAsFitThenACount) {
    const std::vector<CrashDumpEntry> three = {Dump("a.dmp", 1), Dump("b.dmp", 2),
                                               Dump("c.dmp", 3)};
    const std::string one = DescribeCrashDump(three[0]);  // 43 bytes each
    const struct {
        std::size_t limit;
        std::string text;
    } cases[] = {
        {1000, one + "; " + DescribeCrashDump(three[1]) + "; " + DescribeCrashDump(three[2])},
        {3 * one.size() + 4,
         one + "; " + DescribeCrashDump(three[1]) + "; " + DescribeCrashDump(three[2])},
        {3 * one.size() + 3, one + "; " + DescribeCrashDump(three[1]) + "; and 1 more"},
        {one.size() + 12, one + "; and 2 more"},
        {1, one + "; and 2 more"},  // the first one always
    };
    for (const auto& c : cases) EXPECT_EQ(DescribeCrashDumps(three, c.limit), c.text) << c.limit;
    EXPECT_EQ(DescribeCrashDumps({}, 100), "");
}

}  // namespace
