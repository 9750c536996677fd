#include "base/file_retry_policy.h"

#include <array>
#include <numeric>

namespace {

// Doubling from 25 ms, capped at 800 ms: 2.975 s in all.
constexpr std::array<uint32_t, 8> kWaits = {25, 50, 100, 200, 400, 600, 800, 800};

}  // namespace

bool IsPassingHoldError(uint32_t error) {
    return error == kAccessDeniedError || error == kSharingViolationError ||
           error == kLockViolationError;
}

std::optional<uint32_t> RetryWaitMilliseconds(unsigned retry) {
    if (retry == 0 || retry > kWaits.size()) return std::nullopt;
    return kWaits[retry - 1];
}

uint32_t AllRetryWaitsMilliseconds() {
    return std::accumulate(kWaits.begin(), kWaits.end(), uint32_t{0});
}
