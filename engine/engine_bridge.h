// engine/ owns the engine library: its interface (corvanta_engine.h), its
// loading and handshake, and the callbacks it sends to the browser through
// channel/.
//
// The life of the engine library in messaging mode.
#pragma once

#include "base/browser_family.h"
#include "base/win_handles.h"
#include "channel/browser_message.h"
#include "channel/browser_output.h"
#include "engine/corvanta_engine.h"

#include <windows.h>

#include <functional>
#include <string>

// Serves one pump request of the engine: reads and routes browser input that
// has already arrived, on the host's thread, while the engine's call runs.
using PumpRequestHandler = std::function<void()>;

// The loaded engine: one record for the whole of messaging mode, empty at
// start, held by the browser connection and handed to every engine
// operation. The engine's callback, which carries no context, finds it
// through the one pointer SetUpEngineBridge leaves with it and
// EndEngineBridge clears.
struct EngineBinding {
    // The engine's events go to `output`; `terminate` is the connection's
    // flag, read only as WriteBrowserMessage reads it. Both outlive the
    // binding.
    EngineBinding(BrowserOutput& output, const bool& terminate)
        : output(output), terminate(terminate) {}
    EngineBinding(const EngineBinding&) = delete;
    EngineBinding& operator=(const EngineBinding&) = delete;

    BrowserOutput& output;
    const bool& terminate;
    // Freed only after shutdownLibrary; an engine that cannot be shut down
    // stays loaded to the process's end (UnloadEngine lets go of it).
    UniqueModule module;
    // Set by a successful load, cleared by the unload; written only here.
    // The engine's callbacks reach the browser only while it is set: none
    // during initLibrary and startLibrary.
    bool engineLoaded = false;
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

// Loads the engine on first use and hands it the message (the text of a
// frame body: a NUL follows it). A failed load drops the message.
// `caller` and `addonMessage` are what a load hands the engine.
void ForwardToEngine(EngineBinding& binding, BrowserMessage message, BrowserFamily caller,
                     const std::string& addonMessage);

// Loads and starts the engine for `caller`'s browser and hands it
// `addonMessage` (the last setAddonVersion text) first.
bool LoadEngine(EngineBinding& binding, BrowserFamily caller, const std::string& addonMessage);
void UnloadEngine(EngineBinding& binding);
