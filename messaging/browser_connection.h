// messaging/ owns messaging mode: the browser connection, the pump loop
// that serves it and the dispatcher of the built-in commands.
//
// The browser connection: everything messaging mode holds, in one object.
#pragma once

#include "base/browser_family.h"
#include "channel/browser_input.h"
#include "channel/browser_output.h"
#include "channel/browser_pipes.h"
#include "engine/engine_bridge.h"

#include <windows.h>

#include <string>

// What became of the start of the browser's input.
struct InputStart {
    enum class Outcome {
        NoPipe,        // the process has no standard input
        NotAPipe,      // a console, a file or nothing: PeekNamedPipe failed
        ThreadFailed,  // the reader thread could not start
        Reading
    };
    Outcome outcome = Outcome::NoPipe;
    DWORD error = 0;  // PeekNamedPipe's, for NotAPipe
};

// One for the whole of messaging mode, made by the entry point on the
// host's thread and served by RunBrowserConnection (messaging/pump_loop.h).
struct BrowserConnection {
    // Takes over the browser's pipes and starts reading the input at once,
    // so that the browser's first message is read while the rest of the
    // start-up runs. Only a pipe is read: a console, a file or no input at
    // all ends the loop at once, as a browser's input never is one of those.
    explicit BrowserConnection(BrowserPipes pipes);
    // Shuts the engine down and frees it, then ends its bridge: the entry
    // point lets the connection go only after COM is gone, as the engine
    // must.
    ~BrowserConnection();
    BrowserConnection(const BrowserConnection&) = delete;
    BrowserConnection& operator=(const BrowserConnection&) = delete;

    // The writer of the browser's output: the built-in commands' answers,
    // the greeting and the engine's events.
    BrowserOutput output;
    // The reader of the browser's input, stopped at the loop's end; what it
    // queued stays readable.
    BrowserInputReader input;
    // What the start of the input found; logged by the loop, in its place.
    InputStart inputStart;
    // Set by the dispatcher (after updateNative, after a failed updateDLL),
    // never cleared; ends the pump loop, and the engine's pump requests read
    // nothing from then on.
    bool terminate = false;
    // The family of the extension that the last ping identified (Chromium
    // until one does). Written by the dispatcher, read by the engine load
    // and the host update.
    BrowserFamily callerFamily = BrowserFamily::Chromium;
    // The whole text of the last setAddonVersion message; empty at start.
    // Written by the dispatcher, handed to the engine at every load.
    std::string addonMessage;
    // The engine library; its events go to `output`.
    EngineBinding engine;
};
