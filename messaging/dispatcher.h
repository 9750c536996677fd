// The built-in commands: updateDLL, updateNative, ping, setAddonVersion.
#pragma once

#include "channel/browser_message.h"
#include "messaging/browser_connection.h"

// True when `message` was a built-in command and has been dealt with; false
// when it is meant for the engine.
bool DispatchCommand(BrowserConnection& connection, BrowserMessage message);
