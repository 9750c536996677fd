// The output channel to the browser: everything the host sends goes here.
#pragma once

#include "host/messaging_host.h"

// Duplicates standard output into the browser channel (binary) and points the
// runtime's stdout at the null device. A process without standard output
// keeps the channel closed, and every later send is dropped.
void OpenBrowserOutput();

// Sends `text` as chunk frames followed by the end frame.
void WriteBrowserMessage(MessagingHost& host, const char* text);

// Sends {"topic":"status", "code":"<code>", "data":"<data>"}.
void SendStatus(MessagingHost& host, int code, const char* data);
