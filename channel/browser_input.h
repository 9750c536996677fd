// The browser's input: a thread that only reads the browser's input pipe and
// cuts it into whole frames, and the queue through which the main thread takes them.
// Everything else (logging, dispatching, the engine) stays on the main thread.
#pragma once

#include "base/win_handles.h"
#include "channel/frame_reader.h"

#include <windows.h>

#include <memory>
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

// The reader thread, its queue and the pipe it reads. Stop (also run by the
// destructor) asks the thread to stop reading, waits a little for it and
// closes the thread's handle; a thread that does not return from its read is
// left to the process's end, with the state it uses (the pipe among it).
// What was queued stays readable.
class BrowserInputReader {
public:
    // Reads `pipe`, the host's private handle of standard input (or what the
    // process had instead: none, or INVALID_HANDLE_VALUE).
    explicit BrowserInputReader(UniqueHandle pipe);
    ~BrowserInputReader();
    BrowserInputReader(const BrowserInputReader&) = delete;
    BrowserInputReader& operator=(const BrowserInputReader&) = delete;

    // The pipe, for the checks before the reading starts.
    HANDLE Pipe() const;

    // Starts the reader thread on the pipe. False when the thread cannot start.
    bool Start();

    // The event that is set whenever something new is waiting.
    HANDLE Event() const;

    // The next item, when one is waiting. An end stays at the head of the
    // queue once reached, so every later call sees it again.
    std::optional<BrowserInput> Take();
    // Whether an item is waiting (a whole frame or an end).
    bool Waiting() const;
    // Whether a whole frame is next.
    bool MessageWaiting() const;

    void Stop();

    struct State;

private:
    std::shared_ptr<State> state_;
    UniqueHandle thread_;
};
