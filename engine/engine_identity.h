// The identity of an engine library file, read from the file: what the
// engine load logs, and what the status report and a support collection
// show of the engine beside a host.
#pragma once

#include "engine/engine_identity_text.h"

#include <string>

// Reads the identity of the file at `path` (a full path): its fixed file
// version, size, SHA-256 and the name of the signer its signature names.
// Reads only; a file that cannot be opened gives `present` false.
EngineIdentity ReadEngineIdentity(const std::string& path);
