// When an operation on one of the product's own files is tried again, and
// how long it waits first. Scanners and indexers open a new file for a
// moment, backup tools and viewers hold one for longer: those holds pass,
// and the operation goes through if it waits a little. The waits grow, so a
// moment's hold costs a few milliseconds and a hold that never passes costs
// a few seconds in all, never more.
#pragma once

#include <cstdint>
#include <optional>

// The Windows error numbers of a hold that may pass.
inline constexpr uint32_t kAccessDeniedError = 5;  // also a delete-pending file, a replaced image
inline constexpr uint32_t kSharingViolationError = 32;
inline constexpr uint32_t kLockViolationError = 33;

// True for the errors above; every other error (a missing file, a full
// disk, a bad name) is final at once.
bool IsPassingHoldError(uint32_t error);

// The wait before retry number `retry` (1 before the first retry, the
// operation's first try being 0); nothing once the retries are used up.
std::optional<uint32_t> RetryWaitMilliseconds(unsigned retry);

// All the waits added up: what a hold that never passes costs.
uint32_t AllRetryWaitsMilliseconds();
