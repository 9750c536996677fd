// The pump loop of messaging mode: browser input and the thread's window
// messages, served on the one (COM single-threaded apartment) thread.
#pragma once

#include "base/messaging_host.h"
#include "engine/engine_bridge.h"
#include "channel/browser_input.h"

// Serves the browser's input and the thread's window messages until the
// browser is gone, a read or a write to the browser (host.output) fails or
// `terminate` is set. Sleeps in one wait on them while none has anything.
// `input` reads from the start of the loop and is stopped at its end; what
// it queued stays readable.
void RunMessageLoop(MessagingHost& host, EngineBinding& engine, BrowserInputReader& input);

// Serves one pump request of the engine (see SetUpEngineBridge): reads and
// routes one browser message that has already arrived, if any. Reads nothing
// once `terminate` is set or a write to the browser has failed, or while 32 pump requests are
// already in progress (that one is logged).
void ServePumpRequest(MessagingHost& host, EngineBinding& engine, BrowserInputReader& input);

// Logs and routes the next whole frame that has arrived (built-in command or
// engine), if one is waiting. False when the input has failed or ended, or
// routing threw, and the loop is to stop.
bool ReadBrowserMessage(MessagingHost& host, EngineBinding& engine, BrowserInputReader& input);
