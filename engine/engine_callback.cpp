#include "engine/engine_callback.h"

#include "channel/browser_output.h"
#include "channel/framing.h"
#include "channel/pump_loop.h"
#include "engine/engine_bridge.h"
#include "engine/event_text.h"
#include "host/log.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// Each pump request can call into the engine again, which can ask for the
// next pump: a flood of input during engine calls would nest without end.
constexpr int kMaxPumpDepth = 32;
int pumpDepth = 0;

class PumpDepthGuard {
public:
    PumpDepthGuard() { ++pumpDepth; }
    ~PumpDepthGuard() { --pumpDepth; }
    PumpDepthGuard(const PumpDepthGuard&) = delete;
    PumpDepthGuard& operator=(const PumpDepthGuard&) = delete;
};

// UTF-16 to UTF-8; the escaped text holds no NUL, so the lengths are exact.
std::string Utf8FromUtf16(const std::u16string& text) {
    if (text.empty()) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int units = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, units, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::u16string CopyEngineText(const wchar_t* data) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "engine texts are UTF-16");
    if (data == nullptr) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(data), std::wcslen(data));
}

}  // namespace

void EngineCallback(const char* topic, const wchar_t* data) {
    MessagingHost* host = engineBinding.activeHost;
    if (host == nullptr) return;
    if (topic != nullptr && std::strcmp(topic, CORVANTA_PUMP_TOPIC) == 0) {
        PumpInput(*host);
        return;
    }
    try {
        RelayEngineEvent(*host, topic != nullptr ? topic : "", data);
    } catch (const std::bad_alloc&) {
        // Nothing may unwind through the engine's own frames.
        LogMessage("\n**** Error: Engine event dropped: out of memory \n");
    }
}

void PumpInput(MessagingHost& host) {
    if (host.terminate) return;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return;
    DWORD available = 0;
    if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
    if (pumpDepth >= kMaxPumpDepth) {
        LogFormatted("Pump request ignored: %d nested pump requests in progress", kMaxPumpDepth);
        return;
    }
    PumpDepthGuard guard;
    // A failed read is met again by the pump loop's next poll.
    ReadBrowserMessage(host);
}

void RelayEngineEvent(MessagingHost& host, const char* topic, const wchar_t* data) {
    const std::string escapedData = Utf8FromUtf16(EscapeJsonText16(CopyEngineText(data)));
    const std::string message = BuildEventMessage(EscapeJsonText(topic), escapedData);
    WriteBrowserMessage(host, message.c_str());
}
