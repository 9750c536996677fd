#include "messaging/pump_loop.h"

#include "base/log.h"
#include "base/log_texts.h"
#include "channel/browser_input.h"
#include "channel/browser_message.h"
#include "channel/browser_output.h"
#include "channel/greeting.h"
#include "engine/engine_bridge.h"
#include "messaging/dispatcher.h"
#include "product_files/leftover_files.h"
#include "updates/engine_update.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <utility>

namespace {

// Each pump request can call into the engine again, which can ask for the
// next pump: a flood of input during engine calls would nest without end.
constexpr int kMaxPumpDepth = 32;

// The quiet that lets the start's clean-ups run: the browser's first
// messages come right after the announcement, and their answers are not to
// wait for them.
constexpr DWORD kQuietMs = 100;

// The engine's pump requests in progress, one inside the other. Only the
// host's thread serves them (the engine's callback ignores the others').
int pumpDepth = 0;

class PumpDepthGuard {
public:
    PumpDepthGuard() { ++pumpDepth; }
    ~PumpDepthGuard() { --pumpDepth; }
    PumpDepthGuard(const PumpDepthGuard&) = delete;
    PumpDepthGuard& operator=(const PumpDepthGuard&) = delete;
};

void PumpWindowMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool Route(BrowserConnection& connection, const IncomingFrame& frame) {
    try {
        LogMessage(frame.body.c_str());
        const BrowserMessage message(frame.body);
        if (!DispatchCommand(connection, message)) {
            ForwardToEngine(connection.engine, message, connection.callerFamily,
                            connection.addonMessage);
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

// Sleeps until input arrives, a write to the browser fails or a window
// message is waiting, or `timeoutMs` has passed: false then. Input already
// in the queue never waits: the auto-reset event may have been consumed.
bool WaitForWork(const BrowserConnection& connection, DWORD timeoutMs) {
    HANDLE wake[2] = {connection.input.Event(), nullptr};
    DWORD count = 1;
    if (connection.output.FailureEvent() != nullptr)
        wake[count++] = connection.output.FailureEvent();
    return MsgWaitForMultipleObjectsEx(count, wake, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE) !=
           WAIT_TIMEOUT;
}

// Logs and routes the next whole frame that has arrived (built-in command or
// engine), if one is waiting. False when the input has failed or ended, or
// routing threw, and the loop is to stop.
bool ReadBrowserMessage(BrowserConnection& connection) {
    std::optional<BrowserInput> item = connection.input.Take();
    if (!item) return true;
    if (item->kind != BrowserInput::Kind::Message) return false;
    return Route(connection, item->frame);
}

void ServePumpRequest(BrowserConnection& connection) {
    if (connection.terminate || connection.output.Failed()) return;
    // Only a whole frame that has already arrived is read: the engine's call
    // never waits here for the browser.
    if (!connection.input.MessageWaiting()) return;
    if (pumpDepth >= kMaxPumpDepth) {
        LogFormatted("Pump request ignored: %d nested pump requests in progress", kMaxPumpDepth);
        return;
    }
    PumpDepthGuard guard;
    // A failed read is met again by the pump loop's next poll.
    ReadBrowserMessage(connection);
}

// Waiting messages are handled back to back; window messages are pumped
// only when no input waits. `whenQuiet` runs the first time nothing has
// come for kQuietMs.
void ServeUntilEnd(BrowserConnection& connection, const std::function<void()>& whenQuiet) {
    BrowserInputReader& input = connection.input;
    bool quiet = false;
    while (!connection.terminate) {
        // A browser that no longer takes the output is gone as surely as
        // one that closed the input.
        if (connection.output.Failed()) {
            LogFormatted(kLogBrowserWriteFailed, connection.output.FailureError());
            return;
        }
        std::optional<BrowserInput> item = input.Take();
        if (!item) {
            PumpWindowMessages();
            if (input.Waiting() || connection.output.Failed()) continue;
            if (!WaitForWork(connection, quiet ? INFINITE : kQuietMs)) {
                quiet = true;
                whenQuiet();
            }
            continue;
        }
        if (item->kind != BrowserInput::Kind::Message) {
            LogInputEnd(*item);
            return;
        }
        if (!Route(connection, item->frame)) {
            LogMessage("Failed reading message from browser");
            return;
        }
    }
}

// Serves the browser's input and the thread's window messages until the
// browser is gone, a read or a write to the browser fails or `terminate`
// is set; the input is stopped at the loop's end. `whenQuiet` runs once: at
// the loop's first quiet moment, or else as it ends.
void RunMessageLoop(BrowserConnection& connection, const std::function<void()>& whenQuiet) {
    bool done = false;
    const std::function<void()> once = [&done, &whenQuiet] {
        if (!std::exchange(done, true)) whenQuiet();
    };
    switch (connection.inputStart.outcome) {
        case InputStart::Outcome::NoPipe:
            LogMessage("Wrong STD_INPUT_HANDLE.");
            once();
            return;
        case InputStart::Outcome::NotAPipe:
            LogFormatted(kLogPeekNamedPipeFailed, connection.inputStart.error);
            break;
        case InputStart::Outcome::ThreadFailed:
            LogMessage("Failed reading message from browser");
            break;
        case InputStart::Outcome::Reading:
            ServeUntilEnd(connection, once);
            connection.input.Stop();
            break;
    }
    once();
    if (connection.terminate) LogMessage(kLogTerminateCommand);
}

}  // namespace

void RunBrowserConnection(BrowserConnection& connection) {
    SetUpEngineBridge(connection.engine, [&connection] { ServePumpRequest(connection); });
    // Before the announcement, which asks for an engine when none is there.
    RestoreInterruptedEngineUpdate();
    AnnounceHost(connection.output, connection.terminate);
    // Once the browser's first messages are answered: engines replaced while
    // some host had them loaded, now free, and what killed updates left.
    RunMessageLoop(connection, [] {
        RemoveEngineUpdateLeftovers();
        RemoveSetAsideUninstallImages();
    });
}
