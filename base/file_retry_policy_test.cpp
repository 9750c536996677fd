#include "base/file_retry_policy.h"

#include <gtest/gtest.h>

namespace {

struct ErrorCase {
    uint32_t error;
    bool passing;
};

class PassingHoldTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(PassingHoldTest, OnlyTheHoldsOfAnotherProgramAreTriedAgain) {
    EXPECT_EQ(IsPassingHoldError(GetParam().error), GetParam().passing) << GetParam().error;
}

INSTANTIATE_TEST_SUITE_P(Errors, PassingHoldTest,
                         testing::Values(ErrorCase{5, true},     // access denied
                                         ErrorCase{32, true},    // sharing violation
                                         ErrorCase{33, true},    // lock violation
                                         ErrorCase{0, false},    // success
                                         ErrorCase{2, false},    // file not found
                                         ErrorCase{3, false},    // path not found
                                         ErrorCase{80, false},   // file exists
                                         ErrorCase{112, false},  // disk full
                                         ErrorCase{183, false},  // already exists
                                         ErrorCase{123, false},  // bad name
                                         ErrorCase{0xFFFFFFFFu, false}));

TEST(RetryWaits, GrowAndEndAfterAFewSecondsInAll) {
    EXPECT_FALSE(RetryWaitMilliseconds(0).has_value()) << "the first try never waits";
    uint32_t previous = 0;
    uint32_t total = 0;
    unsigned retry = 1;
    for (; RetryWaitMilliseconds(retry).has_value(); ++retry) {
        const uint32_t wait = *RetryWaitMilliseconds(retry);
        EXPECT_GE(wait, previous) << "retry " << retry;
        EXPECT_GT(wait, 0u) << "retry " << retry;
        previous = wait;
        total += wait;
        ASSERT_LT(retry, 100u) << "the retries never end";
    }
    EXPECT_FALSE(RetryWaitMilliseconds(retry + 1).has_value());
    EXPECT_EQ(total, AllRetryWaitsMilliseconds());
    // A scanner's moment (up to about half a second) passes well within the
    // waits; a hold that never passes costs a few seconds, never more.
    EXPECT_GE(total, 2000u);
    EXPECT_LE(total, 5000u);
    EXPECT_LE(*RetryWaitMilliseconds(1), 50u) << "a short hold costs little";
}

TEST(RetryWaits, AHalfSecondHoldPassesWithRetriesToSpare) {
    uint32_t waited = 0;
    unsigned retry = 1;
    while (waited < 500) waited += RetryWaitMilliseconds(retry++).value();
    EXPECT_TRUE(RetryWaitMilliseconds(retry).has_value());
}

}  // namespace
