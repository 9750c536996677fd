// Recognition of the built-in commands and of the Firefox extension ids.
#pragma once

#include "channel/browser_message.h"

#include <string_view>

enum class BuiltinCommand { None, UpdateDll, UpdateNative, Ping, SetAddonVersion };

// The command named by the message's "JSONCommand" field, matched as a whole
// text without regard to ASCII letter case.
BuiltinCommand RecognizeCommand(BrowserMessage message);

// True when `id` is one of the Firefox extension ids (ASCII case ignored).
bool IsFirefoxExtensionId(std::string_view id);
