// Writes that end at the first failure. A write to the browser that fails
// means the browser has gone or stopped reading: nothing written after it
// could arrive whole, so nothing more is attempted, and whoever asks learns
// why the channel ended.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

class StickyWriter {
public:
    // One write of the start of `bytes`: 0 with `written` set to what was
    // taken, or the system's error number. A write that takes nothing and
    // reports no error counts as failed with error 0.
    using WriteOnce = std::function<unsigned long(std::string_view bytes, std::size_t& written)>;

    explicit StickyWriter(WriteOnce write) : write_(std::move(write)) {}
    StickyWriter(const StickyWriter&) = delete;
    StickyWriter& operator=(const StickyWriter&) = delete;

    // Writes all of `bytes`, in as many writes as it takes. False, without a
    // write, once a write has failed; false when one fails now.
    bool WriteAll(std::string_view bytes);

    // Callable from any thread.
    bool Failed() const { return failed_; }
    // The error of the first failed write; 0 before.
    unsigned long Error() const { return error_; }

private:
    void Fail(unsigned long error);

    WriteOnce write_;
    std::atomic<unsigned long> error_{0};
    std::atomic<bool> failed_{false};  // set after error_
};
