#include "channel/browser_output.h"

#include "base/log.h"
#include "base/log_texts.h"
#include "channel/framing.h"
#include "channel/message_texts.h"
#include "channel/pipe_thread.h"
#include "channel/sticky_writer.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

namespace {

// One WriteFile per call, and no flush: on a pipe a flush waits until the
// browser has read everything, which would make every frame a round trip.
unsigned long WriteOnce(HANDLE pipe, std::string_view bytes, std::size_t& written) {
    DWORD wrote = 0;
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(pipe, bytes.data(), count, &wrote, nullptr)) return GetLastError();
    written = wrote;
    return 0;
}

// Whether this thread is in the middle of a message: it holds the message
// lock, or it is the write thread, which writes only for the holder. An
// engine may call back from inside the host's own send (a hook on a
// function the host calls, an exception handler): that thread cannot wait
// for the lock or for the write thread, so its message is deferred.
thread_local bool sendingHere = false;

class MessageLockGuard {
public:
    explicit MessageLockGuard(SRWLOCK& lock) : lock_(lock) {
        AcquireSRWLockExclusive(&lock_);
        sendingHere = true;
    }
    ~MessageLockGuard() {
        sendingHere = false;
        ReleaseSRWLockExclusive(&lock_);
    }
    MessageLockGuard(const MessageLockGuard&) = delete;
    MessageLockGuard& operator=(const MessageLockGuard&) = delete;

private:
    SRWLOCK& lock_;
};

}  // namespace

// Shared by the senders and the write thread (see channel/pipe_thread.h).
struct BrowserOutput::State {
    explicit State(UniqueHandle output)
        : pipe(std::move(output)),
          writer([this](std::string_view bytes, std::size_t& written) {
              return WriteOnce(pipe.Get(), bytes, written);
          }),
          failed(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

    UniqueHandle pipe;
    StickyWriter writer;
    UniqueEvent failed;  // manual reset: set at the first failed write
    UniqueEvent ready;   // auto reset: a frame is in `inFlight`
    UniqueEvent idle;    // auto reset: that frame has been written
    std::string inFlight;
    std::atomic<bool> stopping{false};

    void Write(std::string_view bytes) {
        if (!writer.WriteAll(bytes)) SetEvent(failed.Get());
    }

    void Run() {
        sendingHere = true;
        for (;;) {
            WaitForSingleObject(ready.Get(), INFINITE);
            if (!stopping) Write(inFlight);
            SetEvent(idle.Get());
            if (stopping) return;
        }
    }
};

BrowserOutput::BrowserOutput(UniqueHandle pipe)
    : state_(std::make_shared<State>(std::move(pipe))) {}

BrowserOutput::~BrowserOutput() { Stop(); }

bool BrowserOutput::IsOpen() const { return state_->pipe.IsValid(); }

bool BrowserOutput::Failed() const { return state_->writer.Failed(); }

DWORD BrowserOutput::FailureError() const { return state_->writer.Error(); }

HANDLE BrowserOutput::FailureEvent() const { return state_->failed.Get(); }

// The frames of a message of several chunks: while one frame is on its way
// through the pipe, the sending thread builds the next. A write on a pipe
// returns only once the browser has taken the bytes, so without this the
// two would take turns. One frame in flight at most; the last frame of a
// message is written by the sending thread itself after the one in flight, so
// every frame has left when the send returns and messages never overlap.
bool BrowserOutput::StartThread() {
    if (thread_.IsValid()) return true;
    if (threadRefused_) return false;
    state_->ready.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    state_->idle.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (state_->ready.IsValid() && state_->idle.IsValid()) {
        thread_ = StartPipeThread(state_, &State::Run);
    }
    threadRefused_ = !thread_.IsValid();
    return !threadRefused_;
}

// Hands `frames` over, after the frame before them has been written.
void BrowserOutput::HandOver(std::string_view frames) {
    if (!StartThread()) {
        state_->Write(frames);
        return;
    }
    WaitIdle();
    state_->inFlight.assign(frames.data(), frames.size());
    busy_ = true;
    SetEvent(state_->ready.Get());
}

// Returns once the frame in flight, if any, has been written. Costs nothing
// when none was handed over.
void BrowserOutput::WaitIdle() {
    if (!busy_) return;
    WaitForSingleObject(state_->idle.Get(), INFINITE);
    busy_ = false;
}

void BrowserOutput::WriteMessage(std::string_view text) {
    WriteMessageParts(
        [text](const std::function<void(std::string_view)>& append) { append(text); });
}

void BrowserOutput::WriteMessageParts(const MessageTextProducer& produce) {
    if (!IsOpen() || Failed()) return;
    if (sendingHere) {
        Defer(produce);
        return;
    }
    MessageLockGuard whole(messageLock_);
    WriteFrames(produce);
    SendDeferred();
}

// Sends one message, under messageLock_.
void BrowserOutput::WriteFrames(const MessageTextProducer& produce) {
    // Every frame but the last goes through the write thread; the last one
    // (with the end frame) is written here. A message of one chunk is
    // therefore one write from this thread, with no hand-over.
    bool finishing = false;
    MessageFrameWriter writer([this, &finishing](std::string_view frames) {
        if (finishing) {
            WaitIdle();
            state_->Write(frames);
        } else {
            HandOver(frames);
        }
    });
    produce([&writer](std::string_view part) { writer.Append(part); });
    finishing = true;
    writer.Finish();
}

// The text is made now: the texts it is made from are the caller's.
void BrowserOutput::Defer(const MessageTextProducer& produce) {
    std::string text;
    produce([&text](std::string_view part) { text += part; });
    // Not a MessageLockGuard: this thread is still in the middle of its send.
    AcquireSRWLockExclusive(&deferredLock_);
    deferred_.push_back(std::move(text));
    ReleaseSRWLockExclusive(&deferredLock_);
}

// Under messageLock_; a message deferred while these go out is sent too.
void BrowserOutput::SendDeferred() {
    for (;;) {
        std::string text;
        {
            AcquireSRWLockExclusive(&deferredLock_);
            const bool any = !deferred_.empty();
            if (any) {
                text = std::move(deferred_.front());
                deferred_.pop_front();
            }
            ReleaseSRWLockExclusive(&deferredLock_);
            if (!any) return;
        }
        if (Failed()) continue;
        WriteFrames([&text](const std::function<void(std::string_view)>& append) { append(text); });
    }
}

void BrowserOutput::Stop() {
    threadRefused_ = true;
    if (!thread_.IsValid()) return;
    state_->stopping = true;
    SetEvent(state_->ready.Get());
    // A thread blocked in a write to a browser that does not read would
    // hold the stop for ever; cancelling the write lets it end now.
    EndPipeThread(thread_);
    busy_ = false;
}

namespace {

bool ChannelOpen(MessagingHost& host) {
    if (host.output != nullptr && host.output->IsOpen()) return true;
    if (host.terminate) LogMessage(kLogWrongBrowserPipe);
    return false;
}

}  // namespace

void WriteBrowserMessage(MessagingHost& host, const char* text) {
    if (ChannelOpen(host)) host.output->WriteMessage(text);
}

void WriteBrowserMessageParts(MessagingHost& host, const MessageTextProducer& produce) {
    if (ChannelOpen(host)) host.output->WriteMessageParts(produce);
}

bool SendingOnThisThread() { return sendingHere; }

void SendStatus(MessagingHost& host, int code, const char* data) {
    WriteBrowserMessage(host, BuildStatusMessage(code, data).c_str());
}
