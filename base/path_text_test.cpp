#include "base/path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FolderCase {
    const char* path;
    const char* folder;
};

class FolderPrefixTest : public testing::TestWithParam<FolderCase> {};

TEST_P(FolderPrefixTest, KeepsTextUpToTheLastBackslash) {
    // FolderPrefix returns a std::string, so this compares characters although the expected value
    // is a plain pointer.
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

// The folder that holds a path's last level, as the file system's own
// answer for an open file spells it: a drive's or a share's root is a
// folder like any other.
TEST(ContainingFolder, EndsAtTheRootAndKeepsItsBackslash) {
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"C:\\Users\\u\\AppData\\Roaming", "C:\\Users\\u\\AppData"},
        {"R:\\Roaming", "R:\\"},
        {"R:\\Corvanta\\", "R:\\"},
        {"R:\\", ""},
        {"\\\\?\\R:\\Roaming\\Corvanta", "\\\\?\\R:\\Roaming"},
        {"\\\\?\\R:\\Roaming", "\\\\?\\R:\\"},
        {"\\\\?\\R:\\", ""},
        {"\\\\server\\share\\user\\Roaming", "\\\\server\\share\\user"},
        {"\\\\server\\share\\Roaming", "\\\\server\\share\\"},
        {"\\\\server\\share\\", ""},
        {"\\\\server\\share", ""},
        {"\\\\?\\UNC\\server\\share\\Roaming", "\\\\?\\UNC\\server\\share\\"},
        {"\\\\?\\UNC\\server\\share\\a\\b", "\\\\?\\UNC\\server\\share\\a"},
        // No full path: nothing to open.
        {"R:Roaming", ""},
        {"\\\\Corvanta", ""},
        {"\\\\server\\", ""},
        {"\\\\.\\pipe\\x", ""},
        {"Roaming\\Corvanta", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ContainingFolder(c.path), c.folder) << c.path;
}

TEST(PathInFolder, OneBackslashBetween) {
    EXPECT_EQ(PathInFolder("C:\\x", "2.0.1"), "C:\\x\\2.0.1");
    EXPECT_EQ(PathInFolder("R:\\", "2.0.1"), "R:\\2.0.1");
    EXPECT_EQ(PathInFolder("C:\\Temp\\", "a.exe"), "C:\\Temp\\a.exe");
}

TEST(PathBelowFolder, PlainNamesBelowTheFolderOnly) {
    const std::string folder = "C:\\Users\\u\\AppData\\Roaming\\Corvanta";
    // The "Old" row is the one a bare prefix comparison would get wrong: "...\CorvantaOld\..."
    // starts with the folder's text but is its sibling, so a backslash must follow the folder.
    const struct {
        std::string path;
        bool below;
    } cases[] = {
        {folder + "\\corvanta-native-manifest.json", true},
        {folder + "\\firefox\\corvanta-native-manifest.json", true},
        {"c:\\users\\U\\appdata\\roaming\\CORVANTA\\corvanta-native-manifest.json", true},
        {folder, false},
        {folder + "\\", false},
        {folder + "Old\\corvanta-native-manifest.json", false},
        {folder + "\\..\\Other\\m.json", false},
        {folder + "\\.\\m.json", false},
        {folder + "\\\\m.json", false},
        {folder + "\\a/../../m.json", false},
        {folder + "\\C:m.json", false},
        {"D:\\Corvanta\\corvanta-native-manifest.json", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPathBelowFolder(c.path, folder), c.below) << c.path;
    // An empty text is a prefix of every path, so an empty folder has to be refused explicitly.
    EXPECT_FALSE(IsPathBelowFolder("C:\\x\\m.json", ""));
}

// The roaming folder a shell query returns is used only when it names a
// place by itself: a failed or redirected query can leave a text that
// Windows would resolve against the current drive or folder.
TEST(FullPath, DriveRootedOrUncOnly) {
    // The refused rows each break one part of the form: "1:\x" has no drive letter, "\\server\"
    // has an empty share, and "\\\share" has an empty server.
    const struct {
        const char* path;
        bool full;
    } cases[] = {
        {"C:\\Users\\u\\AppData\\Roaming", true},
        {"z:\\", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\profiles\\u", true},
        {"\\Corvanta", false},
        {"\\Corvanta\\corvanta-native-manifest.json", false},
        {"C:Corvanta", false},
        {"C:", false},
        {"Corvanta\\x", false},
        {"1:\\x", false},
        {"\\\\server", false},
        {"\\\\server\\", false},
        {"\\\\\\share", false},
        {"\\\\?\\C:\\x", false},
        {"\\\\.\\pipe\\x", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsFullPath(c.path), c.full) << c.path;
}

}  // namespace
