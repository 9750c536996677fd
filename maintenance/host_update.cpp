// Placeholder so the spine links; the host update replaces it.
#include "maintenance/host_update.h"
bool RunHostUpdater(MessagingHost&, const char*, int32_t, const char*) { return false; }
