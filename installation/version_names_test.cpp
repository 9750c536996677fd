#include "installation/version_names.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

TEST(VersionName, DottedDecimalOnly) {
    for (const char* name : {"2.0.2", "10", "1.10.05", "0", "2.0.2.7"}) {
        EXPECT_TRUE(IsVersionName(name)) << name;
    }
    for (const char* name : {"", ".", "..", "2.", ".2", "2..0", "2.0.2-beta", "v2.0", "firefox",
                             "2,0", " 2.0", "2.0 ", "crashdumps", "2.0\xC3\xA9"}) {
        EXPECT_FALSE(IsVersionName(name)) << '"' << name << '"';
    }
}

struct OrderCase {
    const char* a;
    const char* b;
    int order;
};

TEST(VersionOrder, ByNumbersGroupByGroup) {
    const OrderCase cases[] = {
        {"2.0.2", "2.0.3", -1},
        {"2.0.10", "2.0.9", 1},
        {"2.0", "2.0.0", 0},
        {"2.0.0.1", "2.0", 1},
        {"1.10.05", "1.10.5", 0},
        {"10.0", "9.99.99", 1},
        {"007", "7", 0},
        {"3", "2.99", 1},
        // Longer than any integer type: compared as digit strings.
        {"1.123456789012345678901234567890", "1.123456789012345678901234567891", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersionNames(c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(CompareVersionNames(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

struct PruneCase {
    const char* name;
    std::vector<std::string> folders;
    const char* deployed;
    std::vector<std::string> pruned;
    std::vector<std::string> named = {};     // by a registered manifest
    std::vector<std::string> unusable = {};  // no whole executable of the publisher's
};

class Pruning : public testing::TestWithParam<PruneCase> {};

TEST_P(Pruning, RemovesOlderButTheFallBackAndTheNamed) {
    const auto& unusable = GetParam().unusable;
    const auto usable = [&](const std::string& name) {
        return std::find(unusable.begin(), unusable.end(), name) == unusable.end();
    };
    EXPECT_EQ(FoldersToPrune(GetParam().folders, GetParam().deployed, GetParam().named, usable),
              GetParam().pruned);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pruning,
    testing::Values(
        PruneCase{"ThirdUpdate", {"2.0.2", "2.0.3", "2.0.4"}, "2.0.4", {"2.0.2"}},
        PruneCase{"ManyOlderInAnyOrder",
                  {"2.0.3", "1.0", "2.0.10", "2.0.9", "2.1"},
                  "2.1",
                  {"1.0", "2.0.3", "2.0.9"}},
        PruneCase{"OnlyOneOlder", {"2.0.2", "2.0.3"}, "2.0.3", {}},
        PruneCase{"FirstDeployment", {"2.0.2"}, "2.0.2", {}},
        PruneCase{"NewerAreKept", {"2.0.1", "2.0.2", "2.0.3", "3.0"}, "2.0.3", {"2.0.1"}},
        PruneCase{"DowngradeKeepsNewer", {"1.0", "1.1", "2.0.5"}, "1.2", {"1.0"}},
        PruneCase{"OnlyVersionNames",
                  {"firefox", "crashdumps", "1.0-old", "0.9", "1.0", "2.0"},
                  "2.0",
                  {"0.9"}},
        PruneCase{"DeployedNotAVersion", {"1.0", "2.0"}, "2.0-beta", {}},
        PruneCase{"EqualVersionsOrderByText", {"2.0.0", "2.0", "3"}, "3", {"2.0"}},
        PruneCase{"NothingThere", {}, "2.0", {}},
        // Firefox's manifest still names 2.0.2 after two Chromium updates.
        PruneCase{"NamedByAManifest", {"2.0.2", "2.0.3", "2.0.4"}, "2.0.4", {}, {"2.0.2"}},
        PruneCase{"NamedAndFallBackBothKept",
                  {"2.0.1", "2.0.2", "2.0.3", "2.0.4", "2.0.5"},
                  "2.0.5",
                  {"2.0.1", "2.0.3"},
                  {"2.0.2"}},
        PruneCase{"NamedNewerOrDeployedChangesNothing",
                  {"2.0.2", "2.0.3", "2.0.4"},
                  "2.0.4",
                  {"2.0.2"},
                  {"2.0.4", "9.9"}},
        // An empty folder, or one holding only a partial copy.
        PruneCase{"BrokenNewestOlderIsNoFallBack",
                  {"2.0.2", "2.0.3", "2.0.4", "2.0.5"},
                  "2.0.5",
                  {"2.0.2", "2.0.4"},
                  {},
                  {"2.0.4"}},
        PruneCase{"NoUsableOlder", {"2.0.3", "2.0.4"}, "2.0.4", {"2.0.3"}, {}, {"2.0.3"}}),
    [](const testing::TestParamInfo<PruneCase>& info) { return std::string(info.param.name); });

}  // namespace
