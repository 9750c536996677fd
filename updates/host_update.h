// Running a new build of the host as an updater, or restoring the old layout.
#pragma once

#include "base/browser_family.h"
#include "channel/browser_message.h"

// True only when the updater ran and exited with code 0. `version` may be
// null. `caller` is the family of the extension that sent the update: its
// updater is started for that browser.
bool RunHostUpdater(BrowserFamily caller, BrowserMessage message, const char* version);

// The layout of `caller`'s browser restored from the executable `message`
// carries, when the update names no version.
bool RestorePreviousUpdater(BrowserFamily caller, BrowserMessage message);
