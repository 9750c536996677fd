// The threads that block on the browser's pipe: the input's reader and the
// output's writer. Each runs a member function of a state it shares with its
// owner and holds its own reference to it, so a thread that never returns
// from a read or a write keeps the pipe and the events it uses alive to the
// process's end.
#pragma once

#include "base/win_handles.h"

#include <windows.h>

#include <memory>

namespace pipe_thread_detail {

template <typename State>
struct Start {
    std::shared_ptr<State> state;
    void (State::*run)();
};

template <typename State>
DWORD WINAPI Run(void* parameter) {
    const std::unique_ptr<Start<State>> start(static_cast<Start<State>*>(parameter));
    ((*start->state).*(start->run))();
    return 0;
}

}  // namespace pipe_thread_detail

// Starts a thread that runs `run` on `state`; not valid when none started.
template <typename State>
UniqueHandle StartPipeThread(const std::shared_ptr<State>& state, void (State::*run)()) {
    auto* start = new pipe_thread_detail::Start<State>{state, run};
    UniqueHandle thread(
        CreateThread(nullptr, 0, &pipe_thread_detail::Run<State>, start, 0, nullptr));
    if (!thread.IsValid()) delete start;
    return thread;
}

// Ends a thread that its owner has asked to stop: the read or write it is
// blocked in is cancelled, and a thread that does not return at once is left
// to the process's end. The handle is closed either way.
void EndPipeThread(UniqueHandle& thread);
