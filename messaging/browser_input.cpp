#include "messaging/browser_input.h"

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

// Shared by the reader thread and the main thread, under `lock`.
struct InputQueue {
    SRWLOCK lock = SRWLOCK_INIT;
    std::deque<BrowserInput> items;  // an end item is the last; nothing follows it
    std::size_t bytes = 0;           // QueuedCost of the waiting frames
};

InputQueue queue;
HANDLE wakeEvent = nullptr;  // auto-reset; set after items were added
HANDLE roomEvent = nullptr;  // auto-reset; set when the main thread took a frame
HANDLE readerThread = nullptr;
HANDLE inputHandle = nullptr;
volatile LONG stopping = 0;

void Push(std::deque<BrowserInput>& batch) {
    if (batch.empty()) return;
    AcquireSRWLockExclusive(&queue.lock);
    for (auto& item : batch) {
        queue.bytes += QueuedCost(item);
        queue.items.push_back(std::move(item));
    }
    ReleaseSRWLockExclusive(&queue.lock);
    batch.clear();
    SetEvent(wakeEvent);
}

// Waits while the queue is full.
void WaitForRoom() {
    for (;;) {
        AcquireSRWLockShared(&queue.lock);
        const bool full = queue.bytes > kMaxQueuedBytes;
        ReleaseSRWLockShared(&queue.lock);
        if (!full || stopping) return;
        WaitForSingleObject(roomEvent, INFINITE);
    }
}

BrowserInput EndItem(BrowserInput::Kind kind, DWORD error) {
    BrowserInput item;
    item.kind = kind;
    item.error = error;
    return item;
}

DWORD WINAPI ReadInput(void*) {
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
        return 0;
    }
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(inputHandle, buffer.get(), kReadBytes, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (stopping) return 0;
            const auto kind =
                reader.InsideBody() ? BrowserInput::Kind::CutShort : BrowserInput::Kind::Ended;
            batch.push_back(EndItem(kind, error));
            Push(batch);
            return 0;
        }
        try {
            reader.Feed(buffer.get(), got, collect);
        } catch (const std::bad_alloc&) {
            batch.push_back(EndItem(BrowserInput::Kind::OutOfMemory, 0));
            Push(batch);
            return 0;
        }
        Push(batch);
        WaitForRoom();
    }
}

}  // namespace

bool StartBrowserInput(HANDLE input) {
    inputHandle = input;
    wakeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    roomEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (wakeEvent == nullptr || roomEvent == nullptr) return false;
    readerThread = CreateThread(nullptr, 0, &ReadInput, nullptr, 0, nullptr);
    return readerThread != nullptr;
}

HANDLE BrowserInputEvent() { return wakeEvent; }

std::optional<BrowserInput> TakeBrowserInput() {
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
    if (wasFull) SetEvent(roomEvent);
    return item;
}

bool BrowserInputWaiting() {
    AcquireSRWLockShared(&queue.lock);
    const bool waiting = !queue.items.empty();
    ReleaseSRWLockShared(&queue.lock);
    return waiting;
}

bool BrowserMessageWaiting() {
    AcquireSRWLockShared(&queue.lock);
    const bool waiting =
        !queue.items.empty() && queue.items.front().kind == BrowserInput::Kind::Message;
    ReleaseSRWLockShared(&queue.lock);
    return waiting;
}

void StopBrowserInput() {
    if (readerThread == nullptr) return;
    InterlockedExchange(&stopping, 1);
    SetEvent(roomEvent);
    // The thread sits in a blocking read; cancelling it lets the thread end
    // before the process does, so it holds nothing while the process exits.
    CancelSynchronousIo(readerThread);
    WaitForSingleObject(readerThread, 200);
}
