// Received executables are written under a name of their own beside their
// target and take the target's name only once complete and verified, so a
// write cut short (a full disk) or a file of another publisher never stands
// at a name that is loaded or started.
#pragma once

#include "channel/browser_message.h"

#include <string>

// `target` followed by "." the process id and ".new": two hosts writing the
// same target never share a staging file.
std::string StagingPathFor(const std::string& target);

// Writes the message's payload to `staging` and keeps it only when it passes
// the publisher check. False (and no file left at `staging`) otherwise.
bool SaveVerifiedStagingFile(const std::string& staging, BrowserMessage message);

// Gives a verified staging file the name `target`, replacing what stands
// there. False, with the failure logged, when the rename is refused; the
// staging file then stays for the caller.
bool RenameStagedIntoPlace(const std::string& staging, const std::string& target);

// RenameStagedIntoPlace, and the staging file removed when it fails.
bool MoveStagedIntoPlace(const std::string& staging, const std::string& target);
