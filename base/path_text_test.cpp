#include "base/path_text.h"

#include <gtest/gtest.h>

namespace {

struct FolderCase {
    const char* path;
    const char* folder;
};

class FolderPrefixTest : public testing::TestWithParam<FolderCase> {};

TEST_P(FolderPrefixTest, KeepsTextUpToTheLastBackslash) {
    EXPECT_EQ(FolderPrefix(GetParam().path), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Paths, FolderPrefixTest,
                         testing::Values(FolderCase{"C:\\x\\2.0.2\\host.exe", "C:\\x\\2.0.2\\"},
                                         FolderCase{"C:\\x\\", "C:\\x\\"},
                                         FolderCase{"\\\\server\\share\\a.json",
                                                    "\\\\server\\share\\"},
                                         // A forward slash is no separator here: the callers hold
                                         // paths the Win32 calls returned.
                                         FolderCase{"C:/x/host.exe", ""},
                                         FolderCase{"host.exe", ""}, FolderCase{"", ""}));

}  // namespace
