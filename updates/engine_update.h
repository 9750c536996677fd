// The engine library update (updateDLL): a received engine replaces the
// working one beside the host.
#pragma once

#include "channel/browser_message.h"

#include <string>

// Replaces the working engine with the one the updateDLL message carries;
// true when the new engine stands in its place. The working engine is
// renamed aside rather than overwritten, so an update succeeds while this or
// another host has the engine loaded; a loaded engine stays loaded, and the
// next load takes the new file. A failure leaves the old engine as it was.
bool UpdateEngineLibrary(BrowserMessage message);

// The status data of a failed update: "Error updating " and the engine file
// name.
std::string EngineUpdateFailedText();

// Called at start-up, before any clean-up. An update killed after it set
// the working engine aside and before the new one took its name leaves no
// engine: it is restored from what that update left, the checked new copy
// when it still passes the publisher check, else the set-aside old one when
// it passes the same check. True when an engine was put in place; without
// one the announcement asks the extension for it.
bool RestoreInterruptedEngineUpdate();

// Deletes the staging and set-aside files of updates whose process is gone;
// a copy that another running host still has loaded stays until a later
// start.
void RemoveEngineUpdateLeftovers();
