// The pump loop of messaging mode: browser input and the thread's window
// messages, served on the one (COM single-threaded apartment) thread.
#pragma once

#include "base/messaging_host.h"
#include "engine/engine_bridge.h"
#include "channel/browser_input.h"

#include <functional>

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

// Checks the browser's input and starts its reader thread. Done right after
// the pipes are taken, so that the browser's first message is read while
// the rest of the start-up runs; what it found is logged by RunMessageLoop,
// in the loop's place. Only a pipe is read: a console, a file or no input
// at all ends the loop at once, as a browser's input never is one of those.
InputStart StartBrowserInput(BrowserInputReader& input);

// Serves the browser's input and the thread's window messages until the
// browser is gone, a read or a write to the browser (host.output) fails or
// `terminate` is set. Sleeps in one wait on them while none has anything.
// `input` (started by StartBrowserInput) is stopped at the loop's end; what
// it queued stays readable. `whenQuiet` runs once, on the loop's thread, the
// first time nothing has come for a moment (or at once when the input is
// not read at all): work of the start that no answer is to wait for.
void RunMessageLoop(MessagingHost& host, EngineBinding& engine, BrowserInputReader& input,
                    const InputStart& start, const std::function<void()>& whenQuiet);

// Serves one pump request of the engine (see SetUpEngineBridge): reads and
// routes one browser message that has already arrived, if any. Reads nothing
// once `terminate` is set or a write to the browser has failed, or while 32 pump requests are
// already in progress (that one is logged).
void ServePumpRequest(MessagingHost& host, EngineBinding& engine, BrowserInputReader& input);

// Logs and routes the next whole frame that has arrived (built-in command or
// engine), if one is waiting. False when the input has failed or ended, or
// routing threw, and the loop is to stop.
bool ReadBrowserMessage(MessagingHost& host, EngineBinding& engine, BrowserInputReader& input);
