#include "messaging/pump_loop.h"

#include "base/log.h"
#include "base/log_texts.h"
#include "channel/browser_output.h"
#include "engine/engine_bridge.h"
#include "channel/browser_input.h"
#include "messaging/dispatcher.h"

#include <windows.h>

#include <optional>
#include <utility>

namespace {

// Each pump request can call into the engine again, which can ask for the
// next pump: a flood of input during engine calls would nest without end.
constexpr int kMaxPumpDepth = 32;

// The quiet that lets the start's remaining work run: the browser's first
// messages come right after the announcement, and their answers are not to
// wait for it.
constexpr DWORD kQuietMs = 100;

class PumpDepthGuard {
public:
    explicit PumpDepthGuard(MessagingHost& host) : host_(host) { ++host_.pumpDepth; }
    ~PumpDepthGuard() { --host_.pumpDepth; }
    PumpDepthGuard(const PumpDepthGuard&) = delete;
    PumpDepthGuard& operator=(const PumpDepthGuard&) = delete;

private:
    MessagingHost& host_;
};

void PumpWindowMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool Route(MessagingHost& host, EngineBinding& engine, IncomingFrame& frame) {
    try {
        LogMessage(frame.body.c_str());
        if (!DispatchCommand(host, frame.body.c_str(), frame.length)) {
            ForwardToEngine(engine, host, frame.body.c_str(), frame.length);
        }
        return true;
    } catch (...) {
        // Anything thrown by a command or the engine call ends the loop.
        return false;
    }
}

// The line an end of the input leaves in the log. The browser closing the
// pipe between messages is logged in the words of a failed PeekNamedPipe,
// the line a support reader looks for.
void LogInputEnd(const BrowserInput& end) {
    if (end.kind == BrowserInput::Kind::Ended) {
        LogFormatted(kLogPeekNamedPipeFailed, end.error);
    } else {
        LogMessage("Failed reading message from browser");
    }
}

bool OutputFailed(const MessagingHost& host) {
    return host.output != nullptr && host.output->Failed();
}

// Sleeps until input arrives, a write to the browser fails or a window
// message is waiting, or `timeoutMs` has passed: false then. Input already
// in the queue never waits: the auto-reset event may have been consumed.
bool WaitForWork(const MessagingHost& host, const BrowserInputReader& input, DWORD timeoutMs) {
    HANDLE wake[2] = {input.Event(), nullptr};
    DWORD count = 1;
    if (host.output != nullptr && host.output->FailureEvent() != nullptr)
        wake[count++] = host.output->FailureEvent();
    return MsgWaitForMultipleObjectsEx(count, wake, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE) !=
           WAIT_TIMEOUT;
}

// Waiting messages are handled back to back; window messages are pumped
// only when no input waits.
void ServeUntilEnd(MessagingHost& host, EngineBinding& engine, BrowserInputReader& input,
                   const std::function<void()>& whenQuiet) {
    bool quiet = false;
    while (!host.terminate) {
        // A browser that no longer takes the output is gone as surely as
        // one that closed the input.
        if (OutputFailed(host)) {
            LogFormatted(kLogBrowserWriteFailed, host.output->FailureError());
            return;
        }
        std::optional<BrowserInput> item = input.Take();
        if (!item) {
            PumpWindowMessages();
            if (input.Waiting() || OutputFailed(host)) continue;
            if (!WaitForWork(host, input, quiet ? INFINITE : kQuietMs)) {
                quiet = true;
                whenQuiet();
            }
            continue;
        }
        if (item->kind != BrowserInput::Kind::Message) {
            LogInputEnd(*item);
            return;
        }
        if (!Route(host, engine, item->frame)) {
            LogMessage("Failed reading message from browser");
            return;
        }
    }
}

}  // namespace

void ServePumpRequest(MessagingHost& host, EngineBinding& engine, BrowserInputReader& input) {
    if (host.terminate || OutputFailed(host)) return;
    // Only a whole frame that has already arrived is read: the engine's call
    // never waits here for the browser.
    if (!input.MessageWaiting()) return;
    if (host.pumpDepth >= kMaxPumpDepth) {
        LogFormatted("Pump request ignored: %d nested pump requests in progress", kMaxPumpDepth);
        return;
    }
    PumpDepthGuard guard(host);
    // A failed read is met again by the pump loop's next poll.
    ReadBrowserMessage(host, engine, input);
}

bool ReadBrowserMessage(MessagingHost& host, EngineBinding& engine, BrowserInputReader& input) {
    std::optional<BrowserInput> item = input.Take();
    if (!item) return true;
    if (item->kind != BrowserInput::Kind::Message) return false;
    return Route(host, engine, item->frame);
}

InputStart StartBrowserInput(BrowserInputReader& input) {
    InputStart start;
    HANDLE standardInput = input.Pipe();
    if (standardInput == INVALID_HANDLE_VALUE) return start;
    DWORD available = 0;
    if (!PeekNamedPipe(standardInput, nullptr, 0, nullptr, &available, nullptr)) {
        start.outcome = InputStart::Outcome::NotAPipe;
        start.error = GetLastError();
        return start;
    }
    start.outcome =
        input.Start() ? InputStart::Outcome::Reading : InputStart::Outcome::ThreadFailed;
    return start;
}

void RunMessageLoop(MessagingHost& host, EngineBinding& engine, BrowserInputReader& input,
                    const InputStart& start, const std::function<void()>& whenQuiet) {
    // Once: at the first quiet moment, or else as the loop ends.
    bool done = false;
    const std::function<void()> once = [&done, &whenQuiet] {
        if (!std::exchange(done, true)) whenQuiet();
    };
    switch (start.outcome) {
        case InputStart::Outcome::NoPipe:
            LogMessage("Wrong STD_INPUT_HANDLE.");
            once();
            return;
        case InputStart::Outcome::NotAPipe:
            LogFormatted(kLogPeekNamedPipeFailed, start.error);
            break;
        case InputStart::Outcome::ThreadFailed:
            LogMessage("Failed reading message from browser");
            break;
        case InputStart::Outcome::Reading:
            ServeUntilEnd(host, engine, input, once);
            input.Stop();
            break;
    }
    once();
    if (host.terminate) LogMessage(kLogTerminateCommand);
}
