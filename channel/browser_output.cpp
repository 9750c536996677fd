#include "channel/browser_output.h"

#include "base/log.h"
#include "base/log_texts.h"
#include "channel/framing.h"
#include "channel/message_texts.h"
#include "channel/pipe_thread.h"
#include "channel/sticky_writer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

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

    // Frames handed over and not yet written, the one being written
    // included: while they go through the pipe the sender builds the next.
    static constexpr std::size_t kFramesInFlight = 2;
    // Buffers kept for the next frames: those in flight and the one being
    // built.
    static constexpr std::size_t kSpareBuffers = kFramesInFlight + 1;

    UniqueHandle pipe;
    StickyWriter writer;
    UniqueEvent failed;  // manual reset: set at the first failed write
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    // Under `lock`:
    std::deque<FrameBuffer> queue;    // handed over, in order, not yet taken
    bool writing = false;             // the write thread holds a frame
    std::vector<FrameBuffer> spares;  // written, for the next frames to fill
    std::atomic<bool> stopping{false};

    void Write(std::string_view bytes) {
        if (!writer.WriteAll(bytes)) SetEvent(failed.Get());
    }

    // A buffer for the next frame: a spare one, or none (the frame writer
    // makes one).
    FrameBuffer TakeSpare() {
        FrameBuffer spare;
        AcquireSRWLockExclusive(&lock);
        if (!spares.empty()) {
            spare = std::move(spares.back());
            spares.pop_back();
        }
        ReleaseSRWLockExclusive(&lock);
        return spare;
    }

    // Under `lock`.
    void KeepSpare(FrameBuffer frame) {
        if (frame.bytes && spares.size() < kSpareBuffers) spares.push_back(std::move(frame));
    }

    void Run() {
        sendingHere = true;
        AcquireSRWLockExclusive(&lock);
        for (;;) {
            while (queue.empty() && !stopping)
                SleepConditionVariableSRW(&changed, &lock, INFINITE, 0);
            if (stopping) break;
            FrameBuffer frame = std::move(queue.front());
            queue.pop_front();
            writing = true;
            ReleaseSRWLockExclusive(&lock);
            Write(frame.View());
            AcquireSRWLockExclusive(&lock);
            writing = false;
            KeepSpare(std::move(frame));
            WakeAllConditionVariable(&changed);
        }
        queue.clear();
        ReleaseSRWLockExclusive(&lock);
        WakeAllConditionVariable(&changed);
    }
};

BrowserOutput::BrowserOutput(UniqueHandle pipe)
    : state_(std::make_shared<State>(std::move(pipe))) {}

BrowserOutput::~BrowserOutput() { Stop(); }

bool BrowserOutput::IsOpen() const { return state_->pipe.IsValid(); }

bool BrowserOutput::Failed() const { return state_->writer.Failed(); }

DWORD BrowserOutput::FailureError() const { return state_->writer.Error(); }

HANDLE BrowserOutput::FailureEvent() const { return state_->failed.Get(); }

// The frames of a message of several chunks: while frames are on their way
// through the pipe, the sending thread builds the next. A write on a pipe
// returns only once the browser has taken the bytes, so without this the
// two would take turns. The buffers themselves change hands, never a copy of
// them; two frames in flight at most. The last frame of a message is written
// by the sending thread itself after those in flight, so every frame has
// left when the send returns and messages never overlap.
bool BrowserOutput::StartThread() {
    if (thread_.IsValid()) return true;
    if (threadRefused_) return false;
    thread_ = StartPipeThread(state_, &State::Run);
    threadRefused_ = !thread_.IsValid();
    return !threadRefused_;
}

// Hands the buffer of `frames` over, once fewer than two frames are in
// flight, and leaves a spare buffer (or none) in its place.
void BrowserOutput::HandOver(FrameBuffer& frames) {
    if (!StartThread()) {
        state_->Write(frames.View());
        return;
    }
    State& state = *state_;
    AcquireSRWLockExclusive(&state.lock);
    while (state.queue.size() + (state.writing ? 1 : 0) >= State::kFramesInFlight &&
           !state.stopping) {
        SleepConditionVariableSRW(&state.changed, &state.lock, INFINITE, 0);
    }
    const bool stopped = state.stopping;
    if (!stopped) {
        state.queue.push_back(std::move(frames));
        frames = FrameBuffer();
        if (!state.spares.empty()) {
            frames = std::move(state.spares.back());
            state.spares.pop_back();
        }
    }
    ReleaseSRWLockExclusive(&state.lock);
    if (stopped) {
        state.Write(frames.View());
        return;
    }
    WakeAllConditionVariable(&state.changed);
}

// For the frames of a text of any bytes (MessageFrameWriter's), which are
// the writer's own: copied into a buffer of the pool.
void BrowserOutput::HandOverCopy(std::string_view frames) {
    FrameBuffer buffer = state_->TakeSpare();
    if (!buffer.bytes) buffer.bytes.reset(new char[FrameBuffer::kCapacity]);
    std::memcpy(buffer.bytes.get(), frames.data(), frames.size());
    buffer.size = frames.size();
    HandOver(buffer);
    AcquireSRWLockExclusive(&state_->lock);
    state_->KeepSpare(std::move(buffer));
    ReleaseSRWLockExclusive(&state_->lock);
}

