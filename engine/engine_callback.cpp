// Placeholder so the spine links; the engine bridge replaces it.
#include "engine/engine_callback.h"
void EngineCallback(const char*, const wchar_t*) {}
