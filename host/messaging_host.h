// The host record of messaging mode.
#pragma once

#include <cstdint>

// Created by the entry point with every field zero for the whole of messaging
// mode and passed to every channel, dispatcher and engine operation.
struct MessagingHost {
    // 1 when the last ping identified the Firefox extension; written by the
    // dispatcher, read by the engine load and the host update.
    int32_t firefoxCaller = 0;
    // Written only by the engine bridge.
    bool engineLoaded = false;
    // Set by the dispatcher, never cleared; ends the pump loop.
    bool terminate = false;
};
