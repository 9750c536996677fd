// Registering a host manifest under the browser's NativeMessagingHosts key.
#pragma once

#include "base/browser_family.h"

// Reports on the per-user key only.
enum class RegistrationOutcome { Registered, ValueNotWritten, KeyNotCreated };

// Which log lines a failed value write gets.
enum class RegistrationWording { InstallWording, UpdateWording };

// Writes the manifest path as the default value of the host's subkey, first
// under HKEY_LOCAL_MACHINE (only logged), then under HKEY_CURRENT_USER.
RegistrationOutcome RegisterNativeHost(BrowserFamily family, const char* manifestPath,
                                       RegistrationWording wording);
