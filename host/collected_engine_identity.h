// The engine library's identity for the support archive: its path, file
// version, size, SHA-256 and the publisher check's verdict.
//
// A stand-in of the support archive's own until the engine's identity, as
// the log and "--status" will show it, is shared by the engine's room; then
// the archive takes that one and this file goes.
#pragma once

#include "host/support_archive_contents.h"

#include <string>

// Reads the library at `path` (shared with whoever has it open); changes
// nothing.
EngineFacts ReadCollectedEngineIdentity(const std::string& path);
