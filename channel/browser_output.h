// channel/ owns the browser's pipe both ways: its handles (browser_pipes),
// the input reader, the output writer, framing and the frame reader, field
// extraction, command names, the outgoing message texts and the host's
// greeting, on base/ alone.
//
// The output channel to the browser: everything the host sends goes here.
#pragma once

#include "base/win_handles.h"
#include "channel/text_frames.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Produces the text of one message that is well-formed UTF-8 throughout:
// called once with the writer that takes it.
using WellFormedTextProducer = std::function<void(WellFormedFrameWriter& out)>;

// The writer of the browser's output pipe, with the thread that writes the
// frames of long messages. The first failed write is the last one: from
// then on every send is dropped, and the messaging loop, which waits on
// FailureEvent as on the input, ends as when the input closes.
class BrowserOutput {
public:
    // Writes to `pipe`, the host's private handle of standard output. Without
    // one (a process without standard output) the channel stays closed and
    // every send is dropped.
    explicit BrowserOutput(UniqueHandle pipe);
    ~BrowserOutput();
    BrowserOutput(const BrowserOutput&) = delete;
    BrowserOutput& operator=(const BrowserOutput&) = delete;

    bool IsOpen() const;

    // Sends one message as chunk frames followed by the end frame. Callable
    // from any thread: the frames of one message go out back to back, never
    // mixed with another message's, and the call returns once they have all
    // been written (or a write failed). Called again from inside a send on
    // the same thread (an engine's hook on a function the host calls while
    // sending), or on the write thread, it keeps a copy of the message and
    // returns at once: the message goes out right after the one in progress.
    void WriteMessage(std::string_view text);
    // The same for a well-formed text produced in parts; the frames go out
    // as they fill.
    void WriteWellFormedMessage(const WellFormedTextProducer& produce);

    // Whether a write has failed; callable from any thread.
    bool Failed() const;
    // The system's error number of that write (0 before).
    DWORD FailureError() const;
    // Set (manual reset) at the first failed write.
    HANDLE FailureEvent() const;

    // Ends the write thread: a write it is blocked in is cancelled, and a
    // thread that does not return at once is left to the process's end with
    // the state it uses. Later messages are written by their senders alone.
    // Also run by the destructor.
    void Stop();

    struct State;

private:
    bool StartThread();
    void HandOver(FrameBuffer& frames);
    void HandOverCopy(std::string_view frames);
    void WriteLast(FrameBuffer& frames);
    void WaitIdle();
    void WriteTextFrames(std::string_view text);
    void WriteWellFormedFrames(const WellFormedTextProducer& produce);
    void Defer(std::string wireBytes);
    void SendDeferred();

    std::shared_ptr<State> state_;
    UniqueHandle thread_;
    // Held for the whole of one message, from its first frame to its end
    // frame. The engine's callback is meant for the host's thread only, but
    // nothing stops an engine from calling it on another: the lock keeps the
    // frames of two messages from mixing and the write thread's frames in
    // flight from being taken by two senders. A send made under it, by the
    // holder or the write thread, is deferred.
    SRWLOCK messageLock_ = SRWLOCK_INIT;
    bool threadRefused_ = false;  // the thread could not start, or was stopped
    // The frames of messages made while their thread was sending: kept
    // whole, in their order, and sent by the holder of messageLock_ right
    // after its own message. deferredLock_ is never held across a send.
    SRWLOCK deferredLock_ = SRWLOCK_INIT;
    std::deque<std::string> deferred_;
};

// The sends of messaging mode to `output`: the built-in commands' answers,
// the greeting and the engine's events. Dropped while `output` is not open
// (a process without standard output); a send dropped once `terminate` (the
// connection's flag, only read here) is set is logged.
void WriteBrowserMessage(BrowserOutput& output, bool terminate, const char* text);
void WriteWellFormedBrowserMessage(BrowserOutput& output, bool terminate,
                                   const WellFormedTextProducer& produce);

// Whether this thread is in the middle of sending a message (see
// BrowserOutput::WriteMessage): what it sends now is deferred.
bool SendingOnThisThread();

// Sends {"topic":"status", "code":"<code>", "data":"<data>"}, the data
// escaped.
void SendStatus(BrowserOutput& output, bool terminate, int code, const char* data);
