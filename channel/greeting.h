// The host's greeting, the first messages of every session.
#pragma once

#include "base/messaging_host.h"

// Sends hostVersion, then status "0" when the engine library stands beside
// the executable, or getDLL to ask the extension for it.
void AnnounceHost(MessagingHost& host);
