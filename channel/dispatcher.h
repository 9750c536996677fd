// The built-in commands: updateDLL, updateNative, ping, setAddonVersion.
#pragma once

#include "base/messaging_host.h"

#include <cstdint>
#include <string>

// The whole text of the last setAddonVersion message; empty at start. Written
// by the dispatcher, read at every engine load.
extern std::string addonMessage;

// True when `text` was a built-in command and has been dealt with; false when
// it is meant for the engine.
bool DispatchCommand(MessagingHost& host, const char* text, int32_t length);
