// The callback through which the engine relays events and asks for input.
#pragma once

#include "base/messaging_host.h"

#include <cwchar>

void EngineCallback(const char* topic, const wchar_t* data);

// Reads and dispatches one waiting browser message, if any. Reads nothing once
// `terminate` is set, or while 32 pump requests are already in progress (that
// one is logged).
void PumpInput(MessagingHost& host);

// Sends {"topic":"<topic>", "data":"<data>"} to the browser.
void RelayEngineEvent(MessagingHost& host, const char* topic, const wchar_t* data);
