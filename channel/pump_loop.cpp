#include "channel/pump_loop.h"

#include "channel/dispatcher.h"
#include "channel/framing.h"
#include "engine/engine_bridge.h"
#include "host/log.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <memory>

namespace {

// The header is read to completion like the body: a header that arrives in
// two pieces must not desynchronise the stream. False when the pipe fails or
// ends first.
bool ReadExactly(HANDLE input, char* buffer, DWORD count) {
    DWORD total = 0;
    while (total < count) {
        DWORD got = 0;
        if (!ReadFile(input, buffer + total, count - total, &got, nullptr) || got == 0) {
            return false;
        }
        total += got;
    }
    return true;
}

void PumpWindowMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool ReadAndRouteBody(MessagingHost& host, HANDLE input, int32_t length) {
    // Left uninitialised: a declared length of 2 GiB must not touch every page
    // before the first byte arrives.
    std::unique_ptr<char[]> body(new char[static_cast<std::size_t>(length) + 1]);
    if (!ReadExactly(input, body.get(), static_cast<DWORD>(length))) return false;
    body[static_cast<std::size_t>(length)] = '\0';
    LogMessage(body.get());
    if (!DispatchCommand(host, body.get(), length)) ForwardToEngine(host, body.get(), length);
    return true;
}

}  // namespace

bool ReadBrowserMessage(MessagingHost& host) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == INVALID_HANDLE_VALUE) return false;
    unsigned char header[kFrameHeaderBytes] = {};
    // A failed or short header, or a length that is not positive: nothing is
    // dispatched and the loop goes on.
    if (!ReadExactly(input, reinterpret_cast<char*>(header), kFrameHeaderBytes)) return true;
    const int32_t length = DecodeFrameHeader(header);
    if (length <= 0) return true;
    try {
        return ReadAndRouteBody(host, input, length);
    } catch (...) {
        // Memory exhaustion for a huge declared length, or anything thrown by
        // a command or the engine call, ends the loop.
        return false;
    }
}

void RunMessageLoop(MessagingHost& host) {
    _setmode(_fileno(stdin), _O_BINARY);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == INVALID_HANDLE_VALUE) {
        LogMessage("Wrong STD_INPUT_HANDLE.");
        return;
    }
    while (!host.terminate) {
        DWORD available = 0;
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
            LogFormatted("!PeekNamedPipe - error 0x%lx", GetLastError());
            break;
        }
        if (available == 0) {
            PumpWindowMessages();
            Sleep(1);
            continue;
        }
        if (!ReadBrowserMessage(host)) {
            LogMessage("Failed reading message from browser");
            break;
        }
    }
    if (host.terminate) LogMessage("Got 'terminate' command.");
}
