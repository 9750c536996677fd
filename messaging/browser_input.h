// The browser's input: a thread that only reads standard input and cuts it
// into whole frames, and the queue through which the main thread takes them.
// Everything else (logging, dispatching, the engine) stays on the main thread.
#pragma once

#include "channel/frame_reader.h"

#include <windows.h>

#include <optional>

// What the main thread takes from the input, in the order it arrived.
struct BrowserInput {
    enum class Kind {
        Message,     // a whole frame
        Ended,       // the pipe failed or closed between frames; `error` holds why
        CutShort,    // the pipe failed or closed inside a body
        OutOfMemory  // a body could not be held
    };
    Kind kind = Kind::Message;
    IncomingFrame frame;
    DWORD error = 0;
};

// Starts the reader thread on `input`. False when the thread cannot start.
bool StartBrowserInput(HANDLE input);

// The event that is set whenever something new is waiting.
HANDLE BrowserInputEvent();

// The next item, when one is waiting. An end stays at the head of the queue
// once reached, so every later call sees it again.
std::optional<BrowserInput> TakeBrowserInput();
// Whether an item is waiting (a whole frame or an end).
bool BrowserInputWaiting();
// Whether a whole frame is next.
bool BrowserMessageWaiting();

// Asks the reader thread to stop reading and waits a little for it; a thread
// that does not return from its read is left to the process's end.
void StopBrowserInput();
