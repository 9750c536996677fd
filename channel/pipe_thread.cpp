#include "channel/pipe_thread.h"

namespace {

// How long a stop waits for the thread once its I/O is cancelled.
constexpr DWORD kEndWaitMs = 200;

}  // namespace

void EndPipeThread(UniqueHandle& thread) {
    if (!thread.IsValid()) return;
    CancelSynchronousIo(thread.Get());
    WaitForSingleObject(thread.Get(), kEndWaitMs);
    thread.Reset();
}
