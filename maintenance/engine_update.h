// The engine library update (updateDLL): a received engine replaces the
// working one beside the host.
#pragma once

#include "base/messaging_host.h"

#include <cstdint>

// Handles updateDLL; always true (the message is handled). The working
// engine is renamed aside rather than overwritten, so an update succeeds
// while this or another host has the engine loaded; a loaded engine stays
// loaded, and the next load takes the new file.
bool UpdateEngineLibrary(MessagingHost& host, const char* message, int32_t length);

// Deletes the engines that updates set aside beside the host (see
// UpdateEngineLibrary); a copy that another running host still has loaded
// stays until a later start.
void RemoveSetAsideEngines();
