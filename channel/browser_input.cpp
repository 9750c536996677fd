#include "channel/browser_input.h"

#include "channel/pipe_thread.h"

#include <atomic>
#include <deque>
#include <memory>
#include <new>
#include <utility>

namespace {

// Big reads: under load one read takes in hundreds of small frames.
constexpr DWORD kReadBytes = 256 * 1024;

// The reader stops reading while the waiting frames cost this much memory,
// so that a browser that floods a busy host fills the pipe, as it always
// has, rather than the host's memory. A single larger frame is still taken
// whole.
constexpr std::size_t kMaxQueuedBytes = 64u << 20;

// What a waiting frame costs besides its body's bytes: its queue entry, and
// the allocator's bookkeeping of the entry's block and of the body. A flood
// of one-byte frames costs almost nothing but this: a bound on body bytes
// alone would let it hold fifty times the bound.
constexpr std::size_t kQueuedFrameOverhead = sizeof(BrowserInput) + 32;

// The memory a waiting frame holds. A body's buffer is counted as
// allocated, which may be more than the body.
std::size_t QueuedCost(const BrowserInput& item) {
    return kQueuedFrameOverhead + item.frame.body.capacity();
}

}  // namespace

// Shared by the reader thread and the main thread (see
// channel/pipe_thread.h); the queue under `lock`.
struct BrowserInputReader::State {
    SRWLOCK lock = SRWLOCK_INIT;
    std::deque<BrowserInput> items;  // an end item is the last; nothing follows it
    std::size_t bytes = 0;           // QueuedCost of the waiting frames
    UniqueEvent wake;                // auto-reset; set after items were added
    // The main thread took a frame from a full queue, or a stop: no handle,
    // as the reader is the only one to wait for it.
    CONDITION_VARIABLE room = CONDITION_VARIABLE_INIT;
    UniqueHandle input;  // the browser's input pipe
    std::atomic<bool> stopping{false};

    void Push(std::deque<BrowserInput>& batch) {
        if (batch.empty()) return;
        AcquireSRWLockExclusive(&lock);
        for (auto& item : batch) {
            bytes += QueuedCost(item);
            items.push_back(std::move(item));
        }
        ReleaseSRWLockExclusive(&lock);
        batch.clear();
        SetEvent(wake.Get());
    }

    // Waits while the queue is full.
    void WaitForRoom() {
        AcquireSRWLockExclusive(&lock);
        while (bytes > kMaxQueuedBytes && !stopping)
            SleepConditionVariableSRW(&room, &lock, INFINITE, 0);
        ReleaseSRWLockExclusive(&lock);
    }

    void Read();
};

namespace {

BrowserInput EndItem(BrowserInput::Kind kind, DWORD error) {
    BrowserInput item;
    item.kind = kind;
    item.error = error;
    return item;
}

}  // namespace

void BrowserInputReader::State::Read() {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kReadBytes]);
    FrameReader reader;
    std::deque<BrowserInput> batch;
    const auto collect = [&batch](IncomingFrame&& frame) {
        BrowserInput item;
        item.frame = std::move(frame);
        batch.push_back(std::move(item));
    };
    if (!buffer) {
        batch.push_back(EndItem(BrowserInput::Kind::OutOfMemory, 0));
        Push(batch);
        return;
    }
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(input.Get(), buffer.get(), kReadBytes, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (stopping) return;
            const auto kind =
                reader.InsideBody() ? BrowserInput::Kind::CutShort : BrowserInput::Kind::Ended;
            batch.push_back(EndItem(kind, error));
            Push(batch);
            return;
        }
        try {
            reader.Feed(buffer.get(), got, collect);
        } catch (const std::bad_alloc&) {
            batch.push_back(EndItem(BrowserInput::Kind::OutOfMemory, 0));
            Push(batch);
            return;
        }
        Push(batch);
        WaitForRoom();
    }
}

BrowserInputReader::BrowserInputReader(UniqueHandle pipe) : state_(std::make_shared<State>()) {
    state_->input = std::move(pipe);
}

BrowserInputReader::~BrowserInputReader() { Stop(); }

HANDLE BrowserInputReader::Pipe() const { return state_->input.Get(); }

bool BrowserInputReader::Start() {
    state_->wake.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!state_->wake.IsValid()) return false;
    thread_ = StartPipeThread(state_, &State::Read);
    return thread_.IsValid();
}

HANDLE BrowserInputReader::Event() const { return state_->wake.Get(); }

std::optional<BrowserInput> BrowserInputReader::Take() {
    State& queue = *state_;
    std::optional<BrowserInput> item;
    bool wasFull = false;
    AcquireSRWLockExclusive(&queue.lock);
    if (!queue.items.empty()) {
        if (queue.items.front().kind == BrowserInput::Kind::Message) {
            wasFull = queue.bytes > kMaxQueuedBytes;
            queue.bytes -= QueuedCost(queue.items.front());
            item = std::move(queue.items.front());
            queue.items.pop_front();
        } else {
            item = queue.items.front();
        }
    }
    ReleaseSRWLockExclusive(&queue.lock);
    if (wasFull) WakeConditionVariable(&queue.room);
    return item;
}

bool BrowserInputReader::Waiting() const {
    AcquireSRWLockShared(&state_->lock);
    const bool waiting = !state_->items.empty();
    ReleaseSRWLockShared(&state_->lock);
    return waiting;
}

bool BrowserInputReader::MessageWaiting() const {
    AcquireSRWLockShared(&state_->lock);
    const bool waiting =
        !state_->items.empty() && state_->items.front().kind == BrowserInput::Kind::Message;
    ReleaseSRWLockShared(&state_->lock);
    return waiting;
}

void BrowserInputReader::Stop() {
    if (!thread_.IsValid()) return;
    AcquireSRWLockExclusive(&state_->lock);
    state_->stopping = true;
    ReleaseSRWLockExclusive(&state_->lock);
    WakeAllConditionVariable(&state_->room);
    // The thread sits in a blocking read; cancelling it lets the thread end
    // before the process does, so it holds nothing while the process exits.
    EndPipeThread(thread_);
}
