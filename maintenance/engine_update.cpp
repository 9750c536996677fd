// Placeholder so the spine links; the engine update replaces it.
#include "maintenance/engine_update.h"
bool UpdateEngineLibrary(MessagingHost&, const char*, int32_t) { return true; }
