// The callback through which the engine relays events and asks for input.
#pragma once

#include <cwchar>

struct EngineBinding;

// The engine's callback. Its interface carries no context, so the binding it
// serves is the one handed to DeliverEngineCallbacksTo (by SetUpEngineBridge).
void EngineCallback(const char* topic, const wchar_t* data);
void DeliverEngineCallbacksTo(EngineBinding* binding);
// Clears that binding and returns once the callbacks that reached it have
// returned: every later callback is ignored.
void StopEngineCallbacks();

// Sends {"topic":"<topic>", "data":"<data>"} to the browser (binding.output).
void RelayEngineEvent(EngineBinding& binding, const char* topic, const wchar_t* data);
