// The host record of messaging mode.
#pragma once

#include "base/browser_family.h"

#include <cstdint>
#include <string>

class BrowserOutput;  // channel/browser_output.h

// Created by the entry point, empty, for the whole of messaging mode and
// passed to the dispatcher and the engine operations.
struct MessagingHost {
    // 1 when the last ping identified the Firefox extension; written by the
    // dispatcher, read by the engine load and the host update.
    int32_t firefoxCaller = 0;
    // Written only by the engine bridge.
    bool engineLoaded = false;
    // Set by the dispatcher, never cleared; ends the pump loop.
    bool terminate = false;
    // The writer of the browser's output, owned by the entry point for the
    // whole of messaging mode; null outside it.
    BrowserOutput* output = nullptr;
    // The engine's pump requests in progress, one inside the other; written
    // only by the pump loop, which serves a bounded number of them.
    int pumpDepth = 0;
    // The whole text of the last setAddonVersion message; empty at start.
    // Written by the dispatcher, handed to the engine at every load.
    std::string addonMessage;
};

// The family of the extension that last identified itself by a ping.
inline BrowserFamily CallerFamily(const MessagingHost& host) {
    return host.firefoxCaller == 1 ? BrowserFamily::Firefox : BrowserFamily::Chromium;
}
