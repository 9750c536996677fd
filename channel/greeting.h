// The host's greeting, the first messages of every session.
#pragma once

#include "channel/browser_output.h"

// Sends hostVersion to `output`, then status "0" when the engine library
// stands beside the executable, or getDLL to ask the extension for it.
// `terminate` as for WriteBrowserMessage.
void AnnounceHost(BrowserOutput& output, bool terminate);
