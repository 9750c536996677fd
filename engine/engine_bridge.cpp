// Placeholder so the spine links; the engine bridge replaces it.
#include "engine/engine_bridge.h"
#include "channel/browser_output.h"
EngineBinding engineBinding;
void AnnounceHost(MessagingHost& host) { OpenBrowserOutput(); (void)host; }
void ForwardToEngine(MessagingHost&, const char*, int32_t) {}
bool LoadEngine(MessagingHost&) { return false; }
void UnloadEngine(MessagingHost&) {}
