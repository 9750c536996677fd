// A received file written from the base64 payload of the message that
// carries it (updateDLL, updateNative).
#pragma once

#include "channel/browser_message.h"

// Decodes the base64 payload of the message's first "data" member into `path`.
// True when the file was opened and every decoded byte was written.
bool SavePayloadToFile(const char* path, BrowserMessage message);
