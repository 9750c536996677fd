// Watches for the message boxes of one process and of the processes it
// starts, records each once and answers it.
#pragma once

#include "support/browser_harness.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace harness {

class BoxWatcher {
public:
    // `root` is the watched process; its handle must outlive the watcher.
    BoxWatcher(HANDLE root, BoxAnswer answer);
    ~BoxWatcher();
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    void Stop();
    std::vector<SeenBox> Boxes() const;
    bool WaitFor(size_t count, std::chrono::milliseconds timeout);

private:
    void Run();
    void Scan();
    bool InFamily(DWORD pid);
    void Handle(HWND box, DWORD pid);
    void Press(HWND box, int id);

    const HANDLE root_;
    const BoxAnswer answer_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable seen_;
    std::vector<SeenBox> boxes_;
    // Boxes already recorded: the button pressed and when, for a retry when
    // a press got lost.
    struct Answered {
        int id;
        Clock::time_point at;
    };
    std::map<HWND, Answered> answered_;
    std::set<DWORD> family_;
    std::set<DWORD> strangers_;
    std::thread thread_;
};

}  // namespace harness
