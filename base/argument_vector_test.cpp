#include "base/argument_vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ArgumentVector View(const std::vector<const char*>& values) {
    return {static_cast<int>(values.size()), values.data()};
}

TEST(SwitchValue, IsTheArgumentAfterTheFirstMatchingSwitch) {
    const struct {
        std::vector<const char*> args;
        const char* value;  // null: none
    } cases[] = {
        {{"host.exe", "--name", "a b"}, "a b"},
        {{"host.exe", "--name", "first", "--name", "second"}, "first"},
        {{"host.exe", "--name", ""}, ""},
        {{"host.exe", "--name", "--other"}, "--other"},
        {{"host.exe", "--name"}, nullptr},            // nothing after it
        {{"--name", "value"}, nullptr},               // argument 0 is the program
        {{"host.exe", "--names", "value"}, nullptr},  // the whole argument must match
        {{"host.exe"}, nullptr},
    };
    for (const auto& c : cases) {
        const char* value = SwitchValue(View(c.args), "--name");
        if (c.value == nullptr) {
            EXPECT_EQ(value, nullptr) << c.args.size();
        } else {
            ASSERT_NE(value, nullptr) << c.value;
            EXPECT_STREQ(value, c.value);
        }
    }
}

}  // namespace
