#include "product_files/leftover_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr char kEngine[] = "Vorelx64.dll";

struct LeftoverNameCase {
    std::string name;
    std::optional<LeftoverKind> kind;  // nothing: not a leftover
    uint32_t pid = 0;
};
// GoogleTest finds this overload by argument type and prints the name in a failure message instead
// of the raw bytes of the struct.
void PrintTo(const LeftoverNameCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class LeftoverNameTest : public testing::TestWithParam<LeftoverNameCase> {};

TEST_P(LeftoverNameTest, TakesOnlyTheHostsOwnForms) {
    const auto parsed = ParseLeftoverName(GetParam().name, kEngine);
    // Compares presence first and stops the test on a mismatch, so the dereferences below run only
    // when both sides hold a value. Rows expecting nothing end at the return.
    ASSERT_EQ(parsed.has_value(), GetParam().kind.has_value());
    if (!parsed) return;
    EXPECT_EQ(parsed->kind, *GetParam().kind);
    EXPECT_EQ(parsed->pid, GetParam().pid);
}

constexpr auto kStaging = LeftoverKind::Staging;
constexpr auto kSetAside = LeftoverKind::SetAside;

// The rows probe each parsing step. 4294967295 is the largest id that fits 32 bits and 4294967296
// the first refused, for the id and the copy number alike. "Vorelx64.dll.new" has no id: once the
// name and its dot are gone, "new" no longer ends in ".new". "Vorelx64.dll.12.new.old" ends as a
// set-aside name but has no dash. The last row passes its length, 19, because a string built from
// the bare literal would stop at the embedded zero; the zero then fails as a non-digit.
INSTANTIATE_TEST_SUITE_P(
    Names, LeftoverNameTest,
    testing::Values(LeftoverNameCase{"Vorelx64.dll.1234.new", kStaging, 1234},
                    LeftoverNameCase{"Vorelx64.dll.0.new", kStaging, 0},
                    LeftoverNameCase{"Vorelx64.dll.4294967295.new", kStaging, 4294967295u},
                    LeftoverNameCase{"Vorelx64.dll.1234-0.old", kSetAside, 1234},
                    LeftoverNameCase{"Vorelx64.dll.8-99.old", kSetAside, 8},
                    // A user's copies and other spellings are not the host's.
                    LeftoverNameCase{"Vorelx64.dll", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.backup.old", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.1.OLD", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.1.old", std::nullopt},
                    LeftoverNameCase{"VORELX64.DLL.2-0.old", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.2-0.OLD", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.12.NEW", std::nullopt},
                    LeftoverNameCase{"vorelx64.dll.12.new", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.new", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll..new", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.-0.old", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.1-.old", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.1-2-3.old", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.012.new", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.12-03.old", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.+12.new", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.1 2.new", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.4294967296.new", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.12-4294967296.old", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.12.new.old", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dll.12.new ", std::nullopt},
                    LeftoverNameCase{"Vorelx64.dllx.12.new", std::nullopt},
                    LeftoverNameCase{"Other.dll.12.new", std::nullopt},
                    LeftoverNameCase{std::string("Vorelx64.dll.1\0.new", 19), std::nullopt}));

// What the host writes reads back as itself.
TEST(LeftoverName, WrittenNamesParseBack) {
    const auto staging = ParseLeftoverName(StagingName(kEngine, 77), kEngine);
    ASSERT_TRUE(staging.has_value());
    EXPECT_EQ(staging->kind, kStaging);
    EXPECT_EQ(staging->pid, 77u);
    // The exact text is pinned because parsing drops the copy number, so reading the name back
    // could not show a wrong 3.
    EXPECT_EQ(SetAsideName(kEngine, 77, 3), "Vorelx64.dll.77-3.old");
    const auto aside = ParseLeftoverName(SetAsideName(kEngine, 77, 3), kEngine);
    ASSERT_TRUE(aside.has_value());
    EXPECT_EQ(aside->kind, kSetAside);
    EXPECT_EQ(aside->pid, 77u);
}

// An empty `pid` means the name must be refused.
struct ImageNameCase {
    std::string name;
    std::optional<uint32_t> pid;
};
void PrintTo(const ImageNameCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class UninstallImageNameTest : public testing::TestWithParam<ImageNameCase> {};

TEST_P(UninstallImageNameTest, TakesOnlyTheHostsOwnForm) {
    // Compares the optionals whole: two empty ones are equal, and an empty one differs from an id
    // of 0, which is a valid row below.
    EXPECT_EQ(ParseUninstallImageName(GetParam().name), GetParam().pid);
}

// The 4242 row takes its name from the builder and so checks the round trip; the others are
// spelled out. "corvanta-uninstall-.exe" has both fixed parts but no digits between them, while
// "corvanta-uninstall.exe" already lacks the prefix's closing dash. 99999999999 is all digits but
// exceeds 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Names, UninstallImageNameTest,
    testing::Values(ImageNameCase{"corvanta-uninstall-1234.exe", 1234u},
                    ImageNameCase{"corvanta-uninstall-0.exe", 0u},
                    ImageNameCase{UninstallImageName(4242), 4242u},
                    ImageNameCase{"corvanta-uninstall-.exe", std::nullopt},
                    ImageNameCase{"corvanta-uninstall.exe", std::nullopt},
                    ImageNameCase{"corvanta-uninstall-12.EXE", std::nullopt},
                    ImageNameCase{"Corvanta-Uninstall-12.exe", std::nullopt},
                    ImageNameCase{"corvanta-uninstall-012.exe", std::nullopt},
                    ImageNameCase{"corvanta-uninstall-12.exe.tmp", std::nullopt},
                    ImageNameCase{"corvanta-uninstall-1x.exe", std::nullopt},
                    ImageNameCase{"corvanta-uninstall-99999999999.exe", std::nullopt},
                    ImageNameCase{"corvanta-chrome-plugin.exe", std::nullopt}));

struct UpdaterFolderCase {
    std::string folder;
    std::vector<std::string> entries;
    std::string running;
    bool old;
    std::vector<std::string> dumps = {};  // the entries of its "crashdumps\"
};
// Prints how many entries there are, not their names, so rows that differ just in those names look
// the same in a failure message.
void PrintTo(const UpdaterFolderCase& c, std::ostream* out) {
    *out << '"' << c.folder << "\" (" << c.entries.size() << " entries) running \"" << c.running
         << '"';
}

class UpdaterFolderTest : public testing::TestWithParam<UpdaterFolderCase> {};

TEST_P(UpdaterFolderTest, TakesOnlyOlderVersionsHoldingWhatTheUpdaterWrites) {
    const UpdaterFolderCase& c = GetParam();
    EXPECT_EQ(IsOldUpdaterFolder(c.folder, c.entries, c.dumps, c.running,
                                 "corvanta-chrome-plugin.exe", "native-corvanta.log"),
              c.old);
}

const std::vector<std::string> kUpdaterAndLog = {"corvanta-chrome-plugin.exe",
                                                 "native-corvanta.log"};

INSTANTIATE_TEST_SUITE_P(
    Folders, UpdaterFolderTest,
    testing::Values(
        UpdaterFolderCase{"2.0.1", kUpdaterAndLog, "2.0.2", true},
        UpdaterFolderCase{"2.0.1", {"corvanta-chrome-plugin.exe"}, "2.0.2", true},
        UpdaterFolderCase{
            "1.9.10", {"CORVANTA-CHROME-PLUGIN.EXE", "Native-Corvanta.log"}, "2.0", true},
        // Any version when nothing runs (the uninstall).
        UpdaterFolderCase{"9.0", kUpdaterAndLog, "", true},
        // The running version's own updater folder and newer ones stay.
        UpdaterFolderCase{"2.0.2", kUpdaterAndLog, "2.0.2", false},
        UpdaterFolderCase{"2.0.2.0", kUpdaterAndLog, "2.0.2", false},
        UpdaterFolderCase{"2.0.10", kUpdaterAndLog, "2.0.9", false},
        // What a removal cut short leaves: the updater went first.
        UpdaterFolderCase{"2.0.1", {"native-corvanta.log"}, "2.0.2", true},
        UpdaterFolderCase{"2.0.1", {}, "2.0.2", true},
        UpdaterFolderCase{"2.0.1", {"crashdumps\\"}, "2.0.2", true, {}},
        // Some other program's folders.
        UpdaterFolderCase{"2.0.1", {"corvanta-chrome-plugin.exe", "setup.msi"}, "2.0.2", false},
        UpdaterFolderCase{"2.0.1", {"corvanta-chrome-plugin.exe", "sub"}, "", false},
        UpdaterFolderCase{"2.0.1-beta", kUpdaterAndLog, "2.0.2", false},
        UpdaterFolderCase{"corvanta", kUpdaterAndLog, "2.0.2", false},
        // A running version that is no version judges nothing old.
        UpdaterFolderCase{"2.0.1", kUpdaterAndLog, "unknown", false},
        // An updater that crashed: its dump folder, with its dumps, or
        // empty when it was killed before the dump was written.
        UpdaterFolderCase{
            "2.0.1",
            {"corvanta-chrome-plugin.exe", "native-corvanta.log", "crashdumps\\"},
            "2.0.2",
            true,
            {"2.0.1-x64-20250102-030405-8-12.dmp", "2.0.1-x64-20250102-030406-8-12.dmp"}},
        UpdaterFolderCase{"2.0.1", {"corvanta-chrome-plugin.exe", "CrashDumps\\"}, "", true, {}},
        // A dump cut short by the end of the updater, the marker a later
        // start left, the log the size rule set aside.
        UpdaterFolderCase{
            "2.0.1",
            {"corvanta-chrome-plugin.exe", "native-corvanta.previous.log", "crashdumps\\"},
            "2.0.2",
            true,
            {"2.0.1-x64-20250102-030405-8-12.dmp.partial", "last-start",
             "2.0.1-x64-20250102-030406-8-12.dmp"}},
        UpdaterFolderCase{"2.0.1",
                          {"corvanta-chrome-plugin.exe", "crashdumps\\"},
                          "2.0.2",
                          false,
                          {"2.0.1-x64-20250102-030405-8-12.dmp.partial.old"}},
        // What the crash handler never writes makes the dump folder, and
        // the updater folder, some other program's.
        UpdaterFolderCase{"2.0.1",
                          {"corvanta-chrome-plugin.exe", "crashdumps\\"},
                          "2.0.2",
                          false,
                          {"2.0.1-x64-20250102-030405-8-12.dmp", "notes.txt"}},
        UpdaterFolderCase{"2.0.1",
                          {"corvanta-chrome-plugin.exe", "crashdumps\\"},
                          "2.0.2",
                          false,
                          {"2.0.1-x64-20250102-030405-8-12.dmp\\"}},
        // A file of that name is no dump folder.
        UpdaterFolderCase{"2.0.1", {"corvanta-chrome-plugin.exe", "crashdumps"}, "2.0.2", false},
        UpdaterFolderCase{"2.0.1", {"corvanta-chrome-plugin.exe", "crashdumps.old\\"}, "", false}));

}  // namespace
