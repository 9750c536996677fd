// The pump loop of messaging mode: browser input and the thread's window
// messages, served on the one (COM single-threaded apartment) thread.
#pragma once

#include "messaging/browser_connection.h"

// Serves `connection` on the host's thread, its COM apartment and DPI
// awareness set: the engine's pump requests come here, an interrupted engine
// update is put right, the host announces itself, the start's clean-ups run,
// then the loop serves the browser's input and the thread's window messages
// until the browser is gone, a read or a write to the browser fails or
// `terminate` is set. Sleeps in one wait on them while none has anything.
//
// A pump request of the engine reads and routes one browser message that
// has already arrived, if any: none once `terminate` is set or a write to
// the browser has failed, or while 32 pump requests are already in progress
// (that one is logged).
void RunBrowserConnection(BrowserConnection& connection);
