// Registering a host manifest under the browser's NativeMessagingHosts key.
#pragma once

#include "base/browser_family.h"

// Reports on the per-user keys only (for the Chromium family, Chrome's and
// Edge's: the worse of the two).
enum class RegistrationOutcome { Registered, ValueNotWritten, KeyNotCreated };

// Which log lines a failed value write gets.
enum class RegistrationWording { InstallWording, UpdateWording };

// Writes the manifest path as the default value of the host's subkey, first
// under HKEY_LOCAL_MACHINE (only logged), then under HKEY_CURRENT_USER; for
// the Chromium family under Chrome's key, then the same under Edge's.
RegistrationOutcome RegisterNativeHost(BrowserFamily family, const char* manifestPath,
                                       RegistrationWording wording);
