#include "engine/engine_callback.h"

#include "base/log.h"
#include "channel/browser_output.h"
#include "engine/engine_bridge.h"
#include "engine/event_text.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <string>

namespace {

// The one static pointer of messaging mode: the engine's C callback has no
// other way to its binding. The binding lives on the stack of messaging
// mode, and an engine's thread (or hook) may call back during the shutdown
// and after it: StopEngineCallbacks clears the pointer and waits for the
// callbacks that took it before. The counter is never looked at by a
// callback that sees the pointer cleared.
std::atomic<EngineBinding*> callbackBinding{nullptr};
std::atomic<int> callbacksInProgress{0};

class CallbackInProgress {
public:
    CallbackInProgress() { ++callbacksInProgress; }
    ~CallbackInProgress() { --callbacksInProgress; }
    CallbackInProgress(const CallbackInProgress&) = delete;
    CallbackInProgress& operator=(const CallbackInProgress&) = delete;
};

// The engine's text as the relay reads it: NUL-terminated, and empty for
// an event without data.
const char16_t* EngineText(const wchar_t* data) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "engine texts are UTF-16");
    return data != nullptr ? reinterpret_cast<const char16_t*>(data) : u"";
}

// Whether the call comes from a thread other than the host's. The engine
// header forbids that, but the engine is a closed library: such a call is
// logged once, its events are still sent (the output keeps whole messages
// apart), and its pump requests read nothing, as reading and routing input
// and calling into the engine belong to the host's thread.
bool FromForeignThread(const EngineBinding& binding) {
    static std::atomic<bool> logged{false};
    const DWORD thread = GetCurrentThreadId();
    if (thread == binding.hostThread) return false;
    if (!logged.exchange(true)) {
        LogFormatted(
            "Engine callback from thread %lu, not the host's: events are sent, pump "
            "requests ignored",
            thread);
    }
    return true;
}

// Whether the call comes from inside a send of the host's own (an engine's
// hook on a function the host calls while it sends, or an exception
// handler): its event goes out after the message in progress, and its pump
// request reads nothing, as no input may be routed in the middle of a
// message. Logged once.
bool InsideHostSend() {
    static std::atomic<bool> logged{false};
    if (!SendingOnThisThread()) return false;
    if (!logged.exchange(true)) {
        LogMessage(
            "Engine callback made while a message was being sent: events are sent after it, "
            "pump requests ignored");
    }
    return true;
}

}  // namespace

void DeliverEngineCallbacksTo(EngineBinding* binding) { callbackBinding = binding; }

void StopEngineCallbacks() {
    callbackBinding = nullptr;
    while (callbacksInProgress > 0) Sleep(1);
}

void EngineCallback(const char* topic, const wchar_t* data) {
    if (callbackBinding == nullptr) return;
    CallbackInProgress inProgress;
    EngineBinding* binding = callbackBinding;
    if (binding == nullptr) return;
    if (!binding->engineLoaded) return;
    const bool foreign = FromForeignThread(*binding);
    const bool nested = InsideHostSend();
    if (topic != nullptr && std::strcmp(topic, CORVANTA_PUMP_TOPIC) == 0) {
        if (!foreign && !nested && binding->pumpRequest) binding->pumpRequest();
        return;
    }
    try {
        RelayEngineEvent(*binding, topic != nullptr ? topic : "", data);
    } catch (const std::bad_alloc&) {
        // Nothing may unwind through the engine's own frames.
        LogError("Engine event dropped: out of memory");
    }
}

void RelayEngineEvent(EngineBinding& binding, const char* topic, const wchar_t* data) {
    // Streamed from the engine's own text: no full-size copy of it is made,
    // and it is read once.
    const char16_t* const text = EngineText(data);
    WriteWellFormedBrowserMessage(
        binding.output, binding.terminate,
        [&](WellFormedFrameWriter& out) { StreamEventMessage(topic, text, out); });
}
