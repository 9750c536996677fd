#include "base/dump_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The ANSI form judges as the wide one does (host/dump_cleanup_choice_test
// holds the wide cases); a byte that is no character of the form, a NUL
// included, makes another name.
TEST(DumpNames, AnAnsiNameIsJudgedAsTheWideOne) {
    EXPECT_TRUE(IsDumpFileName(std::string_view("2.0.1-x64-20250102-030405-8-12.dmp")));
    EXPECT_TRUE(IsDumpFileName(std::string_view("-x64-20240229-235959--36-40.dmp")));
    EXPECT_TRUE(IsDumpFileName(std::string_view("\xc3\xa9-x64-20240229-235959-36-40.dmp")));
    EXPECT_FALSE(IsDumpFileName(std::string_view("2.0.1-x64-20250102-030405-8-12.DMP")));
    EXPECT_FALSE(IsDumpFileName(std::string_view("2.0.1-x64-20250102-030405-8-12.dmp.txt")));
    EXPECT_FALSE(IsDumpFileName(std::string_view("memory.dmp")));
    EXPECT_FALSE(IsDumpFileName(std::string("2.0.1-x64-20250102-030405-8-12.dmp\0.txt", 39)));
}

TEST(DumpNames, TheFolderNameInAnyLetterCase) {
    EXPECT_TRUE(IsDumpFolderName("crashdumps"));
    EXPECT_TRUE(IsDumpFolderName("CrashDumps"));
    EXPECT_FALSE(IsDumpFolderName("crashdumps2"));
    EXPECT_FALSE(IsDumpFolderName("crashdump"));
    EXPECT_FALSE(IsDumpFolderName(""));
}

}  // namespace
