// The built-in commands: updateDLL, updateNative, ping, setAddonVersion.
#pragma once

#include "base/messaging_host.h"

#include <cstdint>

// True when `text` was a built-in command and has been dealt with; false when
// it is meant for the engine.
bool DispatchCommand(MessagingHost& host, const char* text, int32_t length);
