// engine/ owns the engine library: its interface (corvanta_engine.h), its
// loading and handshake, and the callbacks it sends to the browser through
// channel/.
//
// The life of the engine library in messaging mode.
#pragma once

#include "base/messaging_host.h"
#include "base/win_handles.h"
#include "engine/corvanta_engine.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// Serves one pump request of the engine: reads and routes browser input that
// has already arrived, on the host's thread, while the engine's call runs.
using PumpRequestHandler = std::function<void()>;

// The loaded engine: one record for the whole of messaging mode, empty at
// start, made by the entry point and handed to every engine operation. The
// engine's callback, which carries no context, finds it through the one
// pointer SetUpEngineBridge leaves with it and EndEngineBridge clears.
struct EngineBinding {
    // Freed only after shutdownLibrary; an engine that cannot be shut down
    // stays loaded to the process's end (UnloadEngine lets go of it).
    UniqueModule module;
    // Receives the engine's callbacks. Set by a successful load, cleared by
    // the unload; none during initLibrary and startLibrary.
    MessagingHost* activeHost = nullptr;
    EngineEntryTable entries{};
    // Given by SetUpEngineBridge; a pump request finds nothing to run
    // without it.
    PumpRequestHandler pumpRequest = nullptr;
    // The host's thread, the one the engine is meant to call back on; set
    // by SetUpEngineBridge.
    DWORD hostThread = 0;
    // Beside the executable: its module file name cut after the last
    // backslash, then the engine file name.
    std::string enginePath;
};

// Prepares the bridge for messaging mode, on the host's thread:
// `pumpRequest` serves the engine's requests to read waiting input, and the
// engine's callbacks reach `binding`.
void SetUpEngineBridge(EngineBinding& binding, PumpRequestHandler pumpRequest);
// Ends what SetUpEngineBridge began, when messaging mode ends (after
// UnloadEngine, so that callbacks made during shutdownLibrary still count):
// returns once no callback uses `binding`, and the engine's callbacks are
// ignored from then on, from any thread, as `binding` is about to go.
void EndEngineBridge(EngineBinding& binding);

// Loads the engine on first use and hands it the message. A failed load
// drops the message.
void ForwardToEngine(EngineBinding& binding, MessagingHost& host, const char* text, int32_t length);

bool LoadEngine(EngineBinding& binding, MessagingHost& host);
void UnloadEngine(EngineBinding& binding, MessagingHost& host);
