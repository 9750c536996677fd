// Reading browser input and the polling pump loop of messaging mode.
#pragma once

#include "host/messaging_host.h"

// Serves standard input and the thread's window messages until the browser
// is gone, a read fails or `terminate` is set.
void RunMessageLoop(MessagingHost& host);

// Reads one frame and routes it (built-in command or engine). False when the
// input has failed and the loop is to stop. Call only when bytes are waiting.
bool ReadBrowserMessage(MessagingHost& host);
