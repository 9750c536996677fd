// Running a new build of the host as an updater, or restoring the old layout.
#pragma once

#include "base/messaging_host.h"

#include <cstdint>

// True only when the updater ran and exited with code 0. `version` may be null.
bool RunHostUpdater(MessagingHost& host, const char* message, int32_t length, const char* version);

bool RestorePreviousUpdater(MessagingHost& host, const char* message, int32_t length);
