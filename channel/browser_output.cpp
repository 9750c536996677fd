#include "channel/browser_output.h"

#include "base/log.h"
#include "base/log_texts.h"
#include "channel/framing.h"
#include "channel/message_texts.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>

namespace {

// Duplicate of the descriptor standard output had at start, in binary mode;
// 0 until OpenBrowserOutput, then kept until the process exits. Written only
// by OpenBrowserOutput.
int browserPipeFD = 0;

// One WriteFile per call, and no flush: on a pipe a flush waits until the
// browser has read everything, which would make every frame a round trip.
// Results not looked at: a lost browser shows up on the input side.
void WriteFrames(std::string_view bytes) {
    const auto pipe = reinterpret_cast<HANDLE>(_get_osfhandle(browserPipeFD));
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(pipe, bytes.data(), count, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

// Whether this thread is in the middle of a message: it holds the message
// lock, or it is the write thread, which writes only for the holder. An
// engine may call back from inside the host's own send (a hook on a
// function the host calls, an exception handler): that thread cannot wait
// for the lock or for the write thread, so its message is deferred.
thread_local bool sendingHere = false;

void MarkSendingThread() { sendingHere = true; }

// The frames of a message of several chunks: while one frame is on its way
// through the pipe, the sending thread builds the next. A write on a pipe
// returns only once the browser has taken the bytes, so without this the
// two would take turns. One frame in flight at most; the last frame of a
// message is written by the sending thread itself after the one in flight, so
// every frame has left when the send returns and messages never overlap.
class FrameWriteThread {
public:
    // Hands `frame` over, after the frame before it has been written.
    void Write(std::string_view frame) {
        if (!Start()) {
            WriteFrames(frame);
            return;
        }
        WaitIdle();
        inFlight_.assign(frame.data(), frame.size());
        busy_ = true;
        SetEvent(ready_);
    }

    // Returns once the frame in flight, if any, has been written. Costs
    // nothing when none was handed over.
    void WaitIdle() {
        if (!busy_) return;
        WaitForSingleObject(idle_, INFINITE);
        busy_ = false;
    }

private:
    bool Start() {
        if (thread_ != nullptr) return true;
        if (failed_) return false;
        ready_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        idle_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (ready_ != nullptr && idle_ != nullptr)
            thread_ = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
        failed_ = thread_ == nullptr;
        return !failed_;
    }

    static DWORD WINAPI Run(void* self) {
        auto* writer = static_cast<FrameWriteThread*>(self);
        MarkSendingThread();
        for (;;) {
            WaitForSingleObject(writer->ready_, INFINITE);
            WriteFrames(writer->inFlight_);
            SetEvent(writer->idle_);
        }
    }

    HANDLE thread_ = nullptr;
    HANDLE ready_ = nullptr;  // auto-reset: a frame is in `inFlight_`
    HANDLE idle_ = nullptr;   // auto-reset: that frame has been written
    bool busy_ = false;       // under messageLock: a frame was handed over and not waited for
    bool failed_ = false;
    std::string inFlight_;
};

FrameWriteThread frameWriteThread;

// Messages made while their thread was sending: kept whole, in their order,
// and sent by the holder of the message lock right after its own message.
// `deferredLock` is never held across a send.
SRWLOCK deferredLock = SRWLOCK_INIT;
std::deque<std::string> deferredMessages;

// Held for the whole of one message, from its first frame to its end frame.
// The engine's callback is meant for the host's thread only, but nothing
// stops an engine from calling it on another: the lock keeps the frames of
// two messages from mixing and the write thread's one frame in flight from
// being taken by two senders. A send made under it, by the holder or the
// write thread, is deferred (see sendingHere).
SRWLOCK messageLock = SRWLOCK_INIT;

class MessageLockGuard {
public:
    MessageLockGuard() {
        AcquireSRWLockExclusive(&messageLock);
        sendingHere = true;
    }
    ~MessageLockGuard() {
        sendingHere = false;
        ReleaseSRWLockExclusive(&messageLock);
    }
    MessageLockGuard(const MessageLockGuard&) = delete;
    MessageLockGuard& operator=(const MessageLockGuard&) = delete;
};

bool ChannelOpen(MessagingHost& host) {
    if (browserPipeFD > 0) return true;
    if (host.terminate) LogMessage(kLogWrongBrowserPipe);
    return false;
}

// Sends one message, under the message lock.
void WriteMessageFrames(const MessageTextProducer& produce) {
    // Every frame but the last goes through the write thread; the last one
    // (with the end frame) is written here. A message of one chunk is
    // therefore one write from this thread, with no hand-over.
    bool finishing = false;
    MessageFrameWriter writer([&finishing](std::string_view frames) {
        if (finishing) {
            frameWriteThread.WaitIdle();
            WriteFrames(frames);
        } else {
            frameWriteThread.Write(frames);
        }
    });
    produce([&writer](std::string_view part) { writer.Append(part); });
    finishing = true;
    writer.Finish();
}

// The text is made now: the texts it is made from are the caller's.
void DeferMessage(const MessageTextProducer& produce) {
    std::string text;
    produce([&text](std::string_view part) { text += part; });
    AcquireSRWLockExclusive(&deferredLock);
    deferredMessages.push_back(std::move(text));
    ReleaseSRWLockExclusive(&deferredLock);
}

// Under the message lock; a message deferred while these go out is sent too.
void SendDeferredMessages() {
    for (;;) {
        std::string text;
        AcquireSRWLockExclusive(&deferredLock);
        const bool any = !deferredMessages.empty();
        if (any) {
            text = std::move(deferredMessages.front());
            deferredMessages.pop_front();
        }
        ReleaseSRWLockExclusive(&deferredLock);
        if (!any) return;
        WriteMessageFrames(
            [&text](const std::function<void(std::string_view)>& append) { append(text); });
    }
}

}  // namespace

void OpenBrowserOutput() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int duplicate = _dup(_fileno(stdout));
    // Without a standard output (a start by hand) the channel stays closed.
    if (duplicate > 0) {
        browserPipeFD = duplicate;
        _setmode(browserPipeFD, _O_BINARY);
    }
    // The runtime's own stdout goes nowhere from now on; the pipe stays open
    // through the duplicate.
    std::freopen("nul", "w", stdout);
}

void WriteBrowserMessage(MessagingHost& host, const char* text) {
    WriteBrowserMessageParts(
        host, [text](const std::function<void(std::string_view)>& append) { append(text); });
}

void WriteBrowserMessageParts(MessagingHost& host, const MessageTextProducer& produce) {
    if (!ChannelOpen(host)) return;
    if (sendingHere) {
        DeferMessage(produce);
        return;
    }
    MessageLockGuard whole;
    WriteMessageFrames(produce);
    SendDeferredMessages();
}

bool SendingOnThisThread() { return sendingHere; }

void SendStatus(MessagingHost& host, int code, const char* data) {
    WriteBrowserMessage(host, BuildStatusMessage(code, data).c_str());
}
