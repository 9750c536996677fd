// Receiving files from the extension: the engine library update, and the
// signature check every received executable must pass.
#pragma once

#include "host/messaging_host.h"

#include <cstdint>

// Decodes the base64 payload of the message's first "data" member into `path`.
// True when the file was opened and every decoded byte was written.
bool SavePayloadToFile(const char* path, const char* message, int32_t length);

// True when `path` carries a valid Authenticode signature, chains to a trusted
// root for code signing, and its signer's subject equals the subject of the
// running host's signer.
bool VerifyPublisher(const char* path);

// Handles updateDLL; always true (the message is handled). The working
// engine is renamed aside rather than overwritten, so an update succeeds
// while this or another host has the engine loaded; a loaded engine stays
// loaded, and the next load takes the new file.
bool UpdateEngineLibrary(MessagingHost& host, const char* message, int32_t length);

// Deletes the engines that updates set aside beside the host (see
// UpdateEngineLibrary); a copy that another running host still has loaded
// stays until a later start.
void RemoveSetAsideEngines();
