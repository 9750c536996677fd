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
                    NameCase{"...", true}, NameCase{".hidden", true}, NameCase{"2.0.2 beta", true},
                    NameCase{"", false}, NameCase{".", false}, NameCase{"..", false},
                    NameCase{"2.0\\2", false}, NameCase{"\\", false}, NameCase{"..\\..", false},
                    NameCase{"2.0/2", false}, NameCase{"/", false}, NameCase{"C:", false},
                    NameCase{"C:2.0", false}, NameCase{"2.0.2:stream", false},
                    NameCase{std::string("2.0\0/", 5), false}));

}  // namespace
