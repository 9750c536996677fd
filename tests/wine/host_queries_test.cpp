// The version and path queries, called in-process on real files and folders.
#include "base/paths.h"
#include "base/version_resource.h"
#include "support/browser_harness.h"

#include <windows.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

std::string FixturePath(const std::string& name) {
    return harness::FixtureDir() + "\\version_" + name + ".dll";
}

std::string OwnExePath() {
    char path[MAX_PATH] = {};
    // A null module handle asks for the running executable. The buffer starts zeroed, so a failed
    // call returns an empty string.
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

bool CarriesTheGuardMark(const std::string& image) {
    const std::string bytes = harness::ReadFileBytes(image);
    if (bytes.size() < 0x40) return false;
    const auto header = static_cast<size_t>(*reinterpret_cast<const LONG*>(&bytes[0x3c]));
    if (header + sizeof(IMAGE_NT_HEADERS64) > bytes.size()) return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(&bytes[header]);
    return (nt->OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_GUARD_CF) != 0;
}

// The shipped host is marked for Control Flow Guard; Windows then stops any
// indirect call to a target outside the image's guard table, so a host
// that starts and answers in messaging mode had every target it called
// listed. Wine loads the mark but enforces nothing: there only the mark and
// the start are checked.
TEST(ControlFlowGuard, ShippedHostStartsAndAnswersWithTheGuardOn) {
    harness::StateWindowsRule(
        "the shipped host starts with Control Flow Guard enforced and answers in messaging mode");
    ASSERT_TRUE(CarriesTheGuardMark(harness::HostExePath())) << harness::HostExePath();
    harness::HostProcess host(harness::CopyHost(harness::MakeTestFolder()),
                              harness::ChromiumLaunch());
    ASSERT_TRUE(host.ReadMessage().has_value()) << "the host did not answer";
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr) {
        std::printf("[ form     ] under Wine, which enforces no Control Flow Guard\n");
        return;
    }
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, host.Pid());
    ASSERT_NE(process, nullptr) << "error " << GetLastError();
    PROCESS_MITIGATION_CONTROL_FLOW_GUARD_POLICY policy{};
    const BOOL read =
        GetProcessMitigationPolicy(process, ProcessControlFlowGuardPolicy, &policy, sizeof policy);
    CloseHandle(process);
    ASSERT_TRUE(read) << "error " << GetLastError();
    EXPECT_EQ(policy.EnableControlFlowGuard, 1u) << "Windows runs the host without the guard";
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
    // Asked a second time, because a repeated query must give the same empty string.
    EXPECT_STREQ(GetHostVersion(), "");
}

TEST(ModuleFolder, IsTheExecutablesFolderWithoutTrailingBackslash) {
    const std::string exe = OwnExePath();
    // The cut falls before the last backslash: C:\t\a.exe has it at index 4, which leaves C:\t.
    EXPECT_EQ(std::string(GetModuleFolder()), exe.substr(0, exe.rfind('\\')));
}

TEST(ProductDataFolder, IsRoamingAppDataAndCorvanta) {
    char roaming[MAX_PATH] = {};
    // FALSE asks for the path without creating the folder. A failure must stop the test, or the
    // comparison would run against an empty base.
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, roaming, CSIDL_APPDATA, FALSE));
    EXPECT_EQ(GetProductDataFolder(), std::string(roaming) + "\\Corvanta");
}

TEST(CreateDirectoryPath, CreatesMissingLevelsAndReportsWhatExists) {
    const std::string root = harness::MakeTestFolder();
    EXPECT_TRUE(CreateDirectoryPath((root + "\\a\\b\\c").c_str()));
    EXPECT_TRUE(GetFileAttributesA((root + "\\a\\b\\c").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(CreateDirectoryPath((root + "\\a\\b\\c").c_str()));  // already there
    EXPECT_TRUE(CreateDirectoryPath((root + "\\d\\e\\").c_str()));   // trailing backslash
    // Checks the last level, e, by its name without the trailing backslash; finding d alone would
    // not be enough.
    EXPECT_NE(GetFileAttributesA((root + "\\d\\e").c_str()), INVALID_FILE_ATTRIBUTES);

    // A file standing where a level must go.
    harness::WriteFileBytes(root + "\\file", "x");
    // An existing path counts as success only when it is a folder, both as the last level and, in
    // the next check, as a parent.
    EXPECT_FALSE(CreateDirectoryPath((root + "\\file").c_str()));
    EXPECT_FALSE(CreateDirectoryPath((root + "\\file\\sub").c_str()));
}

TEST(CreateDirectoryPath, FailsOnADriveOrShareThatIsNotThere) {
    // Relies on no drive Q: being mapped where the test runs.
    EXPECT_FALSE(CreateDirectoryPath("Q:\\corvanta\\x"));
    EXPECT_FALSE(CreateDirectoryPath("\\\\no-such-server\\share\\dir"));
}

}  // namespace
