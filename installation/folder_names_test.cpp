#include "installation/folder_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    std::string name;
    bool usable;
};

class SingleFolderNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(SingleFolderNameTest, Decides) {
    EXPECT_EQ(IsSingleFolderName(GetParam().name), GetParam().usable)
        << '"' << GetParam().name << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Versions, SingleFolderNameTest,
    testing::Values(NameCase{"2.0.2", true}, NameCase{"1.10.05", true}, NameCase{"2", true},
                    NameCase{".hidden", true}, NameCase{"2.0.2 beta", true},
                    NameCase{" 2.0.2", true}, NameCase{"", false}, NameCase{".", false},
                    NameCase{"..", false}, NameCase{"2.0\\2", false}, NameCase{"\\", false},
                    NameCase{"..\\..", false}, NameCase{"2.0/2", false}, NameCase{"/", false},
                    NameCase{"C:", false}, NameCase{"C:2.0", false},
                    NameCase{"2.0.2:stream", false}, NameCase{std::string("2.0\0/", 5), false}));

// Names that Windows strips or reads as something else: each would open
// another folder (or a device) than the one the version names.
INSTANTIATE_TEST_SUITE_P(
    ChangedByWindows, SingleFolderNameTest,
    testing::Values(
        // Trailing dots and spaces are dropped: "2.0.3." is "2.0.3", "..."
        // is the folder itself.
        NameCase{"...", false}, NameCase{"....", false}, NameCase{"2.0.3.", false},
        NameCase{"2.0.3 ", false}, NameCase{"2.0.3. .", false}, NameCase{" ", false},
        // Device names, in any case, alone or before an extension, also with
        // the spaces that end the name before the dot.
        NameCase{"CON", false}, NameCase{"nul", false}, NameCase{"Aux", false},
        NameCase{"PRN", false}, NameCase{"COM1", false}, NameCase{"com9", false},
        NameCase{"COM0", false}, NameCase{"LPT1", false}, NameCase{"lpt5", false},
        NameCase{"NUL.txt", false}, NameCase{"CON.2.0", false}, NameCase{"NUL .2", false},
        NameCase{"CONIN$", false}, NameCase{"conout$", false},
        // COM and LPT with a superscript digit, in UTF-8 and in Windows-1252.
        NameCase{"COM\xC2\xB9", false}, NameCase{"LPT\xC2\xB3", false}, NameCase{"COM\xB2", false},
        // Characters no file name may hold.
        NameCase{"2.0*", false}, NameCase{"2.0?", false}, NameCase{"2<0", false},
        NameCase{"2>0", false}, NameCase{"2|0", false}, NameCase{"\"2.0\"", false},
        NameCase{"2.0\t", false}, NameCase{"2\x01", false},
        // The form of another folder's short name.
        NameCase{"CORVAN~1", false}, NameCase{"2~10", false}, NameCase{"~1", false},
        // Near misses that are plain names.
        NameCase{"CONSOLE", true}, NameCase{"NULL", true}, NameCase{"COM10", true},
        NameCase{"COM", true}, NameCase{"LPT", true}, NameCase{"2.CON", true},
        NameCase{"xNUL.txt", true}, NameCase{"2~beta", true}, NameCase{"2.0.3.a", true}));

}  // namespace
