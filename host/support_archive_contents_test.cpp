#include "host/support_archive_contents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ArchiveFileName, NamesTheTimeAndCountsAttempts) {
    const ZipTime now{2027, 1, 3, 4, 5, 6};
    EXPECT_EQ(ArchiveFileName(now, 1), "corvanta-support-20270103-040506.zip");
    EXPECT_EQ(ArchiveFileName(now, 2), "corvanta-support-20270103-040506-2.zip");
    EXPECT_EQ(FormatLocalTime(now), "2027-01-03 04:05:06");
}

TEST(ArchiveEntryName, JoinsWithSlashes) {
    EXPECT_EQ(ArchiveEntryName({"2.0.2", "crashdumps", "a.dmp"}), "2.0.2/crashdumps/a.dmp");
    EXPECT_EQ(ArchiveEntryName({"status.txt"}), "status.txt");
}

std::vector<std::string> Names(const std::vector<DumpFile>& dumps) {
    std::vector<std::string> names;
    for (const DumpFile& dump : dumps) names.push_back(dump.name);
    return names;
}

TEST(NewestDumps, LaterWriteTimeFirstThenGreaterName) {
    const std::vector<DumpFile> dumps = {
        {"2.0.2-x64-20270101-000000-1-1.dmp", 50},
        {"2.0.2-x64-20270101-000000-2-2.dmp", 70},
        {"2.0.1-x64-20260101-000000-3-3.dmp", 90},  // its name is older, its write time newer
        {"a.dmp", 70},
        {"b.dmp", 10},
    };
    EXPECT_EQ(Names(NewestDumps(dumps, 3)),
              (std::vector<std::string>{"2.0.1-x64-20260101-000000-3-3.dmp", "a.dmp",
                                        "2.0.2-x64-20270101-000000-2-2.dmp"}));
    EXPECT_EQ(NewestDumps(dumps, 10).size(), dumps.size());
    EXPECT_TRUE(NewestDumps({}, 3).empty());
}

TEST(DescribeReadError, NamesTheHoldAndTheNumber) {
    EXPECT_EQ(DescribeReadError(32),
              "another program holds it open without sharing it (Windows error 32)");
    EXPECT_EQ(DescribeReadError(33),
              "another program holds it open without sharing it (Windows error 33)");
    EXPECT_EQ(DescribeReadError(5), "access denied (Windows error 5)");
    EXPECT_EQ(DescribeReadError(3), "not there (Windows error 3)");
    EXPECT_EQ(DescribeReadError(1117), "could not be read (Windows error 1117)");
}

TEST(ArchiveReadme, ListsWhatWasTakenAndWhatWasNot) {
    ArchiveRecord record;
    record.hostVersion = "2.0.2";
    record.hostPath = "C:\\h\\corvanta-chrome-plugin.exe";
    record.madeAt = "2027-01-03 04:05:06";
    record.collected = {{"status.txt", "", 120},
                        {"2.0.2/native-corvanta.log", "C:\\p\\2.0.2\\native-corvanta.log", 99}};
    std::string text = FormatArchiveReadme(record);
    EXPECT_NE(text.find("Made at 2027-01-03 04:05:06 by C:\\h\\corvanta-chrome-plugin.exe "
                        "(version 2.0.2) with --collect.\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n  status.txt (120 bytes)\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n  2.0.2/native-corvanta.log  from C:\\p\\2.0.2\\native-corvanta.log "
                        "(99 bytes)\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("Not collected:\r\n  (nothing)\r\n"), std::string::npos);
    record.leftOut = {{"the product folder", "the roaming folder is not available"}};
    text = FormatArchiveReadme(record);
    EXPECT_NE(text.find("Not collected:\r\n  the product folder: the roaming folder is not "
                        "available\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("(nothing)"), std::string::npos);
}

TEST(SystemFacts, EveryPartOnItsLine) {
    SystemFacts facts;
    facts.hostVersion = "2.0.2";
    facts.hostPath = "C:\\h.exe";
    facts.windowsVersion = "10.0.19045";
    facts.browsers = {{"Chrome", "HKEY_CURRENT_USER\\Software\\Google\\Chrome\\BLBeacon", "120.1"},
                      {"Edge", "", ""}};
    facts.engine.path = "C:\\p\\2.0.2\\Vorelx64.dll";
    facts.engine.present = true;
    facts.engine.fileVersion = "1.2.3.4";
    facts.engine.size = 4096;
    facts.engine.sha256 = std::string(64, 'a');
    facts.engine.signer = "the host's own publisher";
    const std::string text = "\r\n" + FormatSystemFacts(facts);
    for (const std::string& line : std::vector<std::string>{
             "Host: version 2.0.2, C:\\h.exe", "Windows: 10.0.19045",
             "  Chrome: 120.1 (HKEY_CURRENT_USER\\Software\\Google\\Chrome\\BLBeacon)",
             "  Edge: not found", "  Path: C:\\p\\2.0.2\\Vorelx64.dll", "  File version: 1.2.3.4",
             "  Size: 4096 bytes", "  SHA-256: " + std::string(64, 'a'),
             "  Signer: the host's own publisher"}) {
        EXPECT_NE(text.find("\r\n" + line + "\r\n"), std::string::npos) << line;
    }
    facts.engine.present = false;
    EXPECT_NE(FormatSystemFacts(facts).find("  (not there)\r\n"), std::string::npos);
    facts.engine.path.clear();
    EXPECT_NE(FormatSystemFacts(facts).find("  (no version folder)\r\n"), std::string::npos);
}

TEST(HexText, LowerCaseTwoDigitsAByte) {
    EXPECT_EQ(HexText(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
}

}  // namespace
