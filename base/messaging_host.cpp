/*
 * Defines one global string, empty at start, separate from MessagingHost::addonMessage.
 */
#include "base/messaging_host.h"

std::string addonMessage;
