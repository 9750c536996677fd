// The callback through which the engine relays events and asks for input.
#pragma once

#include "base/messaging_host.h"

#include <cwchar>

void EngineCallback(const char* topic, const wchar_t* data);

// Sends {"topic":"<topic>", "data":"<data>"} to the browser.
void RelayEngineEvent(MessagingHost& host, const char* topic, const wchar_t* data);