// The last frames of a message, after those in flight; the buffer goes back
// to the pool.
void BrowserOutput::WriteLast(FrameBuffer& frames) {
    WaitIdle();
    state_->Write(frames.View());
    AcquireSRWLockExclusive(&state_->lock);
    state_->KeepSpare(std::move(frames));
    ReleaseSRWLockExclusive(&state_->lock);
    frames = FrameBuffer();
}

// Returns once the frames in flight, if any, have been written.
void BrowserOutput::WaitIdle() {
    if (!thread_.IsValid()) return;
    State& state = *state_;
    AcquireSRWLockExclusive(&state.lock);
    while ((!state.queue.empty() || state.writing) && !state.stopping) {
        SleepConditionVariableSRW(&state.changed, &state.lock, INFINITE, 0);
    }
    ReleaseSRWLockExclusive(&state.lock);
}

void BrowserOutput::WriteMessage(std::string_view text) {
    if (!IsOpen() || Failed()) return;
    if (sendingHere) {
        Defer(BuildMessageFrames(text));
        return;
    }
    MessageLockGuard whole(messageLock_);
    WriteTextFrames(text);
    SendDeferred();
}

void BrowserOutput::WriteWellFormedMessage(const WellFormedTextProducer& produce) {
    if (!IsOpen() || Failed()) return;
    if (sendingHere) {
        // The text is framed now: the texts it is made from are the caller's.
        std::string wire;
        WellFormedFrameWriter writer(
            [&wire](FrameBuffer& frames, bool) { wire.append(frames.View()); });
        produce(writer);
        writer.Finish();
        Defer(std::move(wire));
        return;
    }
    MessageLockGuard whole(messageLock_);
    WriteWellFormedFrames(produce);
    SendDeferred();
}

// Sends one message, under messageLock_. Every frame but the last goes
// through the write thread; the last one (with the end frame) is written
// here. A message of one chunk is therefore one write from this thread, with
// no hand-over.
void BrowserOutput::WriteTextFrames(std::string_view text) {
    bool finishing = false;
    MessageFrameWriter writer([this, &finishing](std::string_view frames) {
        if (finishing) {
            WaitIdle();
            state_->Write(frames);
        } else {
            HandOverCopy(frames);
        }
    });
    writer.Append(text);
    finishing = true;
    writer.Finish();
}

void BrowserOutput::WriteWellFormedFrames(const WellFormedTextProducer& produce) {
    WellFormedFrameWriter writer(
        [this](FrameBuffer& frames, bool last) {
            if (last) {
                WriteLast(frames);
            } else {
                HandOver(frames);
            }
        },
        state_->TakeSpare());
    produce(writer);
    writer.Finish();
}

void BrowserOutput::Defer(std::string wireBytes) {
    // Not a MessageLockGuard: this thread is still in the middle of its send.
    AcquireSRWLockExclusive(&deferredLock_);
    deferred_.push_back(std::move(wireBytes));
    ReleaseSRWLockExclusive(&deferredLock_);
}

// Under messageLock_; a message deferred while these go out is sent too.
void BrowserOutput::SendDeferred() {
    for (;;) {
        std::string wire;
        {
            AcquireSRWLockExclusive(&deferredLock_);
            const bool any = !deferred_.empty();
            if (any) {
                wire = std::move(deferred_.front());
                deferred_.pop_front();
            }
            ReleaseSRWLockExclusive(&deferredLock_);
            if (!any) return;
        }
        if (Failed()) continue;
        WaitIdle();
        state_->Write(wire);
    }
}

void BrowserOutput::Stop() {
    threadRefused_ = true;
    if (!thread_.IsValid()) return;
    AcquireSRWLockExclusive(&state_->lock);
    state_->stopping = true;
    ReleaseSRWLockExclusive(&state_->lock);
    WakeAllConditionVariable(&state_->changed);
    // A thread blocked in a write to a browser that does not read would
    // hold the stop for ever; cancelling the write lets it end now.
    EndPipeThread(thread_);
}

namespace {

bool ChannelOpen(const BrowserOutput& output, bool terminate) {
    if (output.IsOpen()) return true;
    if (terminate) LogMessage(kLogWrongBrowserPipe);
    return false;
}

}  // namespace

void WriteBrowserMessage(BrowserOutput& output, bool terminate, const char* text) {
    if (ChannelOpen(output, terminate)) output.WriteMessage(text);
}

void WriteWellFormedBrowserMessage(BrowserOutput& output, bool terminate,
                                   const WellFormedTextProducer& produce) {
    if (ChannelOpen(output, terminate)) output.WriteWellFormedMessage(produce);
}

bool SendingOnThisThread() { return sendingHere; }

void SendStatus(BrowserOutput& output, bool terminate, int code, const char* data) {
    WriteBrowserMessage(output, terminate, BuildStatusMessage(code, data).c_str());
}
