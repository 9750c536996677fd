// The version and path queries, called in-process on real files and folders.
#include "support/browser_harness.h"
#include "base/paths.h"
#include "base/version_resource.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>

namespace {

std::string FixturePath(const std::string& name) {
    return harness::FixtureDir() + "\\version_" + name + ".dll";
}

std::string OwnExePath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

TEST(FileInternalVersion, ReadsTheBlockTheTranslationNames) {
    struct Case {
        std::string path;
        std::string version;
    };
    const Case cases[] = {
        {harness::HostExePath(), "2.0.2"},  // block 000004b0 through its Translation entry
        {FixturePath("040904e4"), "9.8.7-040904e4"},
        // Without a Translation entry only block 041904b0 is read.
        {FixturePath("no_translation_041904b0"), "9.8.7-no_translation_041904b0"},
        {FixturePath("no_translation_000004b0"), ""},
        {OwnExePath(), ""},  // no version resource at all
        {"C:\\does\\not\\exist.exe", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileInternalVersion(c.path.c_str()), c.version) << c.path;
}

TEST(HostVersion, EmptyForAProgramWithoutVersionResource) {
    EXPECT_STREQ(GetHostVersion(), "");
    EXPECT_STREQ(GetHostVersion(), "");
}

TEST(ModuleFolder, IsTheExecutablesFolderWithoutTrailingBackslash) {
    const std::string exe = OwnExePath();
    EXPECT_EQ(std::string(GetModuleFolder()), exe.substr(0, exe.rfind('\\')));
}

TEST(ProductDataFolder, IsRoamingAppDataAndCorvanta) {
    char roaming[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, roaming, CSIDL_APPDATA, FALSE));
    EXPECT_EQ(GetProductDataFolder(), std::string(roaming) + "\\Corvanta");
}

TEST(CreateDirectoryPath, CreatesMissingLevelsAndReportsWhatExists) {
    const std::string root = harness::MakeTestFolder();
    EXPECT_TRUE(CreateDirectoryPath((root + "\\a\\b\\c").c_str()));
    EXPECT_TRUE(GetFileAttributesA((root + "\\a\\b\\c").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(CreateDirectoryPath((root + "\\a\\b\\c").c_str()));  // already there
    EXPECT_TRUE(CreateDirectoryPath((root + "\\d\\e\\").c_str()));   // trailing backslash
    EXPECT_NE(GetFileAttributesA((root + "\\d\\e").c_str()), INVALID_FILE_ATTRIBUTES);

    // A file standing where a level must go.
    harness::WriteFileBytes(root + "\\file", "x");
    EXPECT_FALSE(CreateDirectoryPath((root + "\\file").c_str()));
    EXPECT_FALSE(CreateDirectoryPath((root + "\\file\\sub").c_str()));
}

TEST(CreateDirectoryPath, FailsOnADriveOrShareThatIsNotThere) {
    EXPECT_FALSE(CreateDirectoryPath("Q:\\corvanta\\x"));
    EXPECT_FALSE(CreateDirectoryPath("\\\\no-such-server\\share\\dir"));
}

}  // namespace
